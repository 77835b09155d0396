/*
 * Launches a program with its standard streams inherited, piped or tied to a file, and reports how
 * it ended, with one implementation for Windows and one for POSIX. Start creates the pipes, hands
 * the child its ends, closes those here and keeps ours as input_ and output_. The rest turns on
 * waited_: it is true while there is no process to wait for, Start clears it once the child
 * exists, and Wait or TryWait sets it again after storing the exit status. Stopping a child is
 * attempted only while it is false, and later waits return the stored status.
 */
#include "host/cli/child_process.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace vfxcli {

std::string QuoteWindowsArgument(const std::string& arg) {
  // An empty argument needs quotes, or it would vanish from the command line. Without blanks or
  // quotes, backslashes are literal and the text can go as it is.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless they precede a quote: then each one,
    // and the quote itself, needs escaping.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows: double the trailing backslashes.
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::string SignalText(int signal) {
#if defined(_WIN32)
  // 128 is added to match the status that Wait gives for a signal on POSIX: 9 reads as status 137.
  return "stopped with status " + std::to_string(128 + signal);
#else
  const char* name = strsignal(signal);
  return "killed by signal " + std::to_string(signal) + (name != nullptr ? " (" + std::string(name) + ")" : "");
#endif
}

std::string ReadWholeFile(FILE* file) {
  std::string text;
  if (file == nullptr) return text;
  // Pushes out our own buffered writes before reading. The rewind is needed because earlier writes
  // leave the position at their end.
  std::fflush(file);
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

void ChildProcess::CloseInput() {
  // Closing our end is what lets the child see the end of its input. The pointer is then cleared,
  // so a second call or the destructor does not close it again.
  if (input_ != nullptr) std::fclose(input_);
  input_ = nullptr;
}

void ChildProcess::CloseOutput() {
  if (output_ != nullptr) std::fclose(output_);
  output_ = nullptr;
}

ChildProcess::~ChildProcess() {
  // The pipes go first, so that a child blocked on reading or writing them is released before the
  // wait below.
  CloseInput();
  CloseOutput();
  if (!waited_) {
    Terminate();
    Wait();
  }
#if defined(_WIN32)
  if (process_ != nullptr) CloseHandle(static_cast<HANDLE>(process_));
#endif
}

#if defined(_WIN32)

namespace {

std::string LastErrorText() {
  // Fetched before anything else, as later system calls may overwrite it.
  DWORD code = GetLastError();
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = text != nullptr ? text : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line break, which would not fit inside a longer
  // message.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

// A copy, so that the original keeps its own inheritance setting and Start can close every child
// end the same way.
HANDLE InheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// The handle the child gets for one stream, and (for a pipe) our end of it.
bool PrepareStream(const Stream& stream, DWORD stdHandle, bool childReads, HANDLE* childEnd, FILE** ourEnd) {
  *childEnd = nullptr;
  if (stream.kind == Stream::Pipe) {
    // Start passes no place for our end of standard error, so a pipe there is refused.
    if (ourEnd == nullptr) return false;
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return false;
    HANDLE ours = childReads ? writeEnd : readEnd;
    *childEnd = childReads ? readEnd : writeEnd;
    // Both ends were created inheritable. If the child also got ours, it would hold the writing
    // end of its own input open and never see it end.
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    // The descriptor takes over the handle and the FILE takes over the descriptor, so one fclose
    // releases all three. Binary mode keeps line ends untouched.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(ours), childReads ? _O_WRONLY | _O_BINARY : _O_RDONLY | _O_BINARY);
    *ourEnd = _fdopen(fd, childReads ? "wb" : "rb");
    return *ourEnd != nullptr;
  }
  if (stream.kind == Stream::File) {
    std::fflush(stream.file);
    *childEnd = InheritableCopy(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream.file))));
    return *childEnd != nullptr;
  }
  *childEnd = InheritableCopy(GetStdHandle(stdHandle));
  return true;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, Stream in, Stream out,
                                                  Stream err, std::string* error, int) {
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->waited_ = true;  // nothing to wait for until the process exists
  std::string commandLine;
  for (const std::string& arg : argv) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += QuoteWindowsArgument(arg);
  }
  HANDLE childIn, childOut, childErr;
  bool ok = PrepareStream(in, STD_INPUT_HANDLE, true, &childIn, &child->input_);
  // The call stands before `&& ok` so that it runs even after a failure: it sets the handle that
  // the clean-up loop below reads.
  ok = PrepareStream(out, STD_OUTPUT_HANDLE, false, &childOut, &child->output_) && ok;
  ok = PrepareStream(err, STD_ERROR_HANDLE, false, &childErr, nullptr) && ok;
  std::string reason;
  if (ok) {
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn;
    si.hStdOutput = childOut;
    si.hStdError = childErr;
    PROCESS_INFORMATION pi{};
    // With no application name given, the program is looked up from the first word of the command
    // line. The new process group keeps a console Ctrl-C from stopping the child directly.
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                       nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      child->process_ = pi.hProcess;
      child->waited_ = false;
    } else {
      ok = false;
      reason = LastErrorText();
    }
  } else {
    reason = LastErrorText();
  }
  // The child has its own copies by now. An output end left open here would keep our reads from
  // ever reaching the end.
  for (HANDLE h : {childIn, childOut, childErr})
    if (h != nullptr) CloseHandle(h);
  if (!ok) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  return child;
}

int ChildProcess::Wait() {
  if (!waited_) {
    WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
    // Starts at 1, so that a failed query counts as a failed child.
    DWORD code = 1;
    GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
    status_ = static_cast<int>(code);
    waited_ = true;
  }
  return status_;
}

bool ChildProcess::TryWait(int* status) {
  if (!waited_ && WaitForSingleObject(static_cast<HANDLE>(process_), 0) != WAIT_OBJECT_0) return false;
  *status = Wait();
  return true;
}

void ChildProcess::Terminate() {
  if (!waited_) TerminateProcess(static_cast<HANDLE>(process_), 1);
}

bool ChildProcess::Interrupt() { return false; }

FILE* OpenTemporaryFile() {
  char folder[MAX_PATH + 1], path[MAX_PATH + 1];
  // GetTempFileNameA creates the file to reserve its name, which is why the next call opens with
  // CREATE_ALWAYS.
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "vfx", 0, path) == 0) return nullptr;
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  return fd < 0 ? nullptr : _fdopen(fd, "w+b");
}

#else  // POSIX

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, Stream in, Stream out,
                                                  Stream err, std::string* error, int handed) {
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->waited_ = true;
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  // A dup2 onto itself would leave close-on-exec set: 3 is moved away first.
  int handedCopy = handed == 3 ? fcntl(handed, F_DUPFD_CLOEXEC, 4) : -1;
  // Gives up before a child exists. The error code comes in by value, since the closes may change
  // errno.
  auto fail = [&](int code) -> std::unique_ptr<ChildProcess> {
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], handedCopy})
      if (fd >= 0) close(fd);
    if (error != nullptr) *error = std::strerror(code);
    return nullptr;
  };
  // Close-on-exec keeps the pipe ends out of other children; the dup2 in the new child clears it
  // for the copies it should keep.
  if (in.kind == Stream::Pipe && pipe2(inPipe, O_CLOEXEC) != 0) return fail(errno);
  if (out.kind == Stream::Pipe && pipe2(outPipe, O_CLOEXEC) != 0) return fail(errno);
#if defined(F_SETPIPE_SZ)
  // Frames are megabytes: a larger pipe (as large as the system lets anyone
  // ask, 1 MB by default) moves one in a few wake-ups rather than in hundreds.
  for (int fd : {inPipe[1], outPipe[0]})
    if (fd >= 0) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An inherited stream adds no action, so the child simply keeps our descriptor.
  auto connect = [&](const Stream& stream, int pipeEnd, int target) {
    if (stream.kind == Stream::Pipe) posix_spawn_file_actions_adddup2(&actions, pipeEnd, target);
    if (stream.kind == Stream::File) {
      std::fflush(stream.file);
      posix_spawn_file_actions_adddup2(&actions, fileno(stream.file), target);
    }
  };
  connect(in, inPipe[0], 0);
  connect(out, outPipe[1], 1);
  connect(err, -1, 2);
  // Comes last: a pipe end that happens to be descriptor 3 has already been copied to 0 or 1
  // before it is overwritten.
  if (handed >= 0) posix_spawn_file_actions_adddup2(&actions, handedCopy >= 0 ? handedCopy : handed, 3);

  // The child gets its own process group, so a Ctrl-C at the terminal reaches
  // only us and we decide how the child stops; and default signal handling.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t defaults, mask;
  // An ignored signal would stay ignored in the new program, and a blocked one blocked, so both
  // are reset.
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);

  // The pointers borrow from argv, which outlives the call. argv must hold at least the program's
  // name.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // Returns its error code instead of setting errno.
  int code = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (code != 0) return fail(code);
  if (handedCopy >= 0) close(handedCopy);

  child->pid_ = pid;
  child->waited_ = false;
  // While we held the writing end of the output, reading it would not end when the child exits.
  if (inPipe[0] >= 0) close(inPipe[0]);
  if (outPipe[1] >= 0) close(outPipe[1]);
  if (inPipe[1] >= 0) child->input_ = fdopen(inPipe[1], "wb");
  if (outPipe[0] >= 0) child->output_ = fdopen(outPipe[0], "rb");
  return child;
}

int ChildProcess::Wait() {
  if (!waited_) {
    int status = 0;
    // A signal handled here can interrupt the wait, which is then simply resumed.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; a kill by signal 9 gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    waited_ = true;
  }
  return status_;
}

bool ChildProcess::TryWait(int* status) {
  if (!waited_) {
    int raw = 0;
    // WNOHANG gives 0 while the child still runs. Once it returns the pid, the child is reaped and
    // its status cannot be asked for again, so it is stored.
    if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    waited_ = true;
  }
  *status = status_;
  return true;
}

void ChildProcess::Terminate() {
  if (!waited_) kill(pid_, SIGTERM);
}

bool ChildProcess::Interrupt() { return Signal(SIGINT); }

// After the wait the system may give the pid to another process, so waited_ is checked before
// kill.
bool ChildProcess::Signal(int signal) { return !waited_ && kill(pid_, signal) == 0; }

FILE* OpenTemporaryFile() { return std::tmpfile(); }

#endif

}  // namespace vfxcli
