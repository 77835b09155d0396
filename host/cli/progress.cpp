#include "progress.h"

#include <atomic>
#include <csignal>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vfxcli {

std::string FormatProgressLine(int32_t frame, int32_t frameCount, int32_t current, int32_t total, int width) {
  double share = 0.0;
  if (frameCount > 0) {
    double inFrame = total > 0 ? static_cast<double>(current) / total : 0.0;
    if (inFrame < 0.0) inFrame = 0.0;
    if (inFrame > 1.0) inFrame = 1.0;
    share = (frame + inFrame) / frameCount;
    if (share > 1.0) share = 1.0;
  }
  int filled = static_cast<int>(share * width);
  int percent = static_cast<int>(share * 100.0);
  return "frame " + std::to_string(frame + 1) + "/" + std::to_string(frameCount) + " [" + std::string(filled, '#') +
         std::string(width - filled, '-') + "] " + std::to_string(percent) + "%";
}

void ProgressBar::StartFrame(int32_t frame, int32_t frameCount) {
  frame_ = frame;
  frameCount_ = frameCount;
  Draw(0, 1);
}

void ProgressBar::Report(int32_t current, int32_t total) { Draw(current, total); }

void ProgressBar::Draw(int32_t current, int32_t total) {
  if (!enabled_) return;
  std::string line = FormatProgressLine(frame_, frameCount_, current, total, 30);
  if (line == shown_) return;  // redraw only on a visible change
  shown_ = line;
  std::fprintf(out_, "\r%s", line.c_str());
  std::fflush(out_);
}

void ProgressBar::Finish() {
  if (!enabled_ || shown_.empty()) return;
  std::fprintf(out_, "\n");
  std::fflush(out_);
  shown_.clear();
}

bool IsTerminal(FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

namespace {

volatile std::sig_atomic_t interruptFlag = 0;
std::atomic<ProgressBar*> activeBar{nullptr};

#if defined(_WIN32)
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interruptFlag = 1;
  return TRUE;
}
#else
void OnInterrupt(int) { interruptFlag = 1; }
#endif

}  // namespace

void CatchInterrupts() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  // SA_RESTART: reads from pipes carry on; the flag is looked at between rows.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // A reader that goes away shows up as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool InterruptRequested() { return interruptFlag != 0; }

void SetActiveProgressBar(ProgressBar* bar) { activeBar = bar; }

namespace {
void VFX_CDECL OnProgress(int32_t current, int32_t total) {
  if (ProgressBar* bar = activeBar.load()) bar->Report(current, total);
}
int32_t VFX_CDECL OnTestAbort() { return InterruptRequested() ? 1 : 0; }
}  // namespace

ProgressIndicateFn ProgressToActiveBar() { return &OnProgress; }
TestAbortFn AbortOnInterrupt() { return &OnTestAbort; }

}  // namespace vfxcli
