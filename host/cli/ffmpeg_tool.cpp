/*
 * Runs ffmpeg and ffprobe and turns what they say into text fit for an error line. The constructor
 * starts the child with its error output going to a temporary file; WaitUnlessInterrupted polls
 * for its end, and Messages and Diagnostics read that file back. Both are best called after the
 * wait, when the child has finished writing.
 */
#include "host/cli/ffmpeg_tool.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "host/cli/cli_error.h"
#include "host/cli/progress.h"

namespace vfxcli {

namespace {

#if defined(_WIN32)
constexpr const char* kInstallHint =
    "put ffmpeg.exe and ffprobe.exe (a Windows build of ffmpeg) on PATH; PNG images and raw pipes work without them";
#else
constexpr const char* kInstallHint =
    "install ffmpeg (Debian/Ubuntu: apt install ffmpeg) and put it on PATH; PNG images and raw pipes work without it";
#endif

// Trailing line ends are cut first, so "a\nb\r\n" gives "b" and not an empty line.
std::string LastLine(const std::string& text) {
  std::string_view view = text;
  while (!view.empty() && (view.back() == '\n' || view.back() == '\r')) view.remove_suffix(1);
  size_t start = view.find_last_of("\r\n");
  return std::string(start == std::string_view::npos ? view : view.substr(start + 1));
}

}  // namespace

FfmpegTool::FfmpegTool(const std::vector<std::string>& argv, Stream in, Stream out) : errors_(OpenTemporaryFile()) {
  for (const std::string& word : argv)
    if (word.rfind("file:", 0) == 0) urls_.push_back(word);
  std::string error;
  // Without a temporary file the child writes to our own error output, and Diagnostics can then
  // say no more than "no message".
  child_ = ChildProcess::Start(argv, in, out, errors_ ? Stream::ToFile(errors_) : Stream::Inherited(), &error);
  if (!child_) {
    // A constructor that throws gets no destructor call, so the file is closed by hand.
    if (errors_ != nullptr) std::fclose(errors_);
    throw CliError("cannot start " + argv[0] + " (needed for video): " + error + "; " + kInstallHint);
  }
}

FfmpegTool::~FfmpegTool() {
  // The child goes first, while the file it writes to is still open.
  child_.reset();
  if (errors_ != nullptr) std::fclose(errors_);
}

int FfmpegTool::WaitUnlessInterrupted() {
  int status;
  while (!child_->TryWait(&status)) {
    if (InterruptRequested()) {
      child_->Terminate();
      // Waits for the stopped child to be gone before the exception unwinds.
      child_->Wait();
      throw Interrupted();
    }
    // Short naps: a render waits on its probe before it can start.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

std::string FfmpegTool::Diagnostics() {
  std::string line = LastLine(Messages());
  return line.empty() ? "no message" : line;
}

std::string FfmpegTool::Messages() {
  std::string text = errors_ != nullptr ? ReadWholeFile(errors_) : "";
  // A line "URL: reason" is said as the reason alone: vfx's line names the file already.
  for (const std::string& url : urls_)
    for (size_t at; (at = text.find(url)) != std::string::npos;) {
      // "file:a.mp4: No such file" at the start of a line becomes "No such file"; elsewhere
      // "file:a.mp4" becomes "a.mp4". Both shorten the text, so the search comes to an end.
      const bool leads = (at == 0 || text[at - 1] == '\n') && text.compare(at + url.size(), 2, ": ") == 0;
      if (leads)
        text.erase(at, url.size() + 2);
      else
        text.replace(at, url.size(), url.substr(5));
    }
  return text;
}

std::string FileUrl(const std::string& path) { return "file:" + path; }

std::string FfmpegVersion() {
  std::string error;
  const auto child = ChildProcess::Start({"ffmpeg", "-version"}, Stream::Inherited(), Stream::Piped(), Stream::Inherited(), &error);
  if (child == nullptr) return "";
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, child->output()) != nullptr;
  // Closed before the wait: one line is read, and a child blocked on a full pipe would otherwise
  // keep Wait from returning.
  child->CloseOutput();
  if (child->Wait() != 0 || !read) return "";
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace vfxcli
