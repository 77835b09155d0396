#include "host/cli/commands.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <thread>

#include "host/cli/active_progress.h"
#include "host/cli/cli_error.h"
#include "host/cli/frame_io.h"
#include "host/cli/host_session.h"
#include "host/cli/plain_text.h"
#include "host/cli/progress.h"
#include "host/cli/worker_pool.h"

namespace vfxcli {

namespace {

#if defined(_WIN32)
constexpr const char* kProbingWord = "probing input...";  // the console's code page may not be UTF-8
#else
constexpr const char* kProbingWord = "probing input\u2026";
#endif

}  // namespace

void ParseFrameInSpan(const std::string& text, int32_t* frameIndex, int32_t* frameCount) {
  const char* end = text.data() + text.size();
  int32_t index = 0, count = 0;
  auto [slash, e1] = std::from_chars(text.data(), end, index);
  bool ok = e1 == std::errc() && slash != end && *slash == '/';
  if (ok) {
    auto [rest, e2] = std::from_chars(slash + 1, end, count);
    ok = e2 == std::errc() && rest == end && count >= 1 && index >= 0 && index <= count;
  }
  if (!ok) throw CliError("--frame expects I/N with N at least 1 and I from 0 to N, got \"" + text + "\"");
  *frameIndex = index;
  *frameCount = count;
}

namespace {

enum class InputKind { kPipe, kPicture, kSequence, kVideo };

InputKind InputKindOf(const std::string& name) {
  if (name == kPipeName) return InputKind::kPipe;
  if (IsImagePath(name)) return InputKind::kPicture;
  return IsSequencePattern(name) ? InputKind::kSequence : InputKind::kVideo;
}

// What an input is, as a reason an option does not apply to it.
std::string WhatInputIs(const std::string& name) {
  switch (InputKindOf(name)) {
    case InputKind::kPipe: return "standard input carries raw frames";
    case InputKind::kPicture: return name + " is one picture";
    case InputKind::kSequence: return name + " is a picture sequence";
    case InputKind::kVideo: return name + " is a video";
  }
  return name;
}

}  // namespace

void CheckOptionsApply(const RenderOptions& o) {
  if (o.inputs.empty()) return;
  const std::string& in = o.inputs[0];
  const InputKind first = InputKindOf(in);
  const bool clip = first == InputKind::kVideo || first == InputKind::kSequence;
  const bool anyPipe = std::any_of(o.inputs.begin(), o.inputs.end(), [](const std::string& i) { return i == kPipeName; });
  auto refuse = [](const std::string& option, const std::string& what, const std::string& why) {
    throw CliError(option + " " + what + "; " + why);
  };
  if (o.pipe.width > 0 && !anyPipe)
    refuse("--size", "gives the size of raw frames on standard input (-i -)", in + " has a size of its own");
  if (o.pipe.frames > 0 && first == InputKind::kPicture)
    refuse("--frames", "counts frames of a video or of raw frames on standard input",
           WhatInputIs(in) + " (--frame I/N places it in a span)");
  const bool anyTimed = std::any_of(o.inputs.begin(), o.inputs.end(), [](const std::string& i) {
    return InputKindOf(i) == InputKind::kPipe || InputKindOf(i) == InputKind::kSequence;
  });
  if (!o.pipe.rate.empty() && !anyTimed)
    refuse("--rate", "sets the frame rate of raw frames on standard input or of a picture sequence",
           first == InputKind::kVideo ? in + " has a rate of its own" : WhatInputIs(in));
  const std::pair<bool, const char*> ranges[] = {
      {o.start >= 0, "--start"}, {o.startTime >= 0, "--start-time"}, {o.duration > 0, "--duration"}, {!o.part.empty(), "--part"}};
  for (const auto& [given, option] : ranges)
    if (given && !clip)
      refuse(option, "chooses frames of a video or picture sequence",
             WhatInputIs(in) + (first == InputKind::kPipe ? " (--frames gives their span)" : ""));
  if (o.jobs > 0 && !clip) refuse("-j", "starts worker processes for a video", WhatInputIs(in) + ", rendered in one process");
  if (o.noAudio && first != InputKind::kVideo)
    refuse("--no-audio", "leaves a clip's audio and subtitles out of a video output", WhatInputIs(in) + ", without any");
  const bool videoOutput = o.output != kPipeName && PictureFormatOf(o.output) == PictureFormat::kNone;
  if (o.noAudio && (!videoOutput || IsSequencePattern(o.output)))
    refuse("--no-audio", "leaves a clip's audio and subtitles out of a video output",
           o.output == kPipeName ? "standard output carries raw frames" : o.output + " holds pictures only");
  if (!o.codec.empty() && !videoOutput)
    refuse("--codec", "picks ffmpeg's encoder for a video output",
           o.output == kPipeName ? "standard output carries raw frames" : o.output + " is a picture vfx writes itself");
  if (o.maxSizeGiven && std::all_of(o.inputs.begin(), o.inputs.end(), [](const std::string& i) { return i == kPipeName; }))
    refuse("--max-size", "limits the pictures read from files", "raw frames on standard input have the size --size gives");
}

namespace {

// "K/N" with 1 <= K <= N (or 0 <= K < N when `fromZero`).
void ParsePart(const std::string& text, const char* option, bool fromZero, int32_t* k, int32_t* n) {
  const char* end = text.data() + text.size();
  auto [slash, e1] = std::from_chars(text.data(), end, *k);
  bool ok = e1 == std::errc() && slash != end && *slash == '/';
  if (ok) {
    auto [rest, e2] = std::from_chars(slash + 1, end, *n);
    ok = e2 == std::errc() && rest == end && *n >= 1 && (fromZero ? *k >= 0 && *k < *n : *k >= 1 && *k <= *n);
  }
  if (!ok)
    throw CliError(std::string(option) + " expects K/N with N at least 1 and K from " + (fromZero ? "0 to N-1" : "1 to N") +
                   ", got \"" + text + "\"");
}

// The first frame of the clip at or after `seconds` from its start.
int32_t FrameAtTime(const VideoInfo& info, double seconds) {
  const double unit = TimeBaseSeconds(info.timeBase);
  int32_t frame = 0;
  const int32_t timed = static_cast<int32_t>(info.framePts.size());
  while (frame < timed && (info.framePts[frame] - info.framePts[0]) * unit < seconds - 1e-9) ++frame;
  return frame;
}

// The frames a render takes from the clip: [start, start + count).
struct FrameRange {
  int32_t start = 0;
  int32_t count = 0;
};

FrameRange ChooseRange(const RenderOptions& o, const VideoInfo* video, int32_t spanCount) {
  FrameRange range{0, spanCount};
  const bool byFrame = o.start >= 0 || (video != nullptr && o.pipe.frames > 0);
  const bool byTime = o.startTime >= 0 || o.duration > 0;
  if (byFrame && byTime) throw CliError("give the range in frames (--start, --frames) or in seconds (--start-time, --duration), not both");
  if (video == nullptr) return range;  // the options that choose frames of a clip were refused
  if (byFrame) {
    range.start = std::max(o.start, 0);
    if (range.start >= spanCount)
      throw CliError("--start " + std::to_string(range.start) + " is past the last frame of " + video->path + " (" +
                     std::to_string(spanCount) + " frames)");
    const int32_t left = spanCount - range.start;
    // The clip is rendered to its end, and the count it did not reach said.
    if (o.pipe.frames > left)
      PrintNotice("--frames " + std::to_string(o.pipe.frames) + " goes past the end of " + video->path + ": rendering its " +
                  Plural(static_cast<size_t>(left), "frame", "frames") + " from " + std::to_string(range.start));
    range.count = o.pipe.frames > 0 ? std::min(o.pipe.frames, left) : left;
  } else if (byTime) {
    range.start = FrameAtTime(*video, std::max(o.startTime, 0.0));
    if (range.start >= spanCount)
      throw CliError("--start-time is past the end of " + video->path);
    const int32_t end = o.duration > 0 ? FrameAtTime(*video, std::max(o.startTime, 0.0) + o.duration) : spanCount;
    range.count = std::max(end - range.start, 1);
  }
  if (!o.part.empty()) {
    int32_t k = 0, n = 0;
    ParsePart(o.part, "--part", false, &k, &n);
    if (n > range.count)
      throw CliError("--part " + o.part + ": the range has only " + std::to_string(range.count) + " frames");
    const int64_t first = range.start + static_cast<int64_t>(range.count) * (k - 1) / n;
    const int64_t last = range.start + static_cast<int64_t>(range.count) * k / n;
    range = {static_cast<int32_t>(first), static_cast<int32_t>(last - first)};
  }
  return range;
}

// Colours for --background.
Pixel ParseColour(const std::string& text) {
  static const std::pair<const char*, uint32_t> kNames[] = {
      {"black", 0x000000}, {"white", 0xffffff}, {"grey", 0x808080}, {"gray", 0x808080},
      {"red", 0xff0000},   {"green", 0x00ff00}, {"blue", 0x0000ff}};
  for (const auto& [name, rgb] : kNames)
    if (text == name) return 0xff000000u | rgb;
  std::string hex = text.size() == 7 && text[0] == '#' ? text.substr(1) : text;
  uint32_t rgb = 0;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), rgb, 16);
  if (hex.size() != 6 || ec != std::errc() || end != hex.data() + hex.size())
    throw CliError("--background expects a colour as #RRGGBB or black, white, grey, red, green, blue; got \"" + text + "\"");
  return 0xff000000u | rgb;
}

// The frame over an opaque colour: what alpha would have shown.
void Flatten(Pixel* frame, size_t count, Pixel background) {
  auto over = [](int32_t c, int32_t b, int32_t a) { return static_cast<uint32_t>((c * a + b * (255 - a) + 127) / 255); };
  for (size_t i = 0; i < count; ++i) {
    const Pixel p = frame[i];
    const int32_t a = static_cast<int32_t>(AlphaOf(p));
    frame[i] = MakePixel(255, over(RedOf(p), RedOf(background), a), over(GreenOf(p), GreenOf(background), a),
                         over(BlueOf(p), BlueOf(background), a));
  }
}


// Whether frames are rendered as fields, and in which order; the video's
// own interlace decides what the options leave open. RF_FIELD_ORDER clear
// is field 1 (the even rows, the top field) at the first sample time, as
// the plug-in frame's field render takes it.
struct FieldChoice {
  bool on = false;
  bool bottomFirst = false;
};

FieldChoice ChooseFields(const RenderOptions& o, const VideoInfo* video) {
  const bool interlaced = video != nullptr && !video->fieldOrder.empty();
  FieldChoice choice;
  choice.on = o.fields == "on" || o.fields.empty() || (o.fields == "auto" && interlaced);
  if (!o.fieldOrder.empty() && !choice.on)
    throw CliError("--field-order " + o.fieldOrder + " orders the fields of a field render; add --fields" +
                   (o.fields == "off" ? " instead of --fields off" : ""));
  choice.bottomFirst = o.fieldOrder.empty() ? choice.on && interlaced && video->fieldOrder == "bb" : o.fieldOrder == "bottom";
  return choice;
}

// The arguments that make a worker render what this run renders.
std::vector<std::string> WorkerArguments(const RenderOptions& o, const ModuleChoice& choice, int32_t effectIndex,
                                         const FrameRange& range, const FieldChoice& fields, int32_t clipFrames) {
  std::vector<std::string> args = {"render", choice.path + ":" + std::to_string(effectIndex), "-o", "-", "-q",
                                   "-j", "1", "--start", std::to_string(range.start), "--frames",
                                   std::to_string(range.count)};
  if (!o.pluginDir.empty()) args.insert(args.end(), {"--plugins", o.pluginDir});
  if (!o.pipe.rate.empty()) args.insert(args.end(), {"--rate", o.pipe.rate});
  for (const std::string& input : o.inputs) args.insert(args.end(), {"-i", input});
  for (const std::string& setting : o.settings) args.insert(args.end(), {"--set", setting});
  args.insert(args.end(), {"--fields", fields.on ? "on" : "off", "--clip-frames", std::to_string(clipFrames)});
  if (fields.on) args.insert(args.end(), {"--field-order", fields.bottomFirst ? "bottom" : "top"});
  return args;
}

// What the encoder is told: the frames' times from 0 (the clip's own, or one
// tick a frame at the input's rate) and where in the clip the output starts.
OutputPlan PlanOutput(const RenderOptions& o, const FrameSource& first, const VideoInfo* video,
                      const FrameRange& range, const FieldChoice& fields, int32_t frames) {
  OutputPlan plan;
  plan.width = first.width;
  plan.height = first.height;
  plan.codec = o.codec;
  plan.keepOtherStreams = !o.noAudio;
  plan.input = video;
  if (fields.on) plan.fieldOrder = fields.bottomFirst ? "bb" : "tt";
  if (video != nullptr && !video->framePts.empty()) {  // a worker's raw frames have no times
    const double unit = TimeBaseSeconds(video->timeBase);
    plan.timeBase = video->timeBase;
    for (int32_t k = 0; k < range.count; ++k)
      plan.framePts.push_back(video->framePts[range.start + k] - video->framePts[range.start]);
    // Audio and subtitles are cut from where the range's first frame is shown.
    plan.inputStart = std::max(video->framePts[range.start] * unit - video->fileStart, 0.0);
    if (range.start + range.count < video->frameCount)
      plan.inputDuration = (video->framePts[range.start + range.count] - video->framePts[range.start]) * unit;
  } else {
    // "30000/1001" frames a second -> a tick of "1001/30000".
    const std::string& rate = first.frameRate;
    const size_t slash = rate.find('/');
    plan.timeBase = slash == std::string::npos ? "1/" + rate : rate.substr(slash + 1) + "/" + rate.substr(0, slash);
    for (int32_t k = 0; k < frames; ++k) plan.framePts.push_back(k);
  }
  return plan;
}

}  // namespace

double TimeBaseSeconds(const std::string& timeBase) {
  int64_t num = 1, den = 25;
  ParseRational(timeBase, &num, &den);
  return den != 0 ? static_cast<double>(num) / static_cast<double>(den) : 0.04;
}

int RenderWithModule(const RenderOptions& o) {
  CheckOptionsApply(o);
  const ModuleChoice choice = ResolveModule(o.module, PluginDirOr(o.pluginDir));
  const auto module = LoadedModule::Open(choice.path);
  const int32_t effectIndex = choice.effectIndex != 0 ? choice.effectIndex : 1;
  const SubEffectInfo& effect = module->Effect(effectIndex);
  const std::vector<Setting> settings = ParseSettings(o.settings, module->params);

  const size_t sourceCount = effect.sourceCount >= 2 ? 2 : 1;
  if (o.inputs.size() != sourceCount)
    throw CliError(Quoted(effect.name) + " takes " +
                   (sourceCount == 2 ? std::string("two inputs: -i FIRST -i SECOND") : std::string("one input")) +
                   ", got " + std::to_string(o.inputs.size()));
  if (sourceCount == 2 && o.inputs[0] == kPipeName && o.inputs[1] == kPipeName)
    throw CliError("only one input can be standard input");
  for (const std::string& input : o.inputs)
    if (input != kPipeName && o.output != kPipeName && SameFile(input, o.output))
      throw CliError("the output " + o.output + " is also an input; choose another output name");
  int32_t workerIndex = 0, workerCount = 1;
  if (!o.worker.empty()) ParsePart(o.worker, "--worker", true, &workerIndex, &workerCount);
  CheckOutput(o.output, o.codec);
  // JPEG has no alpha: its pictures are always flattened, onto black unless told.
  const bool flatten = !o.background.empty() || IsJpegPath(o.output);
  const Pixel background = o.background.empty() ? 0xff000000u : ParseColour(o.background);

  // The bar lives from here: probing a clip decodes all of it, which takes
  // a while for a long one.
  ActiveProgress progress(o.quiet);
  // A video input is probed first: its length bounds the range.
  const bool firstIsVideo = o.inputs[0] != kPipeName && !IsImagePath(o.inputs[0]);
  if (firstIsVideo) progress.bar().Busy(kProbingWord);
  const VideoInfo* video = firstIsVideo ? &ProbeVideo(o.inputs[0], o.pipe.rate, o.clipFrames) : nullptr;
  int32_t spanIndex = 0, spanCount = 0;
  FrameRange range;
  if (video != nullptr && !o.frame.empty()) {
    // One frame of the clip, at its own place in the clip.
    int32_t index = -1;
    auto [end, ec] = std::from_chars(o.frame.data(), o.frame.data() + o.frame.size(), index);
    if (ec != std::errc() || end != o.frame.data() + o.frame.size() || index < 0 || index >= video->frameCount)
      throw CliError("--frame of a video expects a frame number from 0 to " + std::to_string(video->frameCount - 1) +
                     ", got \"" + o.frame + "\"");
    if (o.start >= 0 || o.startTime >= 0 || o.pipe.frames > 0 || o.duration > 0 || !o.part.empty())
      throw CliError("--frame picks one frame; it takes no other range");
    range = {index, 1};
  } else {
    if (!o.frame.empty()) ParseFrameInSpan(o.frame, &spanIndex, &spanCount);
    range = ChooseRange(o, video, video != nullptr ? video->frameCount : 0);
    // A picture out of a clip at --start-time: the frame there.
    if (video != nullptr && PictureFormatOf(o.output) != PictureFormat::kNone && o.startTime >= 0 && o.duration <= 0)
      range.count = 1;
  }
  const FieldChoice fields = ChooseFields(o, video);
  const FrameSelection selection{range.start, video != nullptr ? range.count : 0, workerCount, workerIndex};

  std::vector<std::unique_ptr<FrameSource>> sources;
  for (const std::string& input : o.inputs) {
    if (input != kPipeName && !IsImagePath(input)) progress.bar().Busy(kProbingWord);
    sources.push_back(OpenSource(input, o.pipe, selection, o.clipFrames));
  }
  const FrameSource& first = *sources[0];
  if (sourceCount == 2) {
    const FrameSource& second = *sources[1];
    if (second.width != first.width || second.height != first.height)
      throw CliError("the inputs differ in size: " + first.name + " is " + std::to_string(first.width) + "x" +
                     std::to_string(first.height) + ", " + second.name + " is " + std::to_string(second.width) +
                     "x" + std::to_string(second.height));
    int64_t num1 = 25, den1 = 1, num2 = 25, den2 = 1;
    ParseRational(first.frameRate, &num1, &den1);
    ParseRational(second.frameRate, &num2, &den2);
    if (!first.still && !second.still && num1 * den2 != num2 * den1)
      throw CliError("the inputs differ in frame rate: " + first.name + " has " + first.frameRate + " frames a second, " +
                     second.name + " " + second.frameRate + "; their frames would not meet at the same times" +
                     (o.inputs[0] == kPipeName || o.inputs[1] == kPipeName ? " (--rate sets that of raw frames)" : ""));
    if (!second.still && second.frameCount < first.frameCount)
      throw CliError(second.name + " has " + std::to_string(second.frameCount) + " frames, fewer than the " +
                     std::to_string(first.frameCount) + " of " + first.name);
  }
  const bool singleFrame = !o.frame.empty() && video == nullptr;
  if (!singleFrame) spanCount = first.frameCount;
  // Raw frames without --frames: the span's length is unknown, so every
  // frame is rendered as the one frame of a span (constant settings only).
  const bool openEnded = !singleFrame && first.frameCount == 0;
  if (openEnded) {
    for (const Setting& setting : settings)
      for (const Keyframe& k : setting.points)
        if (k.value != setting.points.front().value)
          throw CliError("keyframes of " + Quoted(std::string(WithoutTrailingBlanks(setting.name))) +
                         " need the span's length: give --frames N for raw frames");
    spanCount = 1;
  }
  const int32_t frames = singleFrame ? 1 : video != nullptr ? range.count : openEnded ? 0 : first.frameCount;
  CheckInterrupt();

  const OutputPlan plan = PlanOutput(o, first, video, range, fields, frames);
  const auto sink = OpenSink(o.output, plan, static_cast<size_t>(frames));
  const size_t pixels = PixelCount(first.height, first.width);
  FrameBuffer a(pixels), b(sourceCount == 2 ? pixels : 0), still, target(pixels);
  auto write = [&](Pixel* result) {
    if (flatten) Flatten(result, pixels, background);
    sink->Write(result);
  };

  // Frames sent down a pipe cannot be taken back: an interrupt says how many went.
  int32_t written = 0;
  try {
    const int32_t jobs = std::min(o.jobs > 0 ? o.jobs : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())),
                                  frames);
    if (o.worker.empty() && video != nullptr && jobs > 1) {
      WorkerPool pool(WorkerArguments(o, choice, effectIndex, range, fields, video->frameCount), jobs, pixels);
      for (int32_t k = 0; k < frames; ++k) {
        progress.bar().StartFrame(k, frames);
        pool.Read(static_cast<size_t>(k), a.data());
        CheckInterrupt();
        write(a.data());
        ++written;
      }
      sink->Finish();
      progress.bar().Done(frames);
      return 0;
    }

    const ParamBlock block = module->MakeParamBlock(effectIndex, settings);
    const uint32_t flags = (fields.on ? RF_FIELDS : 0u) | (fields.bottomFirst ? RF_FIELD_ORDER : 0u);
    const int32_t mine = openEnded ? INT32_MAX : (frames - workerIndex + workerCount - 1) / workerCount;  // a worker's share
    for (int32_t k = 0; k < mine; ++k) {
      const int32_t frameInRange = workerIndex + k * workerCount;
      if (!sources[0]->Next(a.data())) {
        CheckInterrupt();  // Ctrl-C in a pipeline ends the writer of our input too
        if (openEnded) break;
        if (o.inputs[0] == kPipeName) {  // a stream may end before its span does
          PrintNotice("standard input ended after " + std::to_string(k) + " of " + std::to_string(frames) + " frames");
          break;
        }
        throw CliError(first.name + " ended after " + std::to_string(k) + " of " + std::to_string(frames) + " frames");
      }
      if (sourceCount == 2) {
        FrameSource& second = *sources[1];
        if (second.still) {
          if (still.empty()) {
            still.resize(pixels);
            second.Next(still.data());
          }
          b = still;
        } else if (!second.Next(b.data())) {
          throw CliError(second.name + " ended after " + std::to_string(k) + " frames");
        }
      }
      target = a;  // what a renderMode-0 effect leaves alone shows the first source
      progress.bar().StartFrame(k, openEnded ? 0 : mine);
      FrameRequest request{a.data(), sourceCount == 2 ? b.data() : nullptr, target.data(), first.width, first.height,
                           singleFrame ? spanIndex : openEnded ? 0 : range.start + frameInRange, spanCount, flags};
      const Pixel* result = module->Render(effectIndex, block, request);
      CheckInterrupt();  // an aborted frame is half rendered: it goes nowhere
      write(const_cast<Pixel*>(result));
      ++written;
    }
    sink->Finish();
    progress.bar().Done(written);
  } catch (const Interrupted&) {
    if (o.output == kPipeName && written > 0)
      throw Interrupted("interrupted after " + Plural(static_cast<size_t>(written), "frame", "frames") +
                        " written to standard output");
    throw;
  }
  return 0;
}

int JoinRenders(const JoinOptions& o) {
  JoinPieces(o.pieces, o.output);
  return 0;
}


}  // namespace vfxcli
