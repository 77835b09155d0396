#include "host/cli/progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace vfxcli {

namespace {

// Width of the bar between its brackets: below the least it says nothing,
// above the most it only stretches the line.
constexpr int kLeastBar = 5;
constexpr int kMostBar = 40;

std::string RateText(double framesPerSecond) {
  char text[32];
  std::snprintf(text, sizeof text, framesPerSecond < 10 ? "%.2f" : framesPerSecond < 100 ? "%.1f" : "%.0f",
                framesPerSecond);
  return text;
}

// One way of laying out the line: the text before the bar, after it, and
// whether there is a bar at all.
struct Layout {
  std::string before;
  std::string after;
  bool bar;
};

}  // namespace

std::string FormatDuration(double seconds) {
  const int64_t total = seconds > 0 ? static_cast<int64_t>(std::min(seconds, 359999.0)) : 0;  // under 100 hours
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%d:%02d:%02d", static_cast<int>(total / 3600), static_cast<int>(total / 60 % 60),
                  static_cast<int>(total % 60));
  else
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(total / 60), static_cast<int>(total % 60));
  return text;
}

std::string FormatProgressLine(const ProgressState& s) {
  const int width = std::max(s.width, 1);
  const bool known = s.total > 0;
  const double done = std::clamp(s.done, 0.0, known ? static_cast<double>(s.total) : 1e12);
  // Whole frames finished; 100 % only once the last one is.
  const int64_t finished = static_cast<int64_t>(std::floor(done + 1e-9));
  const double share = known ? done / s.total : 0.0;
  const bool timed = s.elapsed > 0 && done > 0;
  const std::string rate = (timed ? RateText(done / s.elapsed) : std::string("--")) + " fps";
  const std::string elapsed = FormatDuration(s.elapsed);
  std::vector<Layout> layouts;
  if (known) {
    const std::string counts = std::to_string(finished) + "/" + std::to_string(s.total);
    const std::string percent = std::to_string(static_cast<int>(std::floor(share * 100.0 + 1e-9))) + "%";
    // At the end the time it took matters, not the time left (none).
    const bool ended = done >= s.total;
    const std::string time = ended   ? elapsed + " elapsed"
                             : timed ? FormatDuration(s.elapsed * (s.total - done) / done) + " left"
                                     : std::string("--:-- left");
    const std::string both = ended ? time : elapsed + " elapsed  " + time;
    const std::string bothNarrow = ended ? time : elapsed + " elapsed " + time;
    layouts = {
        {counts + " frames  " + percent + " ", "  " + rate + "  " + both, true},
        {counts + " " + percent + " ", " " + rate + " " + bothNarrow, true},
        {counts + " " + percent + " ", " " + rate + " " + time, true},
        {counts + " " + percent + " ", " " + time, true},
        {counts + " " + percent + " " + time, "", false},
        {counts + " " + percent, "", false},
    };
  } else {
    const std::string counts = std::to_string(finished) + " frames";
    layouts = {{counts + "  " + rate + "  " + elapsed + " elapsed", "", false},
               {counts + " " + rate + " " + elapsed, "", false},
               {counts + " " + rate, "", false},
               {counts, "", false}};
  }
  for (const Layout& layout : layouts) {
    const int text = static_cast<int>(layout.before.size() + layout.after.size());
    if (!layout.bar) {
      if (text <= width) return layout.before;
      continue;
    }
    const int cells = std::min(width - text - 2, kMostBar);
    if (cells < kLeastBar) continue;
    const int filled = std::clamp(static_cast<int>(share * cells), 0, cells);
    return layout.before + "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "]" + layout.after;
  }
  return layouts.back().before.substr(0, width);
}

std::string FormatBusyLine(const std::string& word, int tick, double elapsed, int width) {
  static const char kSpinner[] = {'|', '/', '-', '\\'};
  const std::string line = std::string(1, kSpinner[((tick % 4) + 4) % 4]) + " " + word + " " + FormatDuration(elapsed);
  size_t cut = std::min(line.size(), static_cast<size_t>(std::max(width, 1)));
  // Bytes are counted, not columns: a cut never splits a UTF-8 character.
  while (cut < line.size() && cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
  return line.substr(0, cut);
}

int TerminalWidth(FILE* stream) {
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
#else
  struct winsize size {};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
#endif
}

namespace {

// Counts the terminal's size changes (SIGWINCH); a bar measures again when it moved.
volatile std::sig_atomic_t resizes = 0;

}  // namespace

ProgressBar::ProgressBar(FILE* out, bool enabled) : out_(out), enabled_(enabled) {
  if (!enabled_) return;
  // Redraws on its own too: the elapsed time and the spinner move while a
  // pre-pass, a long frame or a worker keeps the render silent.
  ticker_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    for (int tick = 0; !stopping_; ++tick) {
      if (!busyWord_.empty()) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - busySince_).count();
        DrawLocked(FormatBusyLine(busyWord_, tick, elapsed, Width()), false);
      } else if (started_) {
        DrawFrames(false);
      }
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
    }
  });
}

ProgressBar::~ProgressBar() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  ticker_.join();
}

void ProgressBar::Busy(const std::string& word) {
  std::lock_guard<std::mutex> lock(mutex_);
  busyWord_ = word;
  busySince_ = Clock::now();
  if (enabled_) DrawLocked(FormatBusyLine(busyWord_, 0, 0, Width()), false);
}

void ProgressBar::StartFrame(int32_t frame, int32_t frameCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  busyWord_.clear();
  if (!started_) start_ = Clock::now();
  started_ = true;
  frame_ = frame;
  frameCount_ = frameCount;
  inFrame_ = 0;
  DrawFrames(false);
}

void ProgressBar::Report(int32_t current, int32_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  inFrame_ = total > 0 ? std::clamp(static_cast<double>(current) / total, 0.0, 1.0) : 0.0;
  DrawFrames(false);
}

void ProgressBar::Done(int32_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  busyWord_.clear();
  if (!started_) start_ = Clock::now();
  started_ = true;
  frame_ = frames;
  frameCount_ = frames;  // an open-ended stream's length is known now
  inFrame_ = 0;
  DrawFrames(true);
  EndLineLocked();
  started_ = false;  // nothing more to draw
}

void ProgressBar::Finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  busyWord_.clear();
  started_ = false;
  EndLineLocked();
}

void ProgressBar::Notice(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The notice takes the bar's line; the next redraw puts the bar below it.
  if (!shown_.empty()) {
#if defined(_WIN32)
    std::fprintf(out_, "\r%s\r", std::string(shown_.size(), ' ').c_str());
#else
    const size_t rows = ShownRows();
    if (rows > 1)
      std::fprintf(out_, "\r\x1b[%zuA\x1b[J", rows - 1);
    else
      std::fprintf(out_, "\r\x1b[K");
#endif
    shown_.clear();
  }
  std::fprintf(out_, "vfx: %s\n", text.c_str());
  std::fflush(out_);
}

void ProgressBar::EndLineLocked() {
  if (!enabled_ || shown_.empty()) return;
  std::fprintf(out_, "\n");
  std::fflush(out_);
  shown_.clear();
}

void ProgressBar::DrawFrames(bool force) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // The plug-ins report every row: a few redraws a second are enough.
  if (!force && !shown_.empty() && now - lastDraw_ < std::chrono::milliseconds(50)) return;
  ProgressState state;
  state.done = frame_ + inFrame_;
  state.total = frameCount_;
  state.elapsed = std::chrono::duration<double>(now - start_).count();
  state.width = Width();
  DrawLocked(FormatProgressLine(state), force);
}

void ProgressBar::DrawLocked(const std::string& line, bool force) {
  if (line == shown_ && !force && !redraw_) return;
  redraw_ = false;
#if defined(_WIN32)
  // The console may not know escape sequences: blanks cover a longer line.
  const std::string cover(shown_.size() > line.size() ? shown_.size() - line.size() : 0, ' ');
  std::fprintf(out_, "\r%s%s", line.c_str(), cover.c_str());
  if (!cover.empty()) std::fprintf(out_, "\r%s", line.c_str());
#else
  const size_t rows = ShownRows();
  if (rows > 1)
    std::fprintf(out_, "\r\x1b[%zuA\x1b[J%s", rows - 1, line.c_str());
  else
    std::fprintf(out_, "\r%s\x1b[K", line.c_str());
#endif
  std::fflush(out_);
  shown_ = line;
  lastDraw_ = Clock::now();
}

size_t ProgressBar::ShownRows() const {
  // UTF-8 continuation bytes take no column of their own.
  const size_t columns = static_cast<size_t>(
      std::count_if(shown_.begin(), shown_.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
  const size_t width = static_cast<size_t>(std::max(width_, 1));
  return std::max<size_t>((columns + width - 1) / width, 1);
}

int ProgressBar::Width() {
  if (width_ == 0 || measuredAt_ != resizes) {
    measuredAt_ = resizes;
    int columns = TerminalWidth(out_);
    if (columns <= 0) columns = 80;
    redraw_ = redraw_ || columns != width_;
    width_ = columns;
  }
  // The last column is left free: a line that fills it wraps on some terminals.
  return std::max(width_ - 1, 1);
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
void OnResize(int) { resizes = resizes + 1; }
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
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, nullptr);
#endif
}

bool InterruptRequested() { return stopSignal != 0; }
int InterruptSignal() { return stopSignal; }

void SetActiveProgressBar(ProgressBar* bar) { activeBar = bar; }

void PrintNotice(const std::string& text) {
  if (ProgressBar* bar = activeBar.load())
    bar->Notice(text);
  else
    std::fprintf(stderr, "vfx: %s\n", text.c_str());
}

namespace {
void VFX_CDECL OnProgress(int32_t current, int32_t total) {
  if (ProgressBar* bar = activeBar.load()) bar->Report(current, total);
}
int32_t VFX_CDECL OnTestAbort() { return InterruptRequested() ? 1 : 0; }
}  // namespace

ProgressIndicateFn ProgressToActiveBar() { return &OnProgress; }
TestAbortFn AbortOnInterrupt() { return &OnTestAbort; }

}  // namespace vfxcli
