// The progress bar on standard error, fed by the plug-ins' ProgressIndicate
// and the frame counter; and Ctrl-C, which the plug-ins see through TestAbort.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "vfx.h"

namespace vfxcli {

// "frame 3/10 [########------------] 45%": `width` cells, overall share of
// frames done plus the current frame's share current/total.
std::string FormatProgressLine(int32_t frame, int32_t frameCount, int32_t current, int32_t total, int width);

class ProgressBar {
 public:
  // Draws only when `enabled` (standard error is a terminal and not --quiet).
  ProgressBar(FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
  void StartFrame(int32_t frame, int32_t frameCount);
  void Report(int32_t current, int32_t total);
  void Finish();  // ends the line

 private:
  void Draw(int32_t current, int32_t total);
  FILE* out_;
  bool enabled_;
  int32_t frame_ = 0;
  int32_t frameCount_ = 1;
  std::string shown_;
};

bool IsTerminal(FILE* stream);
inline bool StandardErrorIsTerminal() { return IsTerminal(stderr); }

// Ctrl-C (SIGINT, or the console's Ctrl-C / Ctrl-Break), SIGTERM, SIGHUP (the
// terminal closed) and a SIGPIPE sent by another process set a flag instead
// of ending the program, so the render stops at the next row and cleans up.
void CatchInterrupts();
bool InterruptRequested();
int InterruptSignal();  // the signal that asked to stop; 0 when none did
// What the host library gets for HostSetProgressHandler and
// HostSetAbortHandler: progress goes to the active bar (if any), TestAbort
// answers 1 once Ctrl-C was pressed.
void SetActiveProgressBar(ProgressBar* bar);
ProgressIndicateFn ProgressToActiveBar();
TestAbortFn AbortOnInterrupt();

}  // namespace vfxcli
