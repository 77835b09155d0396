// What one `vfx render` does, decided before a frame is decoded: from the
// options, the module's facts and the descriptions of the inputs and the output,
// one pure function makes the plan (the range, the span and frame times,
// fields, flattening, the output writer's plan, the workers) or refuses the
// request with the one-line reason. It runs no process and touches no file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/vfx.h"
#include "host/cli/ffmpeg_arguments.h"
#include "host/cli/media_description.h"
#include "host/cli/settings.h"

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
  std::string worker;      // --worker I/N: one of -j's processes, fed its inputs' frames on standard input
  std::vector<std::string> inputFacts;  // --input-facts: each input's FactsWord, read by the run that started the worker
  int32_t jobs = 0;        // -j, 0: the CPUs this process may use
  bool noAudio = false;
  std::string background;  // --background, empty: keep alpha
  std::string codec;
  bool quiet = false;
  std::string maxSize;  // --max-size as given (WxH), which workers get too
};

// What the plan knows of the module: the effect chosen and its table.
struct ModuleFacts {
  std::string path;         // the module file
  int32_t effectIndex = 1;  // from 1
  std::string effectName;
  int32_t sourceCount = 1;
  std::vector<ParamInfo> params;
};

// The frames a render takes from the clip: [start, start + count).
struct FrameRange {
  int32_t start = 0;
  int32_t count = 0;
};

// Whether frames are rendered as fields, and in which order; the video's
// own interlace decides what the options leave open. RF_FIELD_ORDER clear
// is field 1 (the even rows, the top field) at the first sample time, as
// the plug-in frame's field render takes it.
struct FieldChoice {
  bool on = false;
  bool bottomFirst = false;
};

struct RenderPlan {
  std::vector<Setting> settings;
  std::vector<InputDescription> inputs;  // one or two, as the effect takes them, facts read
  OutputDescription output;
  FrameRange range;               // of the clip (a clip input only)
  FrameSelection selection;       // the frames this process's decoders hand over
  bool fed = false;               // a worker of -j: every input's frames come on standard input
  int32_t frames = 0;             // frames of the output; 0: until standard input ends
  bool openEnded = false;         // raw frames of unknown length: each is a 1-frame span
  bool singleFrame = false;       // --frame I/N of a picture or raw frames
  int32_t spanIndex = 0;          // a single frame's frameIndex
  int32_t spanCount = 0;          // every request's frameCount
  FieldChoice fields;
  int32_t workerIndex = 0;        // this process's share of the range: every
  int32_t workerCount = 1;        // workerCount-th frame from workerIndex
  int32_t jobs = 1;               // worker processes to start; 1: render here
  std::vector<std::string> workerArguments;  // what makes a worker render this plan's frames
  bool flatten = false;           // alpha flattened onto `background`
  Pixel background = 0xff000000u;
  OutputPlan sink;                // what the output writer is told
  bool quiet = false;
  std::vector<std::string> notices;  // said before the first frame

  // The RenderRequest flags of every frame.
  uint32_t Flags() const { return (fields.on ? RF_FIELDS : 0u) | (fields.bottomFirst ? RF_FIELD_ORDER : 0u); }
  // The frames this process renders itself (with INT32_MAX: until the pipe ends).
  int32_t OwnFrames() const;
  // The frameIndex of the k-th frame this process renders.
  int32_t FrameIndex(int32_t k) const;
};

// Refuses an option that means nothing for these inputs and this output
// (--size for a file, --codec for a picture, ...), naming it and why; decided
// from the names alone.
void CheckOptionsApply(const RenderOptions& options);
void CheckOptionsApply(const RenderOptions& options, const std::vector<InputDescription>& inputs,
                       const OutputDescription& output);

// The checks that need the module but no input's facts: the settings against
// its table, the number of inputs, --worker and --background. Cheap; the
// runner asks them before anything is probed, and PlanRender again.
std::vector<Setting> CheckRequest(const RenderOptions& options, const ModuleFacts& module,
                                  const std::vector<InputDescription>& inputs);

// The plan, from inputs whose facts are read; `cores` is what -j defaults
// to. Throws CliError.
RenderPlan PlanRender(const RenderOptions& options, const ModuleFacts& module,
                      const std::vector<InputDescription>& inputs, const OutputDescription& output, int32_t cores);

// Seconds of one tick of "NUM/DEN".
double TimeBaseSeconds(const std::string& timeBase);

// "I/N" with N >= 1 and 0 <= I <= N (I = N samples the end of the span).
void ParseFrameInSpan(const std::string& text, int32_t* frameIndex, int32_t* frameCount);

}  // namespace vfxcli
