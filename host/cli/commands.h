// vfx render and vfx join. Each returns the exit status; bad input throws
// CliError (status 2), Ctrl-C throws Interrupted.
#pragma once

#include <string>
#include <vector>

#include "host/cli/media.h"

namespace vfxcli {

struct RenderOptions {
  std::string module;
  std::string pluginDir;
  std::vector<std::string> inputs;
  std::string output;
  std::vector<std::string> settings;
  std::string frame;  // "I/N", empty: not given
  std::string fields = "auto";  // "on" (or empty: a bare --fields), "off", "auto": on for interlaced video
  std::string fieldOrder;       // "top", "bottom"; empty: the video's own, else top
  PipeFormat pipe;         // pipe.frames is --frames, also the range's length for a video
  int32_t start = -1;      // --start, -1: not given
  double startTime = -1;   // --start-time, -1: not given
  double duration = 0;     // --duration, 0: not given
  std::string part;        // --part K/N
  std::string worker;      // --worker I/N: one of -j's processes
  int32_t clipFrames = 0;  // --clip-frames: the clip's length, counted by the run that started the worker
  int32_t jobs = 0;        // -j, 0: the number of cores
  bool noAudio = false;
  std::string background;  // --background, empty: keep alpha
  std::string codec;
  bool quiet = false;
  bool maxSizeGiven = false;  // --max-size
};
int RenderWithModule(const RenderOptions& options);
// Refuses an option that means nothing for these inputs and this output
// (--size for a file, --codec for a picture, ...), naming it and why; decided
// from the names alone.
void CheckOptionsApply(const RenderOptions& options);

struct JoinOptions {
  std::vector<std::string> pieces;
  std::string output;
};
int JoinRenders(const JoinOptions& options);

// Seconds of one tick of "NUM/DEN".
double TimeBaseSeconds(const std::string& timeBase);

// "I/N" with N >= 1 and 0 <= I <= N (I = N samples the end of the span).
void ParseFrameInSpan(const std::string& text, int32_t* frameIndex, int32_t* frameCount);

}  // namespace vfxcli
