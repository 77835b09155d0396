/*
 * Turns the options, the module's facts and the described inputs into one RenderPlan, or throws a
 * CliError with the reason. PlanRender leads: it refuses options that do not apply, checks the
 * request against the module, settles the range and the fields, then the span, the output's frame
 * times and last the workers. Later steps rely on earlier ones, since the input count is checked
 * before the first input is used and the range is final before times or worker arguments are
 * derived from it. OwnFrames and FrameIndex then tell each process which frames are its own.
 */
#include "host/cli/render_plan.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>

#include "host/cli/cli_error.h"
#include "host/cli/effect_help.h"
#include "host/cli/pieces.h"
#include "host/cli/plain_text.h"
#include "host/cli/probe.h"

namespace vfxcli {

namespace {

// "K/N" with 1 <= K <= N (or 0 <= K < N when `fromZero`).
void ParsePart(const std::string& text, const char* option, bool fromZero, int32_t* k, int32_t* n) {
  // A number too large for int32_t makes from_chars report an error, so it is refused like any
  // malformed text. The outputs may already be written when this throws.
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

// Colours for --background.
Pixel ParseColour(const std::string& text) {
  static const std::pair<const char*, uint32_t> kNames[] = {
      {"black", 0x000000}, {"white", 0xffffff}, {"grey", 0x808080}, {"gray", 0x808080},
      {"red", 0xff0000},   {"green", 0x00ff00}, {"blue", 0x0000ff}};
  for (const auto& [name, rgb] : kNames)
    if (text == name) return 0xff000000u | rgb;
  // The # is dropped only from a text of seven characters, so six bare digits pass too: "#ff8000"
  // and "ff8000" both give 0xffff8000.
  std::string hex = text.size() == 7 && text[0] == '#' ? text.substr(1) : text;
  uint32_t rgb = 0;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), rgb, 16);
  // The length is tested apart from the parse, as from_chars would take "ff80" whole and yield a
  // different colour.
  if (hex.size() != 6 || ec != std::errc() || end != hex.data() + hex.size())
    throw CliError("--background expects a colour as #RRGGBB or black, white, grey, red, green, blue; got \"" + text + "\"");
  return 0xff000000u | rgb;
}

// The first frame of the clip at or after `seconds` from its start.
int32_t FrameAtTime(const VideoInfo& info, double seconds) {
  // Times count from the clip's first frame, whose own pts need not be 0. The slack of 1e-9 keeps
  // rounding from skipping a frame that starts exactly at `seconds`: with a tick of 1/25 and pts
  // 0, 1, 2, the time 0.08 gives frame 2.
  const double unit = TimeBaseSeconds(info.timeBase);
  int32_t frame = 0;
  const int32_t timed = static_cast<int32_t>(info.framePts.size());
  while (frame < timed && (info.framePts[frame] - info.framePts[0]) * unit < seconds - 1e-9) ++frame;
  // Past the last frame this is the number of timed frames, one beyond the last index, which
  // callers use as an exclusive end or test as out of range.
  return frame;
}

// The range to render; *split is the range --part divides (the whole range without it).
FrameRange ChooseRange(const RenderOptions& o, const VideoInfo* video, int32_t spanCount,
                       std::vector<std::string>* notices, FrameRange* split) {
  FrameRange range{0, spanCount};
  // For raw frames --frames is the length of the span and not a choice of range, so it counts here
  // only with a clip.
  const bool byFrame = o.start >= 0 || (video != nullptr && o.pipe.frames > 0);
  const bool byTime = o.startTime >= 0 || o.duration > 0;
  if (byFrame && byTime) throw CliError("give the range in frames (--start, --frames) or in seconds (--start-time, --duration), not both");
  // Without a clip *split stays as the caller set it.
  if (video == nullptr) return range;  // the options that choose frames of a clip were refused
  if (byFrame) {
    range.start = std::max(o.start, 0);
    if (range.start >= spanCount)
      throw CliError("--start " + std::to_string(range.start) + " is past the last frame of " + video->path + " (" +
                     std::to_string(spanCount) + " frames)");
    const int32_t left = spanCount - range.start;
    // The clip is rendered to its end, and the count it did not reach said.
    if (o.pipe.frames > left)
      notices->push_back("--frames " + std::to_string(o.pipe.frames) + " goes past the end of " + video->path +
                         ": rendering its " + Plural(static_cast<size_t>(left), "frame", "frames") + " from " +
                         std::to_string(range.start));
    // The count is cut to what is left; 0 means not given and takes everything up to the end.
    range.count = o.pipe.frames > 0 ? std::min(o.pipe.frames, left) : left;
  } else if (byTime) {
    range.start = FrameAtTime(*video, std::max(o.startTime, 0.0));
    if (range.start >= spanCount)
      throw CliError("--start-time is past the end of " + video->path);
    // The end is exclusive: at 25 frames a second, a start of 1 s and a duration of 2 s give
    // frames 25 to 74, so 50 frames.
    const int32_t end = o.duration > 0 ? FrameAtTime(*video, std::max(o.startTime, 0.0) + o.duration) : spanCount;
    // A duration that falls between two frames still renders one: at 25 frames a second, 0.05 s
    // for 0.02 s starts and ends at frame 2, and the count of 0 becomes 1.
    range.count = std::max(end - range.start, 1);
  }
  *split = range;
  if (!o.part.empty()) {
    int32_t k = 0, n = 0;
    ParsePart(o.part, "--part", false, &k, &n);
    // With no more parts than frames, the division below leaves no part empty.
    if (n > range.count)
      throw CliError("--part " + o.part + ": the range has only " + std::to_string(range.count) + " frames");
    // Both bounds round down by the same formula, so a part ends where the next starts, with no
    // gap or overlap: 10 frames in 3 parts are [0,3), [3,6) and [6,10). The product is taken in 64
    // bits because count * k can exceed int32_t.
    const int64_t first = range.start + static_cast<int64_t>(range.count) * (k - 1) / n;
    const int64_t last = range.start + static_cast<int64_t>(range.count) * k / n;
    range = {static_cast<int32_t>(first), static_cast<int32_t>(last - first)};
  }
  return range;
}

// "auto" follows the clip, and raw frames or pictures, having no VideoInfo, then render as whole
// frames. An explicit order wins over the clip's; without one, only a clip marked "bb" starts with
// the bottom field.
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

// The two inputs of a two-source effect meet frame by frame: the same size,
// the same rate, and the second at least as long (a still stands for every frame).
void CheckInputsMeet(const InputDescription& first, const InputDescription& second) {
  if (second.width != first.width || second.height != first.height)
    throw CliError("the inputs differ in size: " + first.shownName() + " is " + std::to_string(first.width) + "x" +
                   std::to_string(first.height) + ", " + second.shownName() + " is " + std::to_string(second.width) +
                   "x" + std::to_string(second.height));
  int64_t num1 = 25, den1 = 1, num2 = 25, den2 = 1;
  ParseRational(first.frameRate, &num1, &den1);
  ParseRational(second.frameRate, &num2, &den2);
  // Cross-multiplying compares the rates exactly, without division: 30000/1001 against 30/1 is
  // 30000 against 30030 and differs, while 25/1 and 50/2 both give 50. A still has no rate to
  // match.
  if (!first.still() && !second.still() && num1 * den2 != num2 * den1)
    throw CliError("the inputs differ in frame rate: " + first.shownName() + " has " + first.frameRate +
                   " frames a second, " + second.shownName() + " " + second.frameRate +
                   "; their frames would not meet at the same times" +
                   (first.pipe() || second.pipe() ? " (--rate sets that of raw frames)" : ""));
  if (!second.still() && second.frameCount < first.frameCount)
    throw CliError(second.shownName() + " has " + std::to_string(second.frameCount) + " frames, fewer than the " +
                   std::to_string(first.frameCount) + " of " + first.shownName());
}

// The arguments that make a worker render what this run renders, with
// the facts of the inputs this run has read.
std::vector<std::string> WorkerArguments(const RenderOptions& o, const ModuleFacts& module, const FrameRange& range,
                                         const FieldChoice& fields, const std::vector<InputDescription>& inputs) {
  // The range is passed as plain frame numbers, already resolved from --start-time, --duration or
  // --part, so those options must not be passed as well: ChooseRange refuses frames mixed with
  // seconds, and --part would divide the range again. "-j 1" keeps a worker from starting workers
  // of its own. The list holds no --worker share, so it is the same for each of them.
  std::vector<std::string> args = {"render", module.path + ":" + std::to_string(module.effectIndex), "-o", "-", "-q",
                                   "-j", "1", "--start", std::to_string(range.start), "--frames",
                                   std::to_string(range.count)};
  if (!o.pluginDir.empty()) args.insert(args.end(), {"--plugins", o.pluginDir});
  if (!o.pipe.rate.empty()) args.insert(args.end(), {"--rate", o.pipe.rate});
  if (o.pipe.width > 0)
    args.insert(args.end(), {"--size", std::to_string(o.pipe.width) + "x" + std::to_string(o.pipe.height)});
  if (!o.maxSize.empty()) args.insert(args.end(), {"--max-size", o.maxSize});
  for (const std::string& input : o.inputs) args.insert(args.end(), {"-i", input});
  for (const std::string& setting : o.settings) args.insert(args.end(), {"--set", setting});
  // One word for each input, in the order of the -i options above.
  for (const InputDescription& input : inputs) args.insert(args.end(), {"--input-facts", FactsWord(input)});
  // The settled choice goes out instead of "auto". The order is added only with fields on, as
  // ChooseFields refuses it otherwise.
  args.insert(args.end(), {"--fields", fields.on ? "on" : "off"});
  if (fields.on) args.insert(args.end(), {"--field-order", fields.bottomFirst ? "bottom" : "top"});
  return args;
}

// What the encoder is told: the frames' times from 0 (the clip's own, or one
// tick a frame at the input's rate) and where in the clip the output starts.
OutputPlan PlanOutput(const RenderOptions& o, const InputDescription& first, const OutputDescription& output,
                      const FrameRange& range, const FieldChoice& fields, int32_t frames) {
  const VideoInfo* video = first.video;
  OutputPlan plan;
  plan.width = first.width;
  plan.height = first.height;
  plan.codec = o.codec;
  // A piece of --part is video only: join takes the audio and subtitles of
  // all pieces in one pass from the clip, so that no seam shows in them.
  plan.keepOtherStreams = !o.noAudio && o.part.empty();
  plan.sequence = output.sequence();
  plan.input = video;
  if (fields.on) plan.fieldOrder = fields.bottomFirst ? "bb" : "tt";
  if (video != nullptr && !video->framePts.empty()) {  // a worker's raw frames have no times
    const double unit = TimeBaseSeconds(video->timeBase);
    plan.timeBase = video->timeBase;
    // Times are rebased so that the range's first frame is at 0: pts 1000, 1040, 1080 become 0,
    // 40, 80. The spacing is kept as it is, so a clip with uneven frame times stays uneven.
    for (int32_t k = 0; k < range.count; ++k)
      plan.framePts.push_back(video->framePts[range.start + k] - video->framePts[range.start]);
    // Audio and subtitles are cut from where the range's first frame is shown.
    plan.inputStart = std::max(video->framePts[range.start] * unit - video->fileStart, 0.0);
    // The output starts when the clip does, a range too (the range's first
    // frame is where the clip's would be).
    plan.outputStart = std::max(video->fileStart, 0.0);
    // The length runs to the start of the first frame after the range, so the last frame's own
    // time is included: frames 50 to 74 at a tick of 1/25 give 1 s. A range that reaches the
    // clip's end sets no limit.
    if (range.start + range.count < video->frameCount)
      plan.inputDuration = (video->framePts[range.start + range.count] - video->framePts[range.start]) * unit;
  } else {
    // "30000/1001" frames a second -> a tick of "1001/30000".
    const std::string& rate = first.frameRate;
    const size_t slash = rate.find('/');
    // A rate without a slash is a whole number: "25" gives a tick of "1/25".
    plan.timeBase = slash == std::string::npos ? "1/" + rate : rate.substr(slash + 1) + "/" + rate.substr(0, slash);
    // An open-ended render passes 0 frames here, so its list of times stays empty.
    for (int32_t k = 0; k < frames; ++k) plan.framePts.push_back(k);
  }
  return plan;
}

// The frames [range.start, range.start + range.count) of `video` as a piece of `split`.
PieceRecord RecordOfPiece(const RenderOptions& o, const VideoInfo& video, const FrameRange& split, const FrameRange& range) {
  // Needs at least one entry in framePts and a range inside it; PlanRender checks for an empty
  // list before calling.
  PieceRecord r;
  std::error_code ec;
  // The error_code form does not throw; on failure the path is recorded as it was given.
  // Normalising is done on the text alone, so symbolic links are not resolved.
  const std::filesystem::path absolute = std::filesystem::absolute(video.path, ec);
  r.source = ec ? video.path : absolute.lexically_normal().string();
  r.sourceBytes = video.fileBytes;
  r.sourceFrames = video.frameCount;
  if (!o.part.empty()) ParsePart(o.part, "--part", false, &r.part, &r.parts);
  // The split is the whole range that was divided, start and end are this piece's share of it:
  // part 2/4 of frames 100 to 199 records a split of 100 to 200 and a piece of 125 to 150, ends
  // exclusive.
  r.splitStart = split.start;
  r.splitEnd = split.start + split.count;
  r.start = range.start;
  r.end = range.start + range.count;
  r.timeBase = video.timeBase;
  r.otherStreams = !o.noAudio;
  const std::vector<int64_t>& pts = video.framePts;
  r.startPts = pts[r.start];
  // The piece ends at the pts of the frame after it, which is the startPts of the next piece, so
  // neighbours can be matched exactly.
  if (r.end < static_cast<int32_t>(pts.size())) {
    r.endPts = pts[r.end];
  } else {
    // The last frame lasts as long as the one before it, or one frame at the clip's rate.
    int64_t rateNum = 25, rateDen = 1, tbNum = 1, tbDen = 25;
    ParseRational(video.frameRate, &rateNum, &rateDen);
    ParseRational(video.timeBase, &tbNum, &tbDen);
    // Ticks in one frame: 25/1 frames a second with a tick of 1/12800 gives 12800 / 25 = 512. The
    // division rounds down and can reach 0 for a coarse tick, so the next line keeps at least 1.
    // Used only when the clip has a single frame.
    const int64_t ticks = rateNum > 0 && tbNum > 0 ? (rateDen * tbDen) / (rateNum * tbNum) : 1;
    r.endPts = pts.back() + (pts.size() > 1 ? pts.back() - pts[pts.size() - 2] : std::max<int64_t>(ticks, 1));
  }
  return r;
}

}  // namespace

// Describes the inputs and the output from the options and hands them to the full check.
void CheckOptionsApply(const RenderOptions& o) { CheckOptionsApply(o, DescribeInputs(o.inputs), DescribeOutput(o.output)); }

// The checks run in order and the first that fails throws, so only one reason is reported. Most
// ask about the first input; --size, --rate and --max-size look at all inputs, since either of two
// may be the raw or rated one.
void CheckOptionsApply(const RenderOptions& o, const std::vector<InputDescription>& inputs,
                       const OutputDescription& output) {
  // No inputs is left for CheckRequest to refuse, which knows how many the effect takes; it also
  // guards inputs[0] below.
  if (inputs.empty()) return;
  const InputDescription& first = inputs[0];
  const std::string& in = first.name;
  const bool clip = first.probed();
  const bool anyPipe = std::any_of(inputs.begin(), inputs.end(), [](const InputDescription& i) { return i.pipe(); });
  auto refuse = [](const std::string& option, const std::string& what, const std::string& why) {
    throw CliError(option + " " + what + "; " + why);
  };
  if (o.pipe.width > 0 && !anyPipe)
    refuse("--size", "gives the size of raw frames on standard input (-i -)", in + " has a size of its own");
  if (o.pipe.frames > 0 && first.still())
    refuse("--frames", "counts frames of a video or of raw frames on standard input",
           WhatInputIs(first) + " (--frame I/N places it in a span)");
  const bool anyRated = std::any_of(inputs.begin(), inputs.end(), [](const InputDescription& i) { return i.rated(); });
  if (!o.pipe.rate.empty() && !anyRated)
    refuse("--rate", "sets the frame rate of raw frames on standard input or of a picture sequence",
           first.kind == InputKind::kClip ? in + " has a rate of its own" : WhatInputIs(first));
  // These share one rule, as each needs an input whose frames can be chosen. The start options are
  // tested with >= 0 because 0 is a valid start and -1 means not given.
  const std::pair<bool, const char*> ranges[] = {
      {o.start >= 0, "--start"}, {o.startTime >= 0, "--start-time"}, {o.duration > 0, "--duration"}, {!o.part.empty(), "--part"}};
  for (const auto& [given, option] : ranges)
    if (given && !clip)
      refuse(option, "chooses frames of a video or picture sequence",
             WhatInputIs(first) + (first.pipe() ? " (--frames gives their span)" : ""));
  if (o.jobs > 0 && !clip) refuse("-j", "starts worker processes for a video", WhatInputIs(first) + ", rendered in one process");
  if (o.noAudio && first.kind != InputKind::kClip)
    refuse("--no-audio", "leaves a clip's audio and subtitles out of a video output", WhatInputIs(first) + ", without any");
  if (o.noAudio && (!output.encoded() || output.sequence()))
    refuse("--no-audio", "leaves a clip's audio and subtitles out of a video output",
           output.pipe() ? "standard output carries raw frames" : output.name + " holds pictures only");
  if (!o.codec.empty() && !output.encoded())
    refuse("--codec", "picks ffmpeg's encoder for a video output",
           output.pipe() ? "standard output carries raw frames" : output.name + " is a picture vfx writes itself");
  // Refused only if every input is raw; with one file among them the limit still has something to
  // act on.
  if (!o.maxSize.empty() && std::all_of(inputs.begin(), inputs.end(), [](const InputDescription& i) { return i.pipe(); }))
    refuse("--max-size", "limits the pictures read from files", "raw frames on standard input have the size --size gives");
}

std::vector<Setting> CheckRequest(const RenderOptions& o, const ModuleFacts& module,
                                  const std::vector<InputDescription>& inputs) {
  std::vector<Setting> settings = ParseSettings(o.settings, module.params);
  // A module's count is brought to one or two: 0 counts as one, 3 as two.
  const size_t sourceCount = module.sourceCount >= 2 ? 2 : 1;
  if (inputs.size() != sourceCount)
    throw CliError(Quoted(module.effectName) + " takes " +
                   (sourceCount == 2 ? std::string("two inputs: -i FIRST -i SECOND") : std::string("one input")) +
                   ", got " + std::to_string(inputs.size()));
  if (sourceCount == 2 && inputs[0].pipe() && inputs[1].pipe()) throw CliError("only one input can be standard input");
  // Parsed for the refusal alone and the values dropped, as is the colour below; PlanRender parses
  // both again to keep them.
  int32_t workerIndex = 0, workerCount = 1;
  if (!o.worker.empty()) ParsePart(o.worker, "--worker", true, &workerIndex, &workerCount);
  if (!o.background.empty()) ParseColour(o.background);
  return settings;
}

// CheckOptionsApply and CheckRequest come first: the second guarantees one or two inputs, which
// inputs[0] and the two-input check rely on. The same inputs and options give the same plan, so
// the notices and refusals do not depend on the rendering.
RenderPlan PlanRender(const RenderOptions& o, const ModuleFacts& module, const std::vector<InputDescription>& inputs,
                      const OutputDescription& output, int32_t cores) {
  CheckOptionsApply(o, inputs, output);
  RenderPlan plan;
  plan.settings = CheckRequest(o, module, inputs);
  plan.inputs = inputs;
  plan.output = output;
  plan.quiet = o.quiet;
  if (!o.worker.empty()) ParsePart(o.worker, "--worker", true, &plan.workerIndex, &plan.workerCount);
  plan.fed = !o.worker.empty();
  // JPEG has no alpha: its pictures are always flattened, onto black unless told.
  plan.flatten = !o.background.empty() || output.withoutAlpha();
  if (!o.background.empty()) plan.background = ParseColour(o.background);

  const InputDescription& first = plan.inputs[0];
  // A clip's length bounds the range.
  const VideoInfo* video = first.video;
  // A reference into the plan, so what is chosen below is stored there directly.
  FrameRange& range = plan.range;
  FrameRange split;
  if (video != nullptr && !o.frame.empty()) {
    // One frame of the clip, at its own place in the clip.
    int32_t index = -1;
    // For a clip --frame is a bare number, so a text like "3/10" fails the end test here; the I/N
    // form belongs to pictures and raw frames below.
    auto [end, ec] = std::from_chars(o.frame.data(), o.frame.data() + o.frame.size(), index);
    if (ec != std::errc() || end != o.frame.data() + o.frame.size() || index < 0 || index >= video->frameCount)
      throw CliError("--frame of a video expects a frame number from 0 to " + std::to_string(video->frameCount - 1) +
                     ", got \"" + o.frame + "\"");
    if (o.start >= 0 || o.startTime >= 0 || o.pipe.frames > 0 || o.duration > 0 || !o.part.empty())
      throw CliError("--frame picks one frame; it takes no other range");
    range = {index, 1};
    // The single frame is also the whole split, so a record made from it describes a range of one.
    split = range;
  } else {
    if (!o.frame.empty()) ParseFrameInSpan(o.frame, &plan.spanIndex, &plan.spanCount);
    // Without a clip this gives an empty range at 0, and the number of frames comes from the
    // input's description further down.
    range = ChooseRange(o, video, video != nullptr ? video->frameCount : 0, &plan.notices, &split);
    // A picture out of a clip at --start-time: the frame there.
    if (video != nullptr && output.picture() && o.startTime >= 0 && o.duration <= 0) range.count = 1;
  }
  plan.fields = ChooseFields(o, video);
  for (const std::string& notice : LossNotices(plan.inputs, output)) plan.notices.push_back(notice);
  // An effect that reads the field order its own way: said when it shows.
  const EffectDescriptor* effect = EffectOfModule(module.path);
  // A setting is animated when some keyframe's value differs from its first; several keyframes
  // with equal values count as constant.
  const bool animated = std::any_of(plan.settings.begin(), plan.settings.end(), [](const Setting& setting) {
    return std::any_of(setting.points.begin(), setting.points.end(),
                       [&](const Keyframe& k) { return k.value != setting.points.front().value; });
  });
  if (plan.fields.on && animated && effect != nullptr && effect->words != nullptr && effect->words->fieldOrder != nullptr)
    plan.notices.push_back(effect->words->fieldOrder);
  plan.selection = {range.start, video != nullptr ? range.count : 0};

  if (plan.inputs.size() == 2) CheckInputsMeet(first, plan.inputs[1]);
  // A clip's --frame is not a single frame in this sense: it is a range of one that keeps its
  // index in the clip.
  plan.singleFrame = !o.frame.empty() && video == nullptr;
  // The span is the whole input, not the chosen range, so a frame gets the same index and count
  // whether it is rendered alone, in a part or with the full clip.
  if (!plan.singleFrame) plan.spanCount = first.frameCount;
  // Raw frames without --frames: the span's length is unknown, so every
  // frame is rendered as the one frame of a span (constant settings only).
  plan.openEnded = !plan.singleFrame && first.frameCount == 0;
  // Each frame would be rendered at the same place in a span of one, so a changing value could
  // never move; it is refused instead of being held at one value.
  if (plan.openEnded) {
    for (const Setting& setting : plan.settings)
      for (const Keyframe& k : setting.points)
        if (k.value != setting.points.front().value)
          throw CliError("keyframes of " + Quoted(std::string(WithoutTrailingBlanks(setting.name))) +
                         " need the span's length: give --frames N for raw frames");
    plan.spanCount = 1;
  }
  // The order of the cases matters: a single frame is settled before the input's own count is
  // looked at, and 0 stands for a length not known.
  plan.frames = plan.singleFrame ? 1 : video != nullptr ? range.count : plan.openEnded ? 0 : first.frameCount;

  plan.sink = PlanOutput(o, first, output, range, plan.fields, plan.frames);
  // A video of a clip's range says what it is, for join to check and to place.
  if (video != nullptr && output.kind == OutputKind::kVideo && o.worker.empty() && !video->framePts.empty())
    plan.sink.pieceRecord = PieceRecordText(RecordOfPiece(o, *video, split, range));
  // An open-ended render has 0 frames and is refused for a picture too.
  if (output.picture() && plan.frames != 1)
    throw CliError(output.name + " holds one picture but the render has " + std::to_string(plan.frames) +
                   " frames; write a video, a picture sequence (out_%04d.png) or raw frames (-o -), "
                   "or pick one frame with --frame I");
  // No more workers than frames, so that none is left without work: 8 cores and a range of 3 give
  // 3. An open-ended render gives 0, which starts none.
  const int32_t jobs = std::min(o.jobs > 0 ? o.jobs : std::max(cores, 1), plan.frames);
  if (o.worker.empty() && video != nullptr && jobs > 1) {
    plan.jobs = jobs;
    plan.workerArguments = WorkerArguments(o, module, range, plan.fields, plan.inputs);
  }
  return plan;
}

// The share rounded up: 10 frames over 4 workers give 3, 3, 2 and 2, which add up to 10. As
// workerIndex is below workerCount, the numerator cannot turn negative, and a worker beyond the
// last frame gets 0.
int32_t RenderPlan::OwnFrames() const {
  return openEnded ? INT32_MAX : (frames - workerIndex + workerCount - 1) / workerCount;
}

// Workers take frames in turn, not in blocks: with a range starting at 100, worker 1 of 4 renders
// 101, 105, 109. With the default share of 0 of 1 this is range.start + k.
int32_t RenderPlan::FrameIndex(int32_t k) const {
  if (singleFrame) return spanIndex;
  if (openEnded) return 0;
  return range.start + workerIndex + k * workerCount;
}

double TimeBaseSeconds(const std::string& timeBase) {
  int64_t num = 1, den = 25;
  ParseRational(timeBase, &num, &den);
  // A zero denominator gives 0.04, the length of a 1/25 tick, instead of dividing by it.
  return den != 0 ? static_cast<double>(num) / static_cast<double>(den) : 0.04;
}

void ParseFrameInSpan(const std::string& text, int32_t* frameIndex, int32_t* frameCount) {
  const char* end = text.data() + text.size();
  int32_t index = 0, count = 0;
  auto [slash, e1] = std::from_chars(text.data(), end, index);
  bool ok = e1 == std::errc() && slash != end && *slash == '/';
  if (ok) {
    auto [rest, e2] = std::from_chars(slash + 1, end, count);
    // Unlike the K/N of --worker, the index may equal the count, so "10/10" passes and "11/10"
    // does not. The outputs are written only once the text has passed.
    ok = e2 == std::errc() && rest == end && count >= 1 && index >= 0 && index <= count;
  }
  if (!ok) throw CliError("--frame expects I/N with N at least 1 and I from 0 to N, got \"" + text + "\"");
  *frameIndex = index;
  *frameCount = count;
}

}  // namespace vfxcli
