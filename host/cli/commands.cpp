#include "commands.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "child_process.h"

#include "cli_error.h"
#include "demo_page.h"
#include "effect_help.h"
#include "host_session.h"
#include "pictures.h"
#include "progress.h"
#include "shell_words.h"

namespace vfxcli {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string PluginDirOr(const std::string& dir) { return dir.empty() ? DefaultPluginDir() : dir; }

std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The effects of a module the command is about: one when INDEX is given.
std::vector<const SubEffectInfo*> ChosenEffects(const LoadedModule& module, int32_t index) {
  std::vector<const SubEffectInfo*> chosen;
  if (index != 0) {
    chosen.push_back(&module.Effect(index));
  } else {
    for (const SubEffectInfo& effect : module.effects) chosen.push_back(&effect);
  }
  return chosen;
}

// Which -i is which, in plain words: "two inputs: first -i the relief, second -i the texture".
std::string InputsText(const LoadedModule& module, const SubEffectInfo& effect) {
  const std::vector<std::string> names = InputNames(module.fileName, effect.sourceCount);
  if (names.size() == 1) return "one input: the " + names[0];
  return "two inputs: first -i the " + names[0] + ", second -i the " + names[1];
}

void PrintDescription(const LoadedModule& module, const std::vector<const SubEffectInfo*>& effects) {
  std::printf("%s (%s), %s\n", module.fileName.c_str(), module.path.c_str(),
              Plural(module.effects.size(), "effect", "effects").c_str());
  for (const SubEffectInfo* effect : effects) {
    std::printf("effect %d: %s\n", effect->index, effect->name.c_str());
    std::printf("  %s\n", effect->description.c_str());
    std::printf("  %s; %s\n", InputsText(module, *effect).c_str(), effect->iconBits != nullptr ? "icon" : "no icon");
  }
  if (!module.hasDialog) {
    std::printf("parameters: none (no settings dialog)\n");
    return;
  }
  std::printf("settings dialog %s, %s\n", Quoted(module.dialogTitle).c_str(),
              Plural(module.params.size(), "parameter", "parameters").c_str());
  size_t nameWidth = 4, rangeWidth = 5, unitWidth = 4;
  std::vector<std::string> ranges, units;
  for (const ParamInfo& p : module.params) {
    nameWidth = std::max(nameWidth, p.name.size() + 2);
    ranges.push_back(std::to_string(p.minValue) + " to " + std::to_string(p.maxValue));
    rangeWidth = std::max(rangeWidth, ranges.back().size());
    units.push_back(ParamUnit(module.fileName, p));
    unitWidth = std::max(unitWidth, units.back().size());
  }
  std::printf("  #  %s  %s  %s  start  end    type\n", Pad("name", nameWidth).c_str(), Pad("range", rangeWidth).c_str(),
              Pad("unit", unitWidth).c_str());
  for (size_t i = 0; i < module.params.size(); ++i) {
    const ParamInfo& p = module.params[i];
    std::printf("  %zu  %s  %s  %s  %s  %s  %s\n", i + 1, Pad(Quoted(p.name), nameWidth).c_str(),
                Pad(ranges[i], rangeWidth).c_str(), Pad(units[i], unitWidth).c_str(),
                Pad(std::to_string(p.startValue), 5).c_str(), Pad(std::to_string(p.endValue), 5).c_str(),
                ParamKind(p).c_str());
  }
}

nlohmann::json DescriptionJson(const LoadedModule& module, const std::vector<const SubEffectInfo*>& effects) {
  nlohmann::json json;
  json["module"] = module.fileName;
  json["path"] = module.path;
  json["effectCount"] = module.effects.size();
  json["effects"] = nlohmann::json::array();
  for (const SubEffectInfo* effect : effects)
    json["effects"].push_back({{"index", effect->index},
                               {"name", effect->name},
                               {"description", effect->description},
                               {"effectClass", effect->effectClass},
                               {"sourceCount", effect->sourceCount},
                               {"renderMode", effect->renderMode},
                               {"hasIcon", effect->iconBits != nullptr},
                               {"inputs", InputNames(module.fileName, effect->sourceCount)}});
  json["dialogTitle"] = module.hasDialog ? nlohmann::json(module.dialogTitle) : nlohmann::json(nullptr);
  json["notice"] = module.hasDialog ? nlohmann::json(module.notice) : nlohmann::json(nullptr);
  json["parameters"] = nlohmann::json::array();
  for (size_t i = 0; i < module.params.size(); ++i) {
    const ParamInfo& p = module.params[i];
    const ParamDef* words = ParamWords(module.fileName, p);
    json["parameters"].push_back({{"index", i + 1},
                                  {"name", p.name},
                                  {"min", p.minValue},
                                  {"max", p.maxValue},
                                  {"start", p.startValue},
                                  {"end", p.endValue},
                                  {"flags", p.flags},
                                  {"type", DescribeFlags(p.flags)},
                                  {"unit", ParamUnit(module.fileName, p)},
                                  {"about", words != nullptr ? nlohmann::json(words->about) : nlohmann::json(nullptr)}});
  }
  return json;
}

// Shows the bar while it lives; the plug-ins' reports reach it through the host library.
class ActiveProgress {
 public:
  explicit ActiveProgress(bool quiet) : bar_(stderr, !quiet && StandardErrorIsTerminal()) {
    SetActiveProgressBar(&bar_);
    HostLibrary& host = HostLibrary::Get();
    host.setProgressHandler(ProgressToActiveBar());
    host.setAbortHandler(AbortOnInterrupt());
  }
  ~ActiveProgress() {
    bar_.Finish();
    SetActiveProgressBar(nullptr);
  }
  ProgressBar& bar() { return bar_; }

 private:
  ProgressBar bar_;
};

#if defined(_WIN32)
constexpr const char* kProbingWord = "probing input...";  // the console's code page may not be UTF-8
#else
constexpr const char* kProbingWord = "probing input\u2026";
#endif

void CheckInterrupt() {
  if (InterruptRequested()) throw Interrupted();
}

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

int ListModules(const std::string& dirOption) {
  const std::string dir = PluginDirOr(dirOption);
  const std::vector<std::string> files = ModuleFiles(dir);
  if (files.empty()) std::printf("no modules (*.vfx) in %s\n", dir.c_str());
  bool failed = false;
  for (const std::string& file : files) {
    const std::string name = std::filesystem::path(file).filename().string();
    std::unique_ptr<LoadedModule> module;
    try {
      module = LoadedModule::Open(file);
    } catch (const CliError& e) {
      std::printf("%s: %s\n", name.c_str(), e.what());
      failed = true;
      continue;
    }
    std::printf("%s: %s, %s\n", name.c_str(), Plural(module->effects.size(), "effect", "effects").c_str(),
                Plural(module->params.size(), "parameter", "parameters").c_str());
    for (const SubEffectInfo& effect : module->effects)
      std::printf("  %d  %s  (%s)\n", effect.index, effect.name.c_str(),
                  Plural(effect.sourceCount, "source", "sources").c_str());
  }
  // Every module is listed; a script still learns that one would not load.
  return failed ? kExitBadInput : 0;
}

int DescribeModule(const DescribeOptions& options) {
  if (!options.iconFile.empty() && PictureFormatOf(options.iconFile) == PictureFormat::kNone)
    throw CliError("--icon writes " + PictureFormatList() + ", chosen by its extension: " + options.iconFile);
  const ModuleChoice choice = ResolveModule(options.module, PluginDirOr(options.pluginDir));
  const auto module = LoadedModule::Open(choice.path);
  const auto effects = ChosenEffects(*module, choice.effectIndex);
  if (!options.iconFile.empty()) {
    const SubEffectInfo& effect = *effects.front();
    if (effect.iconBits == nullptr) throw CliError(module->fileName + " effect " + std::to_string(effect.index) + " has no icon");
    SavePicture(options.iconFile, IconPicture(effect.iconBits));
  }
  if (options.json) {
    // The texts are 8-bit, not necessarily UTF-8: bytes that are not become U+FFFD.
    const std::string json =
        DescriptionJson(*module, effects).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", json.c_str());
  } else {
    PrintDescription(*module, effects);
    std::string help = "vfx help " + ShellWord(options.module);
    if (!options.pluginDir.empty()) help += " --plugins " + ShellWord(options.pluginDir);
    std::printf("what the inputs and parameters do, with examples: %s\n", help.c_str());
  }
  return 0;
}

int ShowAbout(const std::string& moduleName, const std::string& pluginDir) {
  const ModuleChoice choice = ResolveModule(moduleName, PluginDirOr(pluginDir));
  LoadedModule::Open(choice.path)->About();
  return 0;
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

std::string SelfPath() {
#if defined(_WIN32)
  return vfxhost::ProgramDirectory() + "vfx.exe";
#else
  return vfxhost::ProgramDirectory() + "vfx";
#endif
}

// N copies of vfx, each rendering every N-th frame of the range into a pipe:
// each module instance lives in its own process, and taking the frames from
// the workers in turn keeps all of them busy with one frame in hand each.
class WorkerPool {
 public:
  WorkerPool(const std::vector<std::string>& args, int32_t workers, size_t pixels) : pixels_(pixels) {
    for (int32_t w = 0; w < workers; ++w) {
      Worker worker;
      worker.errors.reset(OpenTemporaryFile());
      std::vector<std::string> argv = {SelfPath()};
      argv.insert(argv.end(), args.begin(), args.end());
      argv.insert(argv.end(), {"--worker", std::to_string(w) + "/" + std::to_string(workers)});
      std::string error;
      worker.process = ChildProcess::Start(argv, Stream::Inherited(), Stream::Piped(),
                                           worker.errors ? Stream::ToFile(worker.errors.get()) : Stream::Inherited(), &error);
      if (worker.process == nullptr) throw CliError("cannot start a worker " + argv[0] + ": " + error);
      workers_.push_back(std::move(worker));
    }
    // The workers have process groups of their own: a stop signal reaches
    // only us, and is passed on at once rather than after their next frame.
    watcher_ = std::thread([this] {
      while (!finished_) {
        if (InterruptRequested()) {
          const std::lock_guard<std::mutex> guard(lock_);
          for (Worker& worker : workers_) worker.process->Terminate();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~WorkerPool() {
    finished_ = true;
    watcher_.join();
  }
  // Frame k of the range.
  void Read(size_t k, Pixel* frame) {
    Worker& worker = workers_[k % workers_.size()];
    if (ReadRawFrame(worker.process->output(), frame, pixels_)) return;
    if (InterruptRequested()) throw Interrupted();
    int status;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      worker.process->CloseOutput();
      status = worker.process->Wait();
    }
    if (InterruptRequested()) throw Interrupted();
    std::string message = worker.errors ? ReadWholeFile(worker.errors.get()) : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    if (const size_t line = message.find_last_of('\n'); line != std::string::npos) message.erase(0, line + 1);
    if (message.rfind("vfx: ", 0) == 0) message.erase(0, 5);
    throw CliError(message.empty() ? "a worker ended after " + std::to_string(k) + " frames (status " +
                                         std::to_string(status) + ")"
                                   : message);
  }

 private:
  struct Worker {
    std::unique_ptr<FILE, int (*)(FILE*)> errors{nullptr, &std::fclose};
    std::unique_ptr<ChildProcess> process;
  };
  size_t pixels_;
  std::vector<Worker> workers_;
  std::mutex lock_;  // between the watcher's Terminate and a Wait
  std::atomic<bool> finished_{false};
  std::thread watcher_;
};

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
  std::vector<Pixel> a(pixels), b(sourceCount == 2 ? pixels : 0), still, target(pixels);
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

namespace {

// The section id of an effect: its module's name and number, in letters,
// digits and hyphens only.
std::string DemoAnchor(const std::string& stem, int32_t effectIndex) {
  std::string anchor;
  for (const char c : stem) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    anchor += ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) ? lower : '-';
  }
  return "effect-" + anchor + "-" + std::to_string(effectIndex);
}

// How a --set names the parameter: by its name where that finds it, else by
// its number.
std::string SettingName(const std::vector<ParamInfo>& params, size_t index) {
  const std::string name(WithoutTrailingBlanks(params[index].name));
  return FindParam(params, name) == &params[index] ? name : std::to_string(index + 1);
}

}  // namespace

int RunDemo(const DemoOptions& o) {
  namespace fs = std::filesystem;
  const std::string pluginDir = PluginDirOr(o.pluginDir);
  const std::vector<std::string> files = ModuleFiles(pluginDir);
  if (files.empty()) throw CliError("no modules (*.vfx) in " + pluginDir);
  std::error_code ec;
  fs::create_directories(o.outDir, ec);
  if (ec) throw CliError("cannot create " + o.outDir + ": " + ec.message());
  auto outPath = [&](const std::string& file) { return (fs::path(o.outDir) / file).string(); };

  constexpr int32_t kWidth = 320, kHeight = 240;
  auto make = [&](void (*draw)(Pixel*, int32_t, int32_t), const char* file, const char* label, const char* caption) {
    return DemoImage{file, label, caption, Picture{kWidth, kHeight, MakePicture(draw, kWidth, kHeight)}, ""};
  };
  const DemoImage meadow = make(FruitInMeadow, "source-meadow.png", "before", "Before: an apple in a meadow");
  const DemoImage apple = make(FruitOnTransparency, "source-apple.png", "before", "Before: an apple on transparency");
  const DemoImage screen =
      make(FruitOnGreenScreen, "source-green-screen.png", "before", "Before: an apple in front of a green screen");
  const DemoImage bricks = make(BrickWall, "source-bricks.png", "second source", "Second source: a brick wall");
  for (const DemoImage* s : {&meadow, &apple, &screen, &bricks}) SavePng(outPath(s->file), s->picture);

  ActiveProgress progress(true);
  std::vector<DemoEntry> entries;
  size_t rendered = 0;
  for (const std::string& file : files) {
    const std::string moduleName = fs::path(file).filename().string();
    const std::string stem = fs::path(file).stem().string();
    std::unique_ptr<LoadedModule> module;
    try {
      module = LoadedModule::Open(file);
    } catch (const CliError& e) {
      DemoEntry failed;
      failed.anchor = DemoAnchor(stem, 0);
      failed.title = moduleName;
      failed.error = e.what();
      entries.push_back(std::move(failed));
      continue;
    }
    for (const SubEffectInfo& effect : module->effects) {
      CheckInterrupt();
      DemoEntry entry;
      entry.anchor = DemoAnchor(stem, effect.index);
      entry.title = moduleName + ": " + effect.name;
      entry.description = effect.description;
      entry.params = module->params;
      const DemoSource choice = ChooseSource(module->params);
      const DemoImage& first = choice == DemoSource::GreenScreen ? screen
                               : choice == DemoSource::Transparent ? apple
                                                                   : meadow;
      const bool twoSources = effect.sourceCount >= 2;
      entry.sources.push_back(first);
      if (twoSources) entry.sources.push_back(bricks);
      std::vector<std::string> inputs = {first.file};
      if (twoSources) inputs.push_back(bricks.file);
      const std::string effectName = module->effects.size() > 1 ? stem + ":" + std::to_string(effect.index) : stem;

      // Renders exactly as `vfx render` does with these arguments: the
      // settings go through the same parser, a picture without --frame is
      // frame 0 of a 1-frame span, and the target starts as the first source.
      const std::string prefix = stem + "-" + std::to_string(effect.index);
      auto render = [&](const std::string& name, const std::string& label, const std::string& caption,
                        const std::vector<std::string>& settings, int32_t frameIndex, int32_t frameCount) {
        const ParamBlock block = module->MakeParamBlock(effect.index, ParseSettings(settings, module->params));
        Picture a = first.picture, b = bricks.picture, target = first.picture;
        FrameRequest request{a.pixels.data(), twoSources ? b.pixels.data() : nullptr, target.pixels.data(),
                             kWidth, kHeight, frameIndex, frameCount, 0};
        const Pixel* result = module->Render(effect.index, block, request);
        DemoImage image{prefix + "-" + name + ".png", label, caption,
                        Picture{kWidth, kHeight, std::vector<Pixel>(result, result + PixelCount(kHeight, kWidth))}, ""};
        CheckInterrupt();
        const std::string frame =
            frameCount > 1 ? std::to_string(frameIndex) + "/" + std::to_string(frameCount) : std::string();
        image.command = RenderCommand(effectName, inputs, image.file, settings, frame.empty() ? "" : " --frame " + ShellWord(frame));
        SavePng(outPath(image.file), image.picture);
        return image;
      };
      entry.results.push_back(render("start", "start values", "After: the start values", {}, 0, 1));
      const std::vector<Showcase> showcases = ShowcasesFor(stem, effect.index);
      for (size_t i = 0; i < showcases.size(); ++i) {
        try {
          ParseSettings(showcases[i].settings, module->params);
        } catch (const CliError&) {
          continue;  // a module of that name with another table
        }
        std::string label;
        for (const std::string& setting : showcases[i].settings) label += (label.empty() ? "" : ", ") + setting;
        entry.results.push_back(render("showcase-" + std::to_string(i + 1), label,
                                       "After: " + showcases[i].caption + " (" + label + ")", showcases[i].settings, 0, 1));
      }

      const int chosen = ChooseAnimatedParam(module->params);
      if (chosen >= 0) {
        const ParamInfo& p = module->params[chosen];
        const int32_t goal = AnimationTarget(p);
        const std::string name(WithoutTrailingBlanks(p.name));
        entry.animation = name + " from " + std::to_string(p.startValue) + " to " + std::to_string(goal) +
                          ", frames 0 to " + std::to_string(kStripSpan) + " of a " + std::to_string(kStripSpan) +
                          "-frame span";
        const std::string curve = SettingName(module->params, static_cast<size_t>(chosen)) + "=0:" +
                                  std::to_string(p.startValue) + ",1000:" + std::to_string(goal);
        for (int32_t f = 0; f <= kStripSpan; ++f) {
          const std::string value = AnimatedValueText(p, goal, f * 1000 / kStripSpan);
          entry.frames.push_back(render("anim-" + std::to_string(f), name + " " + value,
                                        "frame " + std::to_string(f) + "/" + std::to_string(kStripSpan) + ": " +
                                            name + " " + value,
                                        {curve}, f, kStripSpan));
        }
      }
      entries.push_back(std::move(entry));
      ++rendered;
    }
  }

  const std::string sheetFile = "contact-sheet.png";
  SavePng(outPath(sheetFile), ContactSheet(entries));
  const std::string indexPath = outPath("index.html");
  {
    PendingOutput page(indexPath);
    std::ofstream out(page.path(), std::ios::binary);
    out << IndexHtml(entries, sheetFile);
    out.close();
    if (!out) throw CliError("cannot write " + indexPath);
    page.Commit();
  }
  if (!o.quiet)
    std::printf("%s from %s rendered into %s\n", Plural(rendered, "effect", "effects").c_str(),
                Plural(files.size(), "module", "modules").c_str(), indexPath.c_str());
  return 0;
}

}  // namespace vfxcli
