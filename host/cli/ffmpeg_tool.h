// ffmpeg and ffprobe as child processes, their messages kept in a temporary
// file so that a failure becomes one line of ours.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/child_process.h"

namespace vfxcli {

class FfmpegTool {
 public:
  // Throws CliError, with how to install ffmpeg, when the program does not start.
  FfmpegTool(const std::vector<std::string>& argv, Stream in, Stream out);
  ~FfmpegTool();
  FfmpegTool(const FfmpegTool&) = delete;
  FfmpegTool& operator=(const FfmpegTool&) = delete;
  ChildProcess& child() { return *child_; }
  // Waits for the child to end; Ctrl-C stops it (counting the frames of a
  // long clip takes a while) and throws Interrupted.
  int WaitUnlessInterrupted();
  // The last line of its messages, or "no message".
  std::string Diagnostics();
  // Its messages, naming files as the user gave them rather than as the URLs it was handed.
  std::string Messages();

 private:
  std::vector<std::string> urls_;
  FILE* errors_;
  std::unique_ptr<ChildProcess> child_;
};

// "file:" + path, so that ffmpeg never reads a name as an option or protocol.
std::string FileUrl(const std::string& path);

// The first line of `ffmpeg -version` (the ffmpeg on PATH); empty if there is none.
std::string FfmpegVersion();

}  // namespace vfxcli
