// Renders split over processes and machines: any -j writes the same file,
// and pieces of a range joined play as one render of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/cli/child_process.h"
#include "host/cli/cli_error.h"
#include "host/cli/frame_io.h"
#include "host/cli/pieces.h"
#include "test_folder.h"
#include "vfx_path.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome RunProgram(const std::vector<std::string>& argv) {
  FILE* out = vfxcli::OpenTemporaryFile();
  FILE* err = vfxcli::OpenTemporaryFile();
  Outcome run;
  std::string error;
  if (auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::Inherited(), vfxcli::Stream::ToFile(out),
                                               vfxcli::Stream::ToFile(err), &error))
    run.status = child->Wait();
  else
    ADD_FAILURE() << argv[0] << ": " << error;
  run.out = vfxcli::ReadWholeFile(out);
  run.err = vfxcli::ReadWholeFile(err);
  std::fclose(out);
  std::fclose(err);
  return run;
}

Outcome RunVfx(std::vector<std::string> args) {
  args.insert(args.begin(), VfxPath());
  return RunProgram(args);
}

// ffmpeg or ffprobe's standard output; a failure of the test if it fails.
std::string Tool(const std::vector<std::string>& argv) {
  const Outcome run = RunProgram(argv);
  EXPECT_EQ(run.status, 0) << argv[0] << ": " << run.err;
  return run.out;
}

std::string Bytes(const fs::path& path) {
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
  r.start = 30 * (part - 1) / parts;
  r.end = 30 * part / parts;
  r.timeBase = "1/1000";
  r.startPts = 40 * r.start;
  r.endPts = 40 * r.end;
  facts.record = r;
  return facts;
}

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
  auto with = [](PieceFacts piece, const std::function<void(PieceFacts&)>& change) {
    change(piece);
    return piece;
  };
  // A range rendered without --part: frames 30 to 39, after frames 0 to 29.
  auto range = [](const std::string& name, int32_t start, int32_t end) {
    PieceFacts piece = PartOf(name, 1, 1);
    piece.record->part = piece.record->parts = 0;
    piece.record->start = piece.record->splitStart = start;
    piece.record->end = piece.record->splitEnd = end;
    piece.record->startPts = 40 * start;
    piece.record->endPts = 40 * end;
    return piece;
  };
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
  const vfxcli::PieceRecord r = *PartOf("a.mkv", 2).record;
  const std::optional<vfxcli::PieceRecord> back = vfxcli::ParsePieceRecord(vfxcli::PieceRecordText(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(vfxcli::PieceRecordText(*back), vfxcli::PieceRecordText(r));
  EXPECT_EQ(back->start, 10);
  EXPECT_EQ(back->endPts, 800);
  for (const char* nonsense : {"", "{}", "[1]", R"({"source":1})"})
    EXPECT_FALSE(vfxcli::ParsePieceRecord(nonsense)) << nonsense;
  std::string text = vfxcli::PieceRecordText(r);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\"end\":20", "\"end\":5"}, {"\"timeBase\":\"1/1000\"", "\"timeBase\":\"1/0\""}, {"\"part\":2", "\"part\":7"}}) {
    std::string broken = text;
    ASSERT_NE(broken.find(from), std::string::npos) << from;
    broken.replace(broken.find(from), from.size(), to);
    EXPECT_FALSE(vfxcli::ParsePieceRecord(broken)) << broken;
  }
}

class Pieces : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "the win32 vfx.exe does no video";
#else
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs ffmpeg on PATH";
#endif
    dir = TestFolder();
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  // A clip of ffmpeg's test sources: `args` between the inputs and the name.
  void MakeClip(const std::string& name, const std::vector<std::string>& args) const {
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
    std::string written[2];
    for (int i = 0; i < 2; ++i) {
      const std::string out = File(std::string("j") + (i == 0 ? "1." : "3.") + container);
      const Outcome run = RunVfx({"render", "quicksoft", "-i", File("clip.mkv"), "-o", out, "-j", i == 0 ? "1" : "3", "-q"});
      ASSERT_EQ(run.status, 0) << container << ": " << run.err;
      written[i] = Bytes(out);
    }
    EXPECT_FALSE(written[0].empty()) << container;
    EXPECT_TRUE(written[0] == written[1]) << container << " files of -j 1 and -j 3 differ";
  }
}

}  // namespace
