// Where a render's frames go: one picture vfx writes itself, a video or
// picture sequence through an ffmpeg encoder, or raw bgra frames on standard
// output. A file appears only when Finish() succeeds.
#pragma once

#include <memory>

#include "frame/vfx.h"
#include "host/cli/ffmpeg_arguments.h"

namespace vfxcli {

struct OutputDescription;

class FrameSink {
 public:
  virtual ~FrameSink() = default;  // without Finish(): nothing is left behind
  virtual void Write(const Pixel* frame) = 0;
  virtual void Finish() = 0;  // makes the output appear; throws CliError
};

// The reader of standard output went away: the render ends quietly.
struct OutputClosed {};

// Throws CliError.
std::unique_ptr<FrameSink> OpenSink(const OutputDescription& output, const OutputPlan& plan);

}  // namespace vfxcli
