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

// The signal that asked the render to stop (SIGINT for the console's Ctrl-C), 0 while none did.
volatile std::sig_atomic_t stopSignal = 0;
std::atomic<ProgressBar*> activeBar{nullptr};

#if defined(_WIN32)
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  stopSignal = SIGINT;
  return TRUE;
}
#else
void OnStopSignal(int signal, siginfo_t* info, void*) {
  // A write into a pipe whose reader has gone raises SIGPIPE in the writer
  // itself; that shows up as the failed write. Only a SIGPIPE sent by
  // another process asks us to stop.
  if (signal == SIGPIPE && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) return;
  stopSignal = signal;
}
#endif

}  // namespace

void CatchInterrupts() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  // SA_RESTART: reads from pipes carry on; the flag is looked at between rows.
  struct sigaction action {};
  action.sa_sigaction = OnStopSignal;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
#endif
}

bool InterruptRequested() { return stopSignal != 0; }
int InterruptSignal() { return stopSignal; }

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
