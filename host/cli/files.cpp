/*
 * Checks the paths a render is given and puts finished output in place by rename. A PendingOutput
 * or PendingSequence picks a temporary name in the destination's folder; the caller writes and
 * closes the files under path(), then calls Commit(), and without a successful Commit() the
 * destructor deletes them. CheckOutputFolder runs the same cycle without committing, to try out
 * the folder. Counters shared by the whole process keep its temporary names apart.
 */
#include "host/cli/files.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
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

// This machine's name as it may stand in a file name (pieces on a shared
// folder are written from several machines).
std::string HostName() {
  char name[256] = {};
#if defined(_WIN32)
  DWORD size = sizeof name;
  if (GetComputerNameA(name, &size) == 0) name[0] = 0;
#else
  // A name cut to fit need not be terminated by gethostname, so the last byte of the zeroed buffer
  // is kept out of its reach.
  if (gethostname(name, sizeof name - 1) != 0) name[0] = 0;
#endif
  std::string safe;
  // A dash becomes an underscore too ("render-01" gives "render_01"), so the dashes after the host
  // name are left to separate the process id and the serial.
  for (const char* c = name; *c != 0; ++c) safe += std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' ? *c : '_';
  return safe.empty() ? "host" : safe;
}

bool ProcessRuns(int pid) {
#if defined(_WIN32)
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process handle is signalled once the process ends, so a wait of zero that times out means it
  // is still running.
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
#else
  // Signal 0 delivers nothing and just tests for the process; EPERM means it exists but belongs to
  // another user.
  return kill(pid, 0) == 0 || errno == EPERM;
#endif
}

// A render killed outright (SIGKILL, a node lost) cannot remove its
// temporary file: the next render of the same destination on this machine
// removes those whose process is gone. Another machine's are left alone.
void RemoveLeftovers(const std::filesystem::path& destination, const std::string& prefix) {
  const std::string extension = destination.extension().string();
  std::error_code ec;
  const std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
  for (std::filesystem::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (name.size() <= prefix.size() + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
      continue;
    // PID-SERIAL between the prefix and the extension.
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    int pid = 0, serial = 0;
    const char* at = middle.data();
    const char* stop = middle.data() + middle.size();
    auto [dash, e1] = std::from_chars(at, stop, pid);
    if (e1 != std::errc() || dash == stop || *dash != '-') continue;
    auto [rest, e2] = std::from_chars(dash + 1, stop, serial);
    // For "4242-0" the first parse stops at the dash with 4242 and the second must reach the end
    // with 0. An id of 0 or below is refused before ProcessRuns, because kill() would take it for
    // a process group. This process's own files may still be in use by another PendingOutput.
    if (e2 != std::errc() || rest != stop || pid <= 0 || pid == ProcessId() || ProcessRuns(pid)) continue;
    std::filesystem::remove(entry->path(), ec);
    ec.clear();
  }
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
  // Closed before `trial` goes out of scope, since Windows does not delete a file that is still
  // open; the destructor of `trial` then removes it.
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
  const std::string prefix = "." + destination.stem().string() + ".vfx-" + HostName() + "-";
  RemoveLeftovers(destination, prefix);
  // With process 4242 on host "node1", "out/clip.mp4" is first written as
  // "out/.clip.vfx-node1-4242-0.mp4". RemoveLeftovers parses this layout, so the two must change
  // together.
  std::filesystem::path name = prefix + std::to_string(ProcessId()) + "-" + std::to_string(serial++) +
                               destination.extension().string();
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
  // Set after the move has succeeded, so that a Commit() that throws still leaves the temporary
  // file to the destructor.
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
  // No count of the files written is kept: removal starts at 1 and ends at the first number that
  // cannot be removed, which relies on numbering without gaps.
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
  // Two existing files are compared by identity, so a link matches its target. Otherwise the paths
  // are compared after normalising, which makes "out/./a.png" equal "out/a.png".
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
    return std::filesystem::equivalent(a, b, ec);
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace vfxcli
