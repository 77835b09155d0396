// The render plan: options × input kinds × outputs, decided without ffmpeg,
// a module or a file. The inputs' facts are given as ReadInputFacts would
// read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <functional>
#include <optional>

#include "host/cli/cli_error.h"
#include "host/cli/render_plan.h"

using namespace vfxcli;

namespace {

// Hands PlanRender made-up input facts and checks the plan it returns or the exact text of its
// refusal. Clip, Still and Pipe describe a video, a picture and raw frames on standard input, and
// Module describes an effect. A test lists Cases and passes them to Plan, which fills in the
// options, calls PlanRender, compares the error and then runs the row's own check on the plan.
// Descriptions of clips point into this shared queue, which is only added to, so they stay valid
// while the tests run.
std::deque<VideoInfo> probed;  // what the descriptions' probe results point to

// A clip of `frames` frames at 25 a second, one tick of 1/25 each from pts 100.
InputDescription Clip(const std::string& name, int32_t frames, const std::string& fieldOrder = "",
               const std::string& rate = "25/1") {
  VideoInfo info;
  info.path = name;
  info.width = 8;
  info.height = 6;
  info.frameCount = frames;
  info.frameRate = rate;
  info.timeBase = "1/25";
  info.fieldOrder = fieldOrder;
  // Starting at 100 instead of 0 keeps pts and frame numbers apart, so code that mixes them up
  // fails. Frame 3 has pts 103, which is 103/25 = 4.12 s.
  for (int32_t k = 0; k < frames; ++k) info.framePts.push_back(100 + k);
  info.fileStart = 2.0;  // pts 100 shows 2 s into the file
  // A deque's push_back leaves existing elements where they are, so pointers handed out for
  // earlier clips still hold. A vector could move them as it grows.
  probed.push_back(info);
  InputDescription description = DescribeInput(name);
  description.factsRead = true;
  // Points at the stored copy, since the local `info` ends with this function.
  description.video = &probed.back();
  description.width = info.width;
  description.height = info.height;
  description.frameCount = frames;
  description.frameRate = rate;
  return description;
}

// One frame and neither a probe result nor a frame rate: that is how a picture differs from a clip
// here.
InputDescription Still(const std::string& name, int32_t width = 8, int32_t height = 6) {
  InputDescription description = DescribeInput(name);
  description.factsRead = true;
  description.width = width;
  description.height = height;
  description.frameCount = 1;
  return description;
}

// The name "-" stands for standard input. A frame count of 0 means the length is not known, which
// the open-ended rows rely on.
InputDescription Pipe(int32_t frames, const std::string& rate = "25") {
  InputDescription description = DescribeInput("-");
  description.factsRead = true;
  description.width = 8;
  description.height = 6;
  description.frameCount = frames;
  description.frameRate = rate;
  return description;
}

// The source count is passed in so that a row's effect can match its inputs. Brightness runs from
// -100 to 100, the range the last row of OutputsAndWorkers exceeds with 300.
ModuleFacts Module(int32_t sourceCount) {
  return {"plugins/probe.vfx", 1, "Probe", sourceCount,
          {{"Brightness", -100, 100, 0, 0, 0}, {"Blur Factor", 0, 100, 5, 5, PF_FLOAT}}};
}

// One row of a test. It expects either an error, with no check, or a plan, with an empty error; a
// null `options` leaves the defaults.
struct Case {
  const char* what;
  std::vector<InputDescription> inputs;
  std::string output;
  std::function<void(RenderOptions&)> options;
  std::string error;                              // empty: the plan is made
  std::function<void(const RenderPlan&)> check;  // of the plan made
};

// Plans one row and compares the outcome. The module takes as many sources as the row has inputs,
// so no row is refused for their number; a mismatch is tested separately. With the default of one
// core the number of workers plays no part.
void Plan(const Case& c, int32_t cores = 1) {
  RenderOptions o;
  for (const InputDescription& input : c.inputs) o.inputs.push_back(input.name);
  o.output = c.output;
  if (c.options) c.options(o);
  // Stays empty when PlanRender throws, so the check below does not run on a plan that was not
  // made.
  std::optional<RenderPlan> plan;
  std::string error;
  try {
    plan = PlanRender(o, Module(static_cast<int32_t>(c.inputs.size())), c.inputs, DescribeOutput(c.output), cores);
  } catch (const CliError& e) {
    error = e.what();
  }
  // Covers both directions: an unexpected refusal shows its text against an empty string, and an
  // expected one that did not come shows as empty.
  EXPECT_EQ(error, c.error) << c.what;
  if (plan && c.check) {
    // The checks are lambdas that do not know their row, so the trace adds its name to their
    // failures.
    SCOPED_TRACE(c.what);
    c.check(*plan);
  }
}

}  // namespace

TEST(RenderPlan, RangesOfAClip) {
  const Case cases[] = {
      {"the whole clip", {Clip("in.mp4", 10)}, "out.mp4", nullptr, "",
       [](const RenderPlan& p) {
         EXPECT_EQ(p.range.start, 0);
         EXPECT_EQ(p.frames, 10);
         // spanCount is the length the effect's timing is measured against and `frames` the number
         // rendered. They agree here because the whole clip is rendered.
         EXPECT_EQ(p.spanCount, 10);
         EXPECT_EQ(p.FrameIndex(3), 3);
       }},
      {"--start and --frames", {Clip("in.mp4", 10)}, "out.mp4", [](RenderOptions& o) { o.start = 2, o.pipe.frames = 3; }, "",
       [](const RenderPlan& p) {
         EXPECT_EQ(p.range.start, 2);
         EXPECT_EQ(p.range.count, 3);
         // Without --part the selection and the range are the same frames.
         EXPECT_EQ(p.selection.start, 2);
         EXPECT_EQ(p.selection.count, 3);
         EXPECT_EQ(p.FrameIndex(0), 2);  // frame times stay the whole clip's
         EXPECT_EQ(p.spanCount, 10);
         EXPECT_TRUE(p.notices.empty());
       }},
      {"--frames past the end is said, not refused", {Clip("in.mp4", 10)}, "out.mp4",
       [](RenderOptions& o) { o.start = 8, o.pipe.frames = 5; }, "",
       [](const RenderPlan& p) {
         // Frames 8 to 12 were asked for and the clip ends at 9, so 2 are left and a notice says
         // so.
         EXPECT_EQ(p.frames, 2);
         ASSERT_EQ(p.notices.size(), 1u);
         EXPECT_EQ(p.notices[0], "--frames 5 goes past the end of in.mp4: rendering its 2 frames from 8");
       }},
      {"--start past the end", {Clip("in.mp4", 10)}, "out.mp4", [](RenderOptions& o) { o.start = 10; },
       "--start 10 is past the last frame of in.mp4 (10 frames)", nullptr},
      {"--start-time and --duration in the clip's own times", {Clip("in.mp4", 10)}, "out.mp4",
       [](RenderOptions& o) { o.startTime = 0.1, o.duration = 0.2; }, "",
       [](const RenderPlan& p) {
         EXPECT_EQ(p.range.start, 3);  // the first frame at or after 0.1 s: 0.12 s
         // The range covers 0.1 s up to 0.3 s. Frames 3 to 7 show at 0.12 to 0.28 s and frame 8 at
         // 0.32 s is outside, which leaves 5.
         EXPECT_EQ(p.range.count, 5);
         // Output times start at 0: the first frame's pts, 103, is taken off the others.
         EXPECT_EQ(p.sink.framePts, (std::vector<int64_t>{0, 1, 2, 3, 4}));
         // Frame 3 is at 4.12 s by its pts and the file starts at 2.0 s, so the position in the
         // file is 2.12 s.
         EXPECT_DOUBLE_EQ(p.sink.inputStart, 103 * 0.04 - 2.0);
         EXPECT_DOUBLE_EQ(p.sink.inputDuration, 5 * 0.04);
       }},
      {"frames and seconds at once", {Clip("in.mp4", 10)}, "out.mp4", [](RenderOptions& o) { o.start = 1, o.duration = 1; },
       "give the range in frames (--start, --frames) or in seconds (--start-time, --duration), not both", nullptr},
      {"--part K/N of the range", {Clip("in.mp4", 10)}, "out.mp4", [](RenderOptions& o) { o.part = "2/3"; }, "",
       [](const RenderPlan& p) {
         // Ten frames in three parts are cut at 10*1/3 = 3 and 10*2/3 = 6, so the second part is
         // frames 3, 4 and 5.
         EXPECT_EQ(p.range.start, 3);
         EXPECT_EQ(p.range.count, 3);
       }},
      {"more parts than frames", {Clip("in.mp4", 2)}, "out.mp4", [](RenderOptions& o) { o.part = "1/3"; },
       "--part 1/3: the range has only 2 frames", nullptr},
      {"--frame I of a clip: that frame in its place", {Clip("in.mp4", 10)}, "out.png", [](RenderOptions& o) { o.frame = "4"; },
       "",
       [](const RenderPlan& p) {
         EXPECT_EQ(p.range.start, 4);
         EXPECT_EQ(p.frames, 1);
         // The frame keeps its place in its own clip, 4 of 10. singleFrame is for a picture placed
         // in a span by I/N, as in the next test.
         EXPECT_FALSE(p.singleFrame);
         EXPECT_EQ(p.FrameIndex(0), 4);
         EXPECT_EQ(p.spanCount, 10);
       }},
      {"--frame of a clip out of range", {Clip("in.mp4", 10)}, "out.png", [](RenderOptions& o) { o.frame = "10"; },
       "--frame of a video expects a frame number from 0 to 9, got \"10\"", nullptr},
      {"--frame with another range", {Clip("in.mp4", 10)}, "out.png", [](RenderOptions& o) { o.frame = "1", o.start = 1; },
       "--frame picks one frame; it takes no other range", nullptr},
      {"a picture at --start-time: the frame there", {Clip("in.mp4", 10)}, "out.png",
       [](RenderOptions& o) { o.startTime = 0.2; }, "",
       [](const RenderPlan& p) {
         // Frame 5 shows at exactly 5 * 0.04 = 0.2 s, and a frame at the given time counts. No
         // duration is given, yet one frame is planned because the output is one picture.
         EXPECT_EQ(p.range.start, 5);
         EXPECT_EQ(p.frames, 1);
       }},
      {"a whole clip into one picture", {Clip("in.mp4", 10)}, "out.png", nullptr,
       "out.png holds one picture but the render has 10 frames; write a video, a picture sequence (out_%04d.png) or "
       "raw frames (-o -), or pick one frame with --frame I",
       nullptr},
  };
  for (const Case& c : cases) Plan(c);
}

TEST(RenderPlan, SpansOfPicturesAndPipes) {
  const Case cases[] = {
      {"a picture is frame 0 of a 1-frame span", {Still("in.png")}, "out.png", nullptr, "",
       [](const RenderPlan& p) {
         // With a span of one frame, a picture needs no --frame to be planned.
         EXPECT_EQ(p.frames, 1);
         EXPECT_EQ(p.FrameIndex(0), 0);
         EXPECT_EQ(p.spanCount, 1);
       }},
      {"--frame I/N places a picture in a span", {Still("in.png")}, "out.png", [](RenderOptions& o) { o.frame = "3/8"; }, "",
       [](const RenderPlan& p) {
         // 3/8 renders one picture as frame 3 of 8, counted from 0, so a keyframed setting gets
         // its value at that point of the span.
         EXPECT_TRUE(p.singleFrame);
         EXPECT_EQ(p.FrameIndex(0), 3);
         EXPECT_EQ(p.spanCount, 8);
       }},
      {"raw frames with --frames: a span of that length", {Pipe(5, "30000/1001")}, "-", nullptr, "",
       [](const RenderPlan& p) {
         EXPECT_EQ(p.frames, 5);
         EXPECT_EQ(p.spanCount, 5);
         // The time base is the rate turned over, 30000/1001 into 1001/30000, so a frame lasts one
         // tick and the pts below simply count up.
         EXPECT_EQ(p.sink.timeBase, "1001/30000");
         EXPECT_EQ(p.sink.framePts, (std::vector<int64_t>{0, 1, 2, 3, 4}));
       }},
      {"raw frames of unknown length: each its own span", {Pipe(0)}, "-", [](RenderOptions& o) { o.settings = {"Brightness=7"}; },
       "",
       [](const RenderPlan& p) {
         EXPECT_TRUE(p.openEnded);
         // With no length known the number of frames to render has no bound, and the largest
         // int32_t stands for that.
         EXPECT_EQ(p.OwnFrames(), INT32_MAX);
         // The tenth frame is still frame 0 of a 1-frame span, because a place in the whole cannot
         // be known. A constant setting works that way; keyframes do not, and the next row refuses
         // them.
         EXPECT_EQ(p.FrameIndex(9), 0);
         EXPECT_EQ(p.spanCount, 1);
       }},
      {"keyframes need the span's length", {Pipe(0)}, "-", [](RenderOptions& o) { o.settings = {"Brightness=0:1,1000:9"}; },
       "keyframes of \"Brightness\" need the span's length: give --frames N for raw frames", nullptr},
      {"a range option on a picture", {Still("in.png")}, "out.png", [](RenderOptions& o) { o.start = 0; },
       "--start chooses frames of a video or picture sequence; in.png is one picture", nullptr},
      {"-j on raw frames", {Pipe(5)}, "-", [](RenderOptions& o) { o.jobs = 2; },
       "-j starts worker processes for a video; standard input carries raw frames, rendered in one process", nullptr},
      {"--codec for a picture", {Still("in.png")}, "out.tif", [](RenderOptions& o) { o.codec = "libx264"; },
       "--codec picks ffmpeg's encoder for a video output; out.tif is a picture vfx writes itself", nullptr},
      {"--no-audio into a sequence", {Clip("in.mp4", 3)}, "out_%03d.png", [](RenderOptions& o) { o.noAudio = true; },
       "--no-audio leaves a clip's audio and subtitles out of a video output; out_%03d.png holds pictures only", nullptr},
  };
  for (const Case& c : cases) Plan(c);
}

TEST(RenderPlan, FieldsFollowTheClipUnlessTold) {
  const Case cases[] = {
      {"auto on progressive", {Clip("in.mp4", 4)}, "out.mp4", nullptr, "",
       [](const RenderPlan& p) {
         // An empty field order counts as progressive, so no option is needed to keep fields off.
         EXPECT_FALSE(p.fields.on);
         EXPECT_EQ(p.Flags(), 0u);
         EXPECT_EQ(p.sink.fieldOrder, "");
       }},
      {"auto on bottom field first", {Clip("in.mp4", 4, "bb")}, "out.mp4", nullptr, "",
       [](const RenderPlan& p) {
         // RF_FIELDS turns field rendering on and RF_FIELD_ORDER is added for bottom field first.
         // Top first, as in the "tt" and --field-order top rows, has RF_FIELDS alone or nothing.
         EXPECT_EQ(p.Flags(), RF_FIELDS | RF_FIELD_ORDER);
         // The output is told the same order the effect renders in.
         EXPECT_EQ(p.sink.fieldOrder, "bb");
       }},
      {"off on interlaced", {Clip("in.mp4", 4, "tt")}, "out.mp4", [](RenderOptions& o) { o.fields = "off"; }, "",
       [](const RenderPlan& p) { EXPECT_EQ(p.Flags(), 0u); }},
      {"a bare --fields on a picture, top first", {Still("in.png")}, "out.png", [](RenderOptions& o) { o.fields = ""; }, "",
       [](const RenderPlan& p) { EXPECT_EQ(p.Flags(), RF_FIELDS); }},
      {"--field-order overrides the clip's", {Clip("in.mp4", 4, "bb")}, "out.mp4", [](RenderOptions& o) { o.fieldOrder = "top"; },
       "", [](const RenderPlan& p) { EXPECT_EQ(p.Flags(), RF_FIELDS); }},
      {"--field-order without a field render", {Clip("in.mp4", 4, "tt")}, "out.mp4",
       [](RenderOptions& o) { o.fields = "off", o.fieldOrder = "bottom"; },
       "--field-order bottom orders the fields of a field render; add --fields instead of --fields off", nullptr},
  };
  for (const Case& c : cases) Plan(c);
}

TEST(RenderPlan, TwoInputsMeetFrameByFrame) {
  const Case cases[] = {
      {"a still stands for every frame", {Clip("a.mp4", 4), Still("b.png")}, "out.mp4", nullptr, "",
       [](const RenderPlan& p) { EXPECT_EQ(p.frames, 4); }},
      {"sizes differ", {Still("a.png"), Still("b.png", 6, 8)}, "out.png", nullptr,
       "the inputs differ in size: a.png is 8x6, b.png is 6x8", nullptr},
      {"rates differ", {Pipe(4, "30"), Clip("b.mp4", 4)}, "-", nullptr,
       "the inputs differ in frame rate: standard input has 30 frames a second, b.mp4 25/1; their frames would not "
       "meet at the same times (--rate sets that of raw frames)",
       nullptr},
      {"the second is shorter", {Clip("a.mp4", 4), Clip("b.mp4", 3)}, "out.mp4", nullptr,
       "b.mp4 has 3 frames, fewer than the 4 of a.mp4", nullptr},
      {"two pipes", {Pipe(4), Pipe(4)}, "-", nullptr, "only one input can be standard input", nullptr},
  };
  for (const Case& c : cases) Plan(c);
  // The effect decides how many inputs it takes, not the command line.
  RenderOptions o;
  // Called without Plan, which would give the module one source to match the single input and so
  // hide the refusal.
  o.inputs = {"a.png"};
  o.output = "out.png";
  try {
    PlanRender(o, Module(2), {Still("a.png")}, DescribeOutput("out.png"), 1);
    // Reached when PlanRender accepts the single input, which has to count as a failure.
    ADD_FAILURE() << "one input planned for a two-source effect";
  } catch (const CliError& e) {
    EXPECT_STREQ(e.what(), "\"Probe\" takes two inputs: -i FIRST -i SECOND, got 1");
  }
}

TEST(RenderPlan, OutputsAndWorkers) {
  const Case cases[] = {
      {"JPEG is flattened onto black", {Still("in.png")}, "out.jpg", nullptr, "",
       [](const RenderPlan& p) {
         // JPEG has no alpha, so the pixels are laid on a background even though no --background
         // was given; black is the default.
         EXPECT_TRUE(p.flatten);
         EXPECT_EQ(p.background, 0xff000000u);
       }},
      {"--background flattens any output", {Still("in.png")}, "out.png", [](RenderOptions& o) { o.background = "#102030"; }, "",
       [](const RenderPlan& p) {
         EXPECT_TRUE(p.flatten);
         // The colour's 102030 gets an alpha of ff in front, which makes the background opaque.
         EXPECT_EQ(p.background, 0xff102030u);
       }},
      {"PNG keeps alpha", {Still("in.png")}, "out.png", nullptr, "", [](const RenderPlan& p) { EXPECT_FALSE(p.flatten); }},
      {"a clip is shared among the cores", {Clip("in.mp4", 10)}, "out.mkv", [](RenderOptions& o) { o.start = 1; }, "",
       [](const RenderPlan& p) {
         // Nine frames are left after --start 1, more than the 4 cores this test plans with, so
         // the cores set the number of workers.
         EXPECT_EQ(p.jobs, 4);
         const std::vector<std::string>& a = p.workerArguments;
         // Checked first because a.begin() + 11 below must not go past the end.
         ASSERT_GE(a.size(), 11u);
         // A worker writes raw frames to standard output, quietly, with -j 1 so that it starts no
         // workers in turn. The range is spelled out in full: --start 1 of 10 frames becomes
         // --frames 9, though no --frames was given.
         EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 11),
                   (std::vector<std::string>{"render", "plugins/probe.vfx:1", "-o", "-", "-q", "-j", "1", "--start", "1",
                                             "--frames", "9"}));
         const auto facts = std::find(a.begin(), a.end(), "--input-facts");
         ASSERT_NE(facts, a.end());
         // The option must have a value after it before facts[1] is read.
         ASSERT_NE(facts + 1, a.end());
         EXPECT_EQ(facts[1], "8x6:10:25/1:");  // the clip as this run read it
       }},
      {"workers keep the --max-size this run allows", {Clip("in.mp4", 10)}, "out.mkv",
       [](RenderOptions& o) { o.maxSize = "20000x20000"; }, "",
       [](const RenderPlan& p) {
         // The limit has to travel with the workers, or they would apply their own to a clip this
         // run accepts.
         const std::vector<std::string>& a = p.workerArguments;
         const auto option = std::find(a.begin(), a.end(), "--max-size");
         ASSERT_NE(option, a.end());
         ASSERT_NE(option + 1, a.end());
         EXPECT_EQ(option[1], "20000x20000");
       }},
      {"no more workers than frames", {Clip("in.mp4", 3)}, "out.mkv", nullptr, "",
       [](const RenderPlan& p) { EXPECT_EQ(p.jobs, 3); }},
      {"a worker renders its share here", {Clip("in.mp4", 10)}, "-", [](RenderOptions& o) { o.worker = "1/3"; }, "",
       [](const RenderPlan& p) {
         // A worker renders in its own process, whatever the number of cores.
         EXPECT_EQ(p.jobs, 1);
         EXPECT_EQ(p.OwnFrames(), 3);  // frames 1, 4, 7
         // Shares are interleaved: worker K of N takes frames K, K+N, K+2N and so on, with K
         // counted from 0, unlike --part. The third frame of 1/3 is 1 + 2*3 = 7.
         EXPECT_EQ(p.FrameIndex(2), 7);
         EXPECT_TRUE(p.fed);
       }},
      {"--worker out of range", {Clip("in.mp4", 10)}, "-", [](RenderOptions& o) { o.worker = "3/3"; },
       "--worker expects K/N with N at least 1 and K from 0 to N-1, got \"3/3\"", nullptr},
      {"a sequence output holds pictures only", {Clip("in.mp4", 3)}, "out_%03d.png", nullptr, "",
       [](const RenderPlan& p) { EXPECT_TRUE(p.sink.sequence); }},
      {"a setting outside its range", {Still("in.png")}, "out.png", [](RenderOptions& o) { o.settings = {"Brightness=300"}; },
       "\"Brightness\" value 300 is outside its range -100 to 100", nullptr},
  };
  // Four cores, so that the rows can tell a limit set by the cores (4 workers for 9 frames) from
  // one set by the frames (3 workers for 3).
  for (const Case& c : cases) Plan(c, 4);
}
