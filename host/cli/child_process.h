// Child processes started from an argument vector, never through a shell:
// ffmpeg for video, and the vfx binary itself in the tests.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vfxcli {

// Where one of the child's standard streams goes.
struct Stream {
  enum Kind { Inherit, Pipe, File } kind = Inherit;
  FILE* file = nullptr;  // for File: the child reads or writes this file
  static Stream Inherited() { return {}; }
  static Stream Piped() { return {Pipe, nullptr}; }
  static Stream ToFile(FILE* f) { return {File, f}; }
};

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH) with argv. Null on failure, with the
  // reason in *error. On POSIX, `handed` (when not -1) becomes the child's
  // descriptor 3.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, Stream in, Stream out,
                                             Stream err, std::string* error, int handed = -1);
  ~ChildProcess();  // closes the pipes, stops a child still running, waits
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  FILE* input() const { return input_; }    // the child's standard input, when piped
  FILE* output() const { return output_; }  // the child's standard output, when piped
  void CloseInput();
  void CloseOutput();
  // Waits for the child and returns its exit status (128 + signal when it
  // was killed by one).
  int Wait();
  // True (and *status set) when the child has ended; does not block.
  bool TryWait(int* status);
  // Asks the child to stop (SIGTERM / TerminateProcess).
  void Terminate();
  // Sends SIGINT (Ctrl-C); false where the platform cannot.
  bool Interrupt();
#if !defined(_WIN32)
  bool Signal(int signal);  // false once the child has been waited for
#endif

 private:
  ChildProcess() = default;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
  bool waited_ = false;
  int status_ = -1;
#if defined(_WIN32)
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
};

// How a child killed by `signal` ended: "killed by signal 9 (Killed)".
std::string SignalText(int signal);

// One argument quoted for a Windows command line, so that the C run-time's
// parser gives back exactly `arg`.
std::string QuoteWindowsArgument(const std::string& arg);

// An anonymous temporary file opened for reading and writing ("w+b"),
// removed when closed. Null on failure.
FILE* OpenTemporaryFile();

// Reads the whole of a file from its start.
std::string ReadWholeFile(FILE* file);

}  // namespace vfxcli
