// Where a render's frames come from: a still (the same picture every frame),
// a clip or picture sequence through an ffmpeg decoder, or raw bgra frames
// on standard input; in a worker of -j, the frames the run that started it
// decoded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/vfx.h"
#include "host/cli/ffmpeg_arguments.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/probe.h"

namespace vfxcli {

struct InputDescription;

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Reads the next frame into `frame` (width x height Pixels); false at the end.
  virtual bool Next(Pixel* frame) = 0;
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 0;  // of the whole clip; 0 for a pipe of unknown length
  std::string frameRate = "25";
  bool still = false;  // one picture; as a second input it stands for every frame
  const VideoInfo* video = nullptr;  // for a video file
};

// A clip's decoder of all its frames, started from its stream's facts alone
// (ProbeStreamFacts) while the probe still counts them.
struct EarlyDecoder {
  std::vector<std::string> arguments;
  std::unique_ptr<FfmpegTool> tool;
};
// Null where it cannot start: the render's own probe then says why.
std::unique_ptr<EarlyDecoder> StartEarlyDecoder(const std::string& path);

// The frames of an input whose facts are read (ReadInputFacts); a clip's
// decoder takes `selection`, or is `early` where that decodes those frames
// with the same arguments. Throws CliError.
std::unique_ptr<FrameSource> OpenSource(const InputDescription& input, const FrameSelection& selection = {},
                                        std::unique_ptr<EarlyDecoder> early = nullptr);
// An input of a -j worker: its frames arrive on standard input as raw bgra,
// each frame's inputs one after the other, in the order of the inputs.
std::unique_ptr<FrameSource> OpenFedSource(const InputDescription& input);

}  // namespace vfxcli
