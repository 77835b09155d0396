// Renders split over processes and machines: any -j writes the same file,
// and pieces of a range joined play as one render of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/cli/child_process.h"
#include "host/cli/cli_error.h"
#include "host/cli/files.h"
#include "host/cli/pieces.h"
#include "test_folder.h"
#include "vfx_path.h"

namespace {

namespace fs = std::filesystem;

// Runs the real vfx, ffmpeg and ffprobe programs as child processes and compares the files they
// write, next to checks of the join rules that start no process. The JoinChecks tests build facts
// with PartOf and hand them to CheckPieces, whose exception Refusal turns into text. The Pieces
// tests share a fixture that makes a small clip in the test's own folder, render it through RunVfx
// and RunProgram, and then compare either raw bytes or the Playback that Play reads out of a file.
// A render must have ended before its output is read, so RunProgram waits; the last test starts
// its child directly because it has to kill it midway.
struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome RunProgram(const std::vector<std::string>& argv) {
  // Files take the output instead of pipes, so the child cannot block on a full pipe while this
  // process sits in Wait without draining it.
  FILE* out = vfxcli::OpenTemporaryFile();
  FILE* err = vfxcli::OpenTemporaryFile();
  Outcome run;
  std::string error;
  // Start gives back nothing when the program cannot be started and puts the reason in `error`.
  // The status then stays -1, which matches neither the 0 nor the 2 the tests expect.
  if (auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::Inherited(), vfxcli::Stream::ToFile(out),
                                               vfxcli::Stream::ToFile(err), &error))
    run.status = child->Wait();
  else
    ADD_FAILURE() << argv[0] << ": " << error;
  // Read after Wait has returned, so the child has written all it will write. The two FILE handles
  // are opened and closed in this function.
  run.out = vfxcli::ReadWholeFile(out);
  run.err = vfxcli::ReadWholeFile(err);
  std::fclose(out);
  std::fclose(err);
  return run;
}

Outcome RunVfx(std::vector<std::string> args) {
  // The program's path becomes argv[0], so callers pass the subcommand and its options alone. The
  // vector is taken by value and the caller's stays as it was.
  args.insert(args.begin(), VfxPath());
  return RunProgram(args);
}

// ffmpeg or ffprobe's standard output; a failure of the test if it fails.
std::string Tool(const std::vector<std::string>& argv) {
  const Outcome run = RunProgram(argv);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns a string. After a failure the caller goes on with whatever was written;
  // if that is empty, the JSON parse in Play throws and ends the test.
  EXPECT_EQ(run.status, 0) << argv[0] << ": " << run.err;
  return run.out;
}

std::string Bytes(const fs::path& path) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
  // empty string, so a caller comparing two files must also check that there is something in them.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Three parts of frames 0 to 29 of one clip, at 25 frames a second.
vfxcli::PieceFacts PartOf(const std::string& name, int32_t part, int32_t parts = 3) {
  vfxcli::PieceFacts facts;
  facts.name = name;
  facts.codec = "h264";
  facts.pixelFormat = "yuv420p";
  facts.frameRate = "25/1";
  facts.timeBase = "1/1000";
  facts.width = 64;
  facts.height = 48;
  vfxcli::PieceRecord r;
  r.source = "/footage/clip.mkv";
  r.sourceBytes = 12345;
  r.sourceFrames = 30;
  r.part = part;
  r.parts = parts;
  r.splitStart = 0;
  r.splitEnd = 30;
  // Whole-number division shares the 30 frames out without gap or overlap, as one part's end is
  // the next one's start. Part 2 of 3 is 30*1/3 = 10 up to but not including 30*2/3 = 20; part 2
  // of 4 is 7 to 15.
  r.start = 30 * (part - 1) / parts;
  r.end = 30 * part / parts;
  r.timeBase = "1/1000";
  // At 25 frames a second a frame lasts 40 ticks of 1/1000 s, so part 2 of 3 runs from pts 400 to
  // 800.
  r.startPts = 40 * r.start;
  r.endPts = 40 * r.end;
  facts.record = r;
  return facts;
}

// Gives the text of the refusal, or an empty string when the pieces are accepted. An exception of
// another type is not caught here and fails the test that called.
std::string Refusal(const std::vector<vfxcli::PieceFacts>& pieces) {
  try {
    vfxcli::CheckPieces(pieces);
  } catch (const vfxcli::CliError& e) {
    return e.what();
  }
  return "";
}

TEST(JoinChecks, RefusesPiecesThatDoNotFollowOnWithOneLine) {
  using vfxcli::PieceFacts;
  const PieceFacts a = PartOf("a.mkv", 1), b = PartOf("b.mkv", 2), c = PartOf("c.mkv", 3);
  // Works on a copy, so a, b and c stay good for the other rows and a changed row differs from a
  // joinable set in that one point.
  auto with = [](PieceFacts piece, const std::function<void(PieceFacts&)>& change) {
    change(piece);
    return piece;
  };
  // A range rendered without --part: frames 30 to 39, after frames 0 to 29.
  auto range = [](const std::string& name, int32_t start, int32_t end) {
    PieceFacts piece = PartOf(name, 1, 1);
    // Part 0 of 0 marks a piece rendered without --part, and messages then name its frames instead
    // of its part.
    piece.record->part = piece.record->parts = 0;
    // The split is the piece's own range, so nothing counts as missing before the first or after
    // the last: 0 to 30 and 30 to 40 join although their splits differ.
    piece.record->start = piece.record->splitStart = start;
    piece.record->end = piece.record->splitEnd = end;
    piece.record->startPts = 40 * start;
    piece.record->endPts = 40 * end;
    return piece;
  };
  // Messages are compared in full. They name the last frame inclusively while the record's end is
  // exclusive: part 2 of 3 has end 20 and reads "frames 10 to 19". Part 1 of 30 holds frame 0
  // alone, so parts 2 to 30, frames 1 to 29, are reported missing.
  const struct {
    const char* what;
    std::vector<PieceFacts> pieces;
    std::string refusal;  // empty: joined
  } cases[] = {
      {"three parts in order", {a, b, c}, ""},
      {"one part of one", {PartOf("all.mkv", 1, 1)}, ""},
      {"ranges that follow on", {range("x.mkv", 0, 30), range("y.mkv", 30, 40)}, ""},
      {"another codec", {a, with(b, [](PieceFacts& p) { p.codec = "ffv1"; }), c},
       "cannot join b.mkv: its codec is ffv1, a.mkv's h264"},
      {"another size", {a, b, with(c, [](PieceFacts& p) { p.width = 1280, p.height = 720; })},
       "cannot join c.mkv: its frame size is 1280x720, a.mkv's 64x48"},
      {"another pixel format", {a, with(b, [](PieceFacts& p) { p.pixelFormat = "yuv444p"; }), c},
       "cannot join b.mkv: its pixel format is yuv444p, a.mkv's yuv420p"},
      {"another rate", {a, with(b, [](PieceFacts& p) { p.frameRate = "50/1"; }), c},
       "cannot join b.mkv: its frame rate is 50/1, a.mkv's 25/1"},
      {"another time base", {a, with(b, [](PieceFacts& p) { p.timeBase = "1/25"; }), c},
       "cannot join b.mkv: its time base is 1/25, a.mkv's 1/1000"},
      {"another clip", {a, with(b, [](PieceFacts& p) { p.record->source = "/footage/other.mkv"; }), c},
       "cannot join b.mkv: it is a piece of /footage/other.mkv, a.mkv of /footage/clip.mkv"},
      {"the clip changed since", {a, with(b, [](PieceFacts& p) { p.record->sourceBytes = 999; }), c},
       "cannot join b.mkv: it is a piece of /footage/clip.mkv, a.mkv of /footage/clip.mkv as it was then"},
      {"another split", {a, PartOf("b4.mkv", 2, 4)},
       "cannot join b4.mkv: it is part 2 of 4 of another split of the clip than a.mkv (part 1 of 3)"},
      {"out of order", {b, a, c},
       "cannot join a.mkv: it is part 1 of 3, which comes before b.mkv (part 2 of 3): give the pieces in order"},
      {"one given twice", {a, b, b, c}, "cannot join b.mkv: it is part 2 of 3, which overlaps b.mkv (part 2 of 3)"},
      {"ranges that overlap", {range("x.mkv", 0, 30), range("y.mkv", 25, 40)},
       "cannot join y.mkv: it is frames 25 to 39, which overlaps x.mkv (frames 0 to 29)"},
      {"missing between", {a, c}, "cannot join c.mkv: part 2 of 3 (frames 10 to 19) is missing between a.mkv and it"},
      {"missing before", {b, c}, "cannot join b.mkv: part 1 of 3 (frames 0 to 9) is missing before it"},
      {"missing after", {a, b}, "cannot join b.mkv: part 3 of 3 (frames 20 to 29) is missing after it"},
      {"two missing after", {PartOf("p1.mkv", 1, 30)},
       "cannot join p1.mkv: parts 2 to 30 of 30 (frames 1 to 29) is missing after it"},
      {"a gap between ranges", {range("x.mkv", 0, 30), range("y.mkv", 31, 40)},
       "cannot join y.mkv: frame 30 is missing between x.mkv and it"},
      {"no record", {a, with(b, [](PieceFacts& p) { p.record.reset(); }), c},
       "cannot join b.mkv: it is no piece of a vfx render (it records no source and range; render the pieces with "
       "--part K/N)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.pieces), c.refusal) << c.what;
}

TEST(JoinChecks, RecordsReadBackAndNonsenseIsNoRecord) {
  // Part 2 of 3 has start 10, end 20 and endPts 40*20 = 800, the values expected below and the
  // ones the broken texts replace.
  const vfxcli::PieceRecord r = *PartOf("a.mkv", 2).record;
  const std::optional<vfxcli::PieceRecord> back = vfxcli::ParsePieceRecord(vfxcli::PieceRecordText(r));
  ASSERT_TRUE(back);
  // Comparing the two texts covers whatever fields the text holds; the two numbers after it catch
  // a reader and writer that agree with each other but lose a value.
  EXPECT_EQ(vfxcli::PieceRecordText(*back), vfxcli::PieceRecordText(r));
  EXPECT_EQ(back->start, 10);
  EXPECT_EQ(back->endPts, 800);
  // No text, an object without fields, an array and a field of the wrong type must give no record,
  // and must not throw either, as an exception would fail the test.
  for (const char* nonsense : {"", "{}", "[1]", R"({"source":1})"})
    EXPECT_FALSE(vfxcli::ParsePieceRecord(nonsense)) << nonsense;
  std::string text = vfxcli::PieceRecordText(r);
  // These stay well-formed JSON and break one rule apiece: an end of 5 before the start at 10, a
  // time base divided by zero, and part 7 of 3.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\"end\":20", "\"end\":5"}, {"\"timeBase\":\"1/1000\"", "\"timeBase\":\"1/0\""}, {"\"part\":2", "\"part\":7"}}) {
    std::string broken = text;
    // Guards the replace below, which would throw on npos, and shows when the record's spelling
    // has changed so that a row no longer breaks anything.
    ASSERT_NE(broken.find(from), std::string::npos) << from;
    broken.replace(broken.find(from), from.size(), to);
    EXPECT_FALSE(vfxcli::ParsePieceRecord(broken)) << broken;
  }
}

// Gives a test its own folder and skips it where the video tools cannot run. GoogleTest does not
// run the body of a test whose SetUp skipped, so `dir` is set whenever a body uses it.
class Pieces : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "the win32 vfx.exe does no video";
#else
    // The shell returns a nonzero status when it finds no ffmpeg. GTEST_SKIP returns from SetUp,
    // so the folder below is not made.
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs ffmpeg on PATH";
#endif
    dir = TestFolder();
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  // A clip of ffmpeg's test sources: `args` between the inputs and the name.
  void MakeClip(const std::string& name, const std::vector<std::string>& args) const {
    // With -y ffmpeg overwrites without asking; a question would wait on the standard input the
    // child inherits.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(File(name));
    Tool(argv);
  }
  fs::path dir;
};

// Matroska and WebM carry random UIDs, other muxers their version and the
// date unless told otherwise: none of it may tell -j 1 from -j 3.
TEST_F(Pieces, AnyWorkerCountWritesTheSameBytes) {
  MakeClip("clip.mkv", {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=1", "-f", "lavfi", "-i",
                        "sine=duration=1", "-c:v", "libx264", "-c:a", "aac"});
  for (const char* container : {"mkv", "mp4", "mov", "webm"}) {
    // Index 0 holds the file of -j 1 and index 1 that of -j 3, from the same clip.
    std::string written[2];
    for (int i = 0; i < 2; ++i) {
      const std::string out = File(std::string("j") + (i == 0 ? "1." : "3.") + container);
      // The clip has 10 frames, which three workers cannot share evenly, so the order in which
      // their frames are put together matters.
      const Outcome run = RunVfx({"render", "quicksoft", "-i", File("clip.mkv"), "-o", out, "-j", i == 0 ? "1" : "3", "-q"});
      ASSERT_EQ(run.status, 0) << container << ": " << run.err;
      written[i] = Bytes(out);
    }
    // Two files that could not be read would compare equal as empty strings.
    EXPECT_FALSE(written[0].empty()) << container;
    // A plain true or false keeps a failure to one line; EXPECT_EQ would print both binary files.
    EXPECT_TRUE(written[0] == written[1]) << container << " files of -j 1 and -j 3 differ";
  }
}

// What a player sees of a file: its video frames' times and pictures, the
// duration, the audio's samples and where they start against the video.
struct Playback {
  // Kept as the text ffprobe prints, so times compare exactly, without rounding.
  std::vector<std::string> frameTimes;
  std::string pictures;  // each frame's hash
  std::string duration;
  size_t audioBytes = 0;  // decoded to 16-bit samples
  std::string audioStart, videoStart;
  size_t subtitles = 0;
};

// Collects the facts through several runs of ffprobe and ffmpeg on a finished file. Fields the
// file has no value for stay empty or zero, so two files that both lack audio compare equal.
Playback Play(const std::string& path) {
  Playback p;
  const nlohmann::json frames = nlohmann::json::parse(Tool({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                           "-show_entries", "frame=best_effort_timestamp_time", "-of",
                                                           "json", path}))["frames"];
  for (const auto& frame : frames) p.frameTimes.push_back(frame.value("best_effort_timestamp_time", ""));
  // `line` holds the whole framemd5 output and the inner loop cuts it at newlines. Header lines
  // start with '#'. From the others the text after the last comma is taken, the hash, which leaves
  // the times out: those are compared through frameTimes.
  for (std::string line : {Tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"})})
    for (size_t at = 0, end; (end = line.find('\n', at)) != std::string::npos; at = end + 1)
      if (line[at] != '#') p.pictures += line.substr(line.rfind(',', end) + 1, end - line.rfind(',', end)) + "\n";
  const nlohmann::json format = nlohmann::json::parse(Tool({"ffprobe", "-v", "error", "-show_entries",
                                                           "format=duration:stream=codec_type,start_time", "-of", "json", path}));
  p.duration = format["format"].value("duration", "");
  for (const auto& stream : format["streams"]) {
    if (stream.value("codec_type", "") == "audio") p.audioStart = stream.value("start_time", "");
    if (stream.value("codec_type", "") == "video") p.videoStart = stream.value("start_time", "");
  }
  // Without an audio stream -map 0:a:0 would make ffmpeg fail, and Tool would count that as a
  // failure of the test.
  if (!p.audioStart.empty())
    p.audioBytes = Tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"}).size();
  // ffprobe prints one line per packet here, so the newlines count the subtitles; a file without
  // any prints nothing and gives 0.
  const std::string subtitles = Tool({"ffprobe", "-v", "error", "-select_streams", "s", "-show_entries", "packet=pts",
                                      "-of", "csv=p=0", path});
  p.subtitles = static_cast<size_t>(std::count(subtitles.begin(), subtitles.end(), '\n'));
  return p;
}

// Pieces joined play as one render of the same range: every frame at the
// same time (and, lossless, the same picture), the same duration, audio
// and subtitles once, from the same instant.
TEST_F(Pieces, JoinedPiecesPlayAsOneRender) {
  // The parts meet at 0.6 s and 1.3 s. The first subtitle spans the one joint and the second the
  // other, so a join that repeated or dropped a subtitle there would change the count.
  std::ofstream(dir / "words.srt") << "1\n00:00:00,100 --> 00:00:00,900\nhello\n\n"
                                      "2\n00:00:01,000 --> 00:00:01,800\nagain\n";
  // 20 frames at 10 a second: three parts of 6, 7 and 7 frames.
  auto clip = [&](const std::string& name, const std::vector<std::string>& codecs, const char* seconds) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=size=32x24:rate=10:duration=") + seconds,
                                     "-f", "lavfi", "-i", std::string("sine=frequency=440:duration=") + seconds, "-i",
                                     File("words.srt"), "-map", "0", "-map", "1", "-map", "2"};
    args.insert(args.end(), codecs.begin(), codecs.end());
    MakeClip(name, args);
  };
  clip("pcm.mkv", {"-c:v", "ffv1", "-c:a", "pcm_s16le", "-c:s", "srt"}, "2");
  // -g 8 keeps keyframes at most 8 frames apart. Parts 2 and 3 start at frames 6 and 13, off that
  // regular grid, so a piece must get the right first frame without relying on it.
  clip("aac.mkv", {"-c:v", "libx264", "-g", "8", "-c:a", "aac", "-c:s", "srt"}, "2");
  clip("short.mkv", {"-c:v", "libx264", "-c:a", "aac", "-c:s", "srt"}, "1");
  const struct {
    const char* output;   // the container
    const char* codec;    // empty: the container's default
    const char* source;
    int parts;
    std::vector<std::string> options;
  } cases[] = {
      {"mkv", "ffv1", "pcm.mkv", 3, {}},       // lossless, audio and subtitles copied
      {"mkv", "", "aac.mkv", 3, {}},           // H.264, audio copied
      {"mkv", "ffv1", "pcm.mkv", 3, {"--no-audio"}},
      {"mp4", "", "aac.mkv", 3, {}},           // audio copied, subtitles as mov_text
      {"mp4", "", "pcm.mkv", 3, {}},           // audio re-encoded as AAC
      {"mov", "ffv1", "pcm.mkv", 3, {}},
      {"mov", "", "aac.mkv", 3, {"--start", "4", "--frames", "11"}},  // a range of the clip split
      {"webm", "", "aac.mkv", 3, {}},          // VP9, audio re-encoded as Opus, subtitles as WebVTT
      {"avi", "ffv1", "pcm.mkv", 3, {}},       // the record in the comment, the only tag AVI keeps
      {"mp4", "", "short.mkv", 10, {}},        // pieces of one frame
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.output) + " " + (*c.codec ? c.codec : "default") + " of " + c.source +
                             " in " + std::to_string(c.parts) + " parts";
    // The brightness moves across the span. A piece that took its own frames for the whole span
    // would start again at -40, and its pictures would differ from the single render's.
    std::vector<std::string> render = {"render", "lighten", "-i", File(c.source), "-j", "1", "-q",
                                       "--set", "Brightness=0:-40,1000:40"};
    if (*c.codec) render.insert(render.end(), {"--codec", c.codec});
    render.insert(render.end(), c.options.begin(), c.options.end());
    const std::string single = File(std::string("single.") + c.output);
    // `render` itself has no -o, so the single render and the parts add their own output to a copy
    // and share the other options.
    std::vector<std::string> one = render;
    one.insert(one.end(), {"-o", single});
    ASSERT_EQ(RunVfx(one).status, 0) << what;
    std::vector<std::string> join = {"join"};
    // --part counts from 1 to N, and the pieces are pushed in that order because join refuses them
    // in another.
    for (int k = 1; k <= c.parts; ++k) {
      const std::string piece = File("piece" + std::to_string(k) + "." + c.output);
      std::vector<std::string> part = render;
      part.insert(part.end(), {"--part", std::to_string(k) + "/" + std::to_string(c.parts), "-o", piece});
      const Outcome run = RunVfx(part);
      ASSERT_EQ(run.status, 0) << what << ": " << run.err;
      join.push_back(piece);
    }
    const std::string joined = File(std::string("joined.") + c.output);
    join.insert(join.end(), {"-o", joined});
    const Outcome run = RunVfx(join);
    ASSERT_EQ(run.status, 0) << what << ": " << run.err;

    const Playback expected = Play(single), got = Play(joined);
    EXPECT_EQ(got.frameTimes, expected.frameTimes) << what;
    EXPECT_FALSE(got.frameTimes.empty()) << what;
    // Rows that name a codec name ffv1, which is lossless. A lossy encoder starts afresh in each
    // piece and may give other pictures, so there the times alone are compared.
    if (*c.codec) EXPECT_EQ(got.pictures, expected.pictures) << what;
    EXPECT_EQ(got.duration, expected.duration) << what;
    EXPECT_EQ(got.audioBytes, expected.audioBytes) << what;
    // Equal byte counts would also hold if both files had lost their sound, so audio has to be
    // there unless the row asked for --no-audio.
    EXPECT_EQ(got.audioBytes == 0, !c.options.empty() && c.options[0] == "--no-audio") << what;
    EXPECT_EQ(got.audioStart, expected.audioStart) << what;
    EXPECT_EQ(got.videoStart, expected.videoStart) << what;
    EXPECT_EQ(got.subtitles, expected.subtitles) << what;
  }
}

// A refused join says which piece and why, and leaves no file behind.
TEST_F(Pieces, ARefusedJoinWritesNothing) {
  MakeClip("clip.mkv", {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=1", "-c:v", "ffv1"});
  // The middle piece alone is H.264, so the join must refuse it by name and measure it against the
  // first.
  const char* codecs[] = {"ffv1", "libx264", "ffv1"};
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(RunVfx({"render", "lighten", "-i", File("clip.mkv"), "-o", File("p" + std::to_string(k) + ".mkv"), "-q",
                      "--codec", codecs[k - 1], "--part", std::to_string(k) + "/3"})
                  .status,
              0);
  const Outcome run = RunVfx({"join", File("p1.mkv"), File("p2.mkv"), File("p3.mkv"), "-o", File("out.mkv")});
  EXPECT_EQ(run.status, 2);
  // The whole of standard error is compared, so a second line, from ffmpeg for instance, would
  // fail this.
  EXPECT_EQ(run.err, "vfx: cannot join " + File("p2.mkv") + ": its codec is h264, " + File("p1.mkv") + "'s ffv1\n");
  // clip.mkv is ffv1 like p1.mkv but was written by ffmpeg directly, so it carries no record of a
  // source and range.
  const Outcome unrelated = RunVfx({"join", File("p1.mkv"), File("clip.mkv"), "-o", File("out.mkv")});
  EXPECT_EQ(unrelated.status, 2);
  EXPECT_NE(unrelated.err.find("cannot join " + File("clip.mkv") + ": it is no piece of a vfx render"), std::string::npos)
      << unrelated.err;
  std::vector<std::string> names;
  // The iterator lists hidden names too, so a temporary file left by a refused join would show up.
  // Its order is unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"clip.mkv", "p1.mkv", "p2.mkv", "p3.mkv"}));
}

#if !defined(_WIN32)
// A piece killed outright leaves a hidden temporary file; its rerun removes
// it, and leaves alone one another machine is writing on a shared folder.
TEST_F(Pieces, ARerunRemovesWhatAKilledRenderLeft) {
  // 500 frames, of which part 1 of 2 renders 250 in one process: long enough to be caught and
  // killed midway.
  MakeClip("clip.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20", "-c:v", "ffv1"});
  const std::string other = ".piece.vfx-another.machine-1-0.mkv";
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the render starts.
  std::ofstream(dir / other) << "half";
  const std::vector<std::string> render = {VfxPath(), "render", "bellsoft", "-i", File("clip.mkv"), "-o",
                                           File("piece.mkv"), "-j", "1", "-q", "--part", "1/2"};
  std::string error;
  // Started directly and not through RunProgram, which would wait for the end and leave no child
  // to signal.
  auto child = vfxcli::ChildProcess::Start(render, vfxcli::Stream::Inherited(), vfxcli::Stream::Inherited(),
                                           vfxcli::Stream::Inherited(), &error);
  ASSERT_NE(child, nullptr) << error;
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().rfind(".piece.vfx-", 0) == 0) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Waits up to 400 * 25 ms = 10 s for a second hidden file: one is the planted file, the other
  // comes from the render.
  for (int wait = 0; wait < 400 && hidden().size() < 2; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(hidden().size(), 2u) << "the render wrote no temporary file";
  // SIGKILL cannot be caught, so the render has no chance to remove its file. Wait makes sure the
  // process is gone before the rerun looks for leftovers.
  child->Signal(SIGKILL);
  child->Wait();
  // If the output were there, the render would have finished before the signal and the test would
  // show nothing.
  ASSERT_FALSE(fs::exists(dir / "piece.mkv"));
  std::vector<std::string> shorter = render;
  // The rerun keeps the output name, by which leftovers are found, and splits 5 frames instead of
  // 500 to end quickly.
  shorter.insert(shorter.end(), {"--frames", "5"});
  ASSERT_EQ(RunProgram(shorter).status, 0);
  // Just the planted file remains: the killed render's is removed and the rerun has left none of
  // its own.
  EXPECT_EQ(hidden(), std::vector<std::string>{other});
  EXPECT_TRUE(fs::exists(dir / "piece.mkv"));
}
#endif

}  // namespace
