// Where frames come from and go to: still images, videos through ffmpeg
// child processes with raw bgra pipes, and raw bgra on standard input and
// output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame_io.h"

namespace vfxcli {

// "-" selects standard input / output.
constexpr const char* kPipeName = "-";

struct VideoInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 0;
  std::string frameRate;  // as ffprobe gives it, e.g. "25/1"
};

// Argument vectors for ffprobe and ffmpeg (tested without running them).
std::vector<std::string> ProbeArguments(const std::string& path);
VideoInfo ParseProbeOutput(const std::string& json, const std::string& path);  // throws CliError
std::vector<std::string> DecoderArguments(const std::string& path);
std::vector<std::string> EncoderArguments(const std::string& path, int32_t width, int32_t height,
                                          const std::string& frameRate, const std::string& codec);

// The size of raw frames on standard input and the span's frameCount.
struct PipeFormat {
  int32_t width = 0;   // 0: not given
  int32_t height = 0;
  int32_t frames = 0;  // 0: not given
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Reads the next frame into `frame` (width x height Pixels); false at the end.
  virtual bool Next(Pixel* frame) = 0;
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 0;
  std::string frameRate = "25";
  bool still = false;  // one picture; as a second input it stands for every frame
};

// Throws CliError (unreadable input, ffmpeg missing, bad pipe format).
std::unique_ptr<FrameSource> OpenSource(const std::string& name, const PipeFormat& pipe);

class FrameSink {
 public:
  virtual ~FrameSink() = default;  // without Finish(): nothing is left behind
  virtual void Write(const Pixel* frame) = 0;
  virtual void Finish() = 0;  // makes the output appear; throws CliError
};

// The reader of standard output went away: the render ends quietly.
struct OutputClosed {};

// `like` gives size, frame count and rate. Throws CliError.
std::unique_ptr<FrameSink> OpenSink(const std::string& name, const FrameSource& like, const std::string& codec);

}  // namespace vfxcli
