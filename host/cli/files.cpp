#include "host/cli/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/cli/media_names.h"

namespace vfxcli {

namespace {

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

}  // namespace

CliError FileError(const char* what, const std::string& path, int code) {
  return CliError(std::string(what) + " " + path + ": " + std::strerror(code));
}

void CheckInputFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw FileError("cannot open", path, EISDIR);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw FileError("cannot open", path, errno);
  std::fclose(file);
}

void CheckOutputFolder(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw FileError("cannot write", path, EISDIR);
  // A file made and removed again where the output's temporary file will be.
  PendingOutput trial(path);
  FILE* file = std::fopen(trial.path().c_str(), "wb");
  if (file == nullptr) throw FileError("cannot write", path, errno);
  std::fclose(file);
}

namespace {

// Why the last rename failed.
std::string MoveError() {
#if defined(_WIN32)
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text, sizeof text,
                 nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
  return message.empty() ? "cannot rename" : message;
#else
  return std::strerror(errno);
#endif
}

}  // namespace

PendingOutput::PendingOutput(const std::filesystem::path& destination) : destination_(destination.string()) {
  static std::atomic<int> serial{0};
  std::filesystem::path name = "." + destination.stem().string() + ".vfx-" + std::to_string(ProcessId()) + "-" +
                               std::to_string(serial++) + destination.extension().string();
  temporary_ = (destination.parent_path() / name).string();
}

PendingOutput::~PendingOutput() {
  if (!committed_) std::remove(temporary_.c_str());
}

void PendingOutput::Commit() {
#if defined(_WIN32)
  bool moved = MoveFileExA(temporary_.c_str(), destination_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  bool moved = std::rename(temporary_.c_str(), destination_.c_str()) == 0;
#endif
  if (!moved) throw CliError("cannot write " + destination_ + ": " + MoveError());
  committed_ = true;
}

PendingSequence::PendingSequence(const std::filesystem::path& pattern) : destination_(pattern.string()) {
  static std::atomic<int> serial{0};
  std::filesystem::path name = ".vfx-" + std::to_string(ProcessId()) + "-" + std::to_string(serial++) + "-" +
                               pattern.filename().string();
  temporary_ = (pattern.parent_path() / name).string();
}

PendingSequence::~PendingSequence() {
  if (committed_) return;
  for (int64_t number = 1; std::remove(SequenceFileName(temporary_, number).c_str()) == 0; ++number) {
  }
}

void PendingSequence::Commit(int64_t count) {
  for (int64_t number = 1; number <= count; ++number) {
    const std::string from = SequenceFileName(temporary_, number), to = SequenceFileName(destination_, number);
#if defined(_WIN32)
    const bool moved = MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool moved = std::rename(from.c_str(), to.c_str()) == 0;
#endif
    if (!moved) throw CliError("cannot write " + to + ": " + MoveError());
  }
  committed_ = true;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
    return std::filesystem::equivalent(a, b, ec);
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace vfxcli
