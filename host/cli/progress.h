// The progress bar on standard error, fed by the plug-ins' ProgressIndicate
// and the frame counter; and Ctrl-C, which the plug-ins see through TestAbort.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "frame/vfx.h"

namespace vfxcli {

// What one redraw of the bar shows.
struct ProgressState {
  double done = 0;       // frames done, the current frame's finished share included
  int32_t total = 0;     // frames of the render; 0 when not known (raw frames without --frames)
  double elapsed = 0;    // seconds since the first frame started
  int width = 80;        // the longest line that fits
};
// "12/250 frames  4% [##------]  23.1 fps  0:01 elapsed  0:10 left", never
// longer than state.width: what does not fit is left out, the bar first
// shrinking, then the words, the elapsed time and the rate.
std::string FormatProgressLine(const ProgressState& state);
// "| probing input… 0:03": the line while nothing can be counted yet.
std::string FormatBusyLine(const std::string& word, int tick, double elapsed, int width);
// "1:05", "1:02:03".
std::string FormatDuration(double seconds);

// The columns of the terminal `stream` is on; 0 when it is none.
int TerminalWidth(FILE* stream);

class ProgressBar {
 public:
  // Draws only when `enabled` (standard error is a terminal and not --quiet).
  ProgressBar(FILE* out, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // A spinner with `word` until the next frame starts: a pre-pass whose
  // length nothing tells (probing a clip).
  void Busy(const std::string& word);
  // Frame `frame` (from 0) of `frameCount` (0: not known) starts.
  void StartFrame(int32_t frame, int32_t frameCount);
  void Report(int32_t current, int32_t total);  // the current frame's rows
  void Done(int32_t frames);  // every frame rendered: 100 %, and the line ends
  void Finish();  // ends the line where it stands (an error or Ctrl-C stopped the render)
  // A line of its own above the bar ("vfx: TEXT").
  void Notice(const std::string& text);

 private:
  using Clock = std::chrono::steady_clock;
  void EndLineLocked();
  void DrawFrames(bool force);
  void DrawLocked(const std::string& line, bool force);
  int Width();
  // The rows the line shown takes at the terminal's width now: a terminal
  // made narrower rewraps it (as most do), so more than one to go back over.
  size_t ShownRows() const;

  FILE* out_;
  bool enabled_;
  std::mutex mutex_;
  int32_t frame_ = 0;
  int32_t frameCount_ = 0;
  double inFrame_ = 0;
  bool started_ = false;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  std::string shown_;
  int width_ = 0;            // the terminal's columns, last measured
  int measuredAt_ = -1;      // the count of size changes then
  bool redraw_ = false;      // the width changed since the last line
  std::string busyWord_;     // empty: not busy
  Clock::time_point busySince_;
  std::thread ticker_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

bool IsTerminal(FILE* stream);
inline bool StandardErrorIsTerminal() { return IsTerminal(stderr); }

// Ctrl-C (SIGINT, or the console's Ctrl-C / Ctrl-Break), SIGTERM, SIGHUP (the
// terminal closed) and a SIGPIPE sent by another process set a flag instead
// of ending the program, so the render stops at the next row and cleans up.
// SIGWINCH marks the terminal's width for the bar to measure again.
void CatchInterrupts();
bool InterruptRequested();
int InterruptSignal();  // the signal that asked to stop; 0 when none did
// What the host library gets for HostSetProgressHandler and
// HostSetAbortHandler: progress goes to the active bar (if any), TestAbort
// answers 1 once Ctrl-C was pressed.
void SetActiveProgressBar(ProgressBar* bar);
// "vfx: TEXT" on standard error, on a line of its own above the active bar.
void PrintNotice(const std::string& text);
ProgressIndicateFn ProgressToActiveBar();
TestAbortFn AbortOnInterrupt();

}  // namespace vfxcli
