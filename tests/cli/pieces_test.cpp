// Renders split over processes and machines: any -j writes the same file,
// and pieces of a range joined play as one render of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/cli/child_process.h"
#include "host/cli/frame_io.h"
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
