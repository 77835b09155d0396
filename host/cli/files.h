// Files a render reads and writes: inputs checked before they are used, and
// outputs that appear only on success (written under a temporary name beside
// their destination, renamed over it on Commit).
#pragma once

#include <filesystem>
#include <string>

#include "host/cli/cli_error.h"

namespace vfxcli {

// The one-line error of a file operation: what failed, the file, and the
// system's reason for `code`.
CliError FileError(const char* what, const std::string& path, int code);

// A file that is written under a temporary name beside its destination and
// renamed over it only by Commit(); otherwise it is removed.
class PendingOutput {
 public:
  explicit PendingOutput(const std::filesystem::path& destination);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Keeps the destination's extension, so tools that choose a format by it
  // (ffmpeg) see the right one.
  const std::string& path() const { return temporary_; }
  void Commit();  // throws CliError

 private:
  std::string destination_;
  std::string temporary_;
  bool committed_ = false;
};

// Files numbered from 1 after a sequence pattern, written under temporary
// names beside their destinations and renamed over them only by Commit().
class PendingSequence {
 public:
  explicit PendingSequence(const std::filesystem::path& pattern);
  ~PendingSequence();
  PendingSequence(const PendingSequence&) = delete;
  PendingSequence& operator=(const PendingSequence&) = delete;
  const std::string& path() const { return temporary_; }  // a pattern too
  void Commit(int64_t count);  // throws CliError unless files 1 to count are there

 private:
  std::string destination_;
  std::string temporary_;
  bool committed_ = false;
};

// Throws "cannot open PATH: REASON" unless `path` is a file that opens for
// reading (a folder does not).
void CheckInputFile(const std::string& path);
// Throws "cannot write PATH: REASON" unless a file can be made beside `path`
// and `path` is no folder.
void CheckOutputFolder(const std::string& path);

// True when the two names refer to the same file (existing or not).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace vfxcli
