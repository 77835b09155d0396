// When the system stops a render, the message names its reason: a full disk
// under a video, a sequence or a picture says "No space left on device" (on a
// small tmpfs), and a decoder killed in the middle of a clip is said to have
// ended early, in one process or with -j's workers. Nothing is left behind,
// and the exit status is 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/cli/child_process.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/picture_codecs.h"
#include "test_folder.h"
#include "vfx_path.h"

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
  int status = -1;
  std::string err;
};

ProgramRun RunProgram(const std::vector<std::string>& argv) {
  FILE* err = vfxcli::OpenTemporaryFile();
  ProgramRun run;
  std::string error;
  auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::Inherited(), vfxcli::Stream::Inherited(),
                                           vfxcli::Stream::ToFile(err), &error);
  EXPECT_NE(child, nullptr) << error;
  if (child) run.status = child->Wait();
  run.err = vfxcli::ReadWholeFile(err);
  std::fclose(err);
  return run;
}

ProgramRun RunVfx(std::vector<std::string> args) {
  args.insert(args.begin(), VfxPath());
  return RunProgram(args);
}

#if !defined(_WIN32)
// A 320 x 240 clip of 50 frames, lossless: far more than the small disk holds.
std::string MakeClip(const fs::path& dir) {
  const std::string clip = (dir / "clip.mkv").string();
  const ProgramRun made = RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=s=320x240:d=2", "-c:v",
                               "ffv1", "-y", clip});
  EXPECT_EQ(made.status, 0) << made.err;
  return clip;
}

// A tmpfs of 256 KB at `dir`, unmounted again when the test ends.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& dir) : dir_(dir.string()) {
    fs::create_directories(dir);
    const ProgramRun mounted = RunProgram({"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", dir_});
    mounted_ = mounted.status == 0;
    reason_ = mounted.err;
  }
  ~SmallDisk() {
    if (mounted_) RunProgram({"umount", dir_});
  }
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string reason_;
};
#endif

TEST(FailureReasons, AFullDiskIsNamed) {
#if defined(_WIN32)
  GTEST_SKIP() << "a small disk is made with mount, which this build's tests do not have";
#else
  if (vfxcli::FfmpegVersion().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path dir = TestFolder();
  const std::string clip = MakeClip(dir);
  const SmallDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (mount needs root): " << disk.reason();
  [&] {
    // Random pixels do not compress: the picture is larger than the disk.
    std::vector<Pixel> noise(512 * 512);
    uint32_t state = 1;
    for (Pixel& p : noise) p = state = state * 1664525u + 1013904223u;
    vfxcli::SavePng((dir / "noise.png").string(), {512, 512, noise});
  }();
  const std::string out = (dir / "disk").string();
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string message;
    std::vector<std::string> jobs;  // -j of a clip: one process, and workers fed by one decoder
  } cases[] = {
      {"a video", {"render", "lighten", "-i", clip, "-o", out + "/out.mkv", "--codec", "ffv1", "-q"},
       "vfx: cannot write " + out + "/out.mkv: ffmpeg failed to encode ffv1 video into a .mkv file (Error writing trailer of " +
           out + "/out.mkv: No space left on device)\n",
       {"1", "3"}},
      {"a picture sequence", {"render", "lighten", "-i", clip, "-o", out + "/out_%03d.png", "-q"},
       "vfx: cannot write " + out + "/out_%03d.png: ffmpeg failed to encode png video into a .png file "
       "(av_interleaved_write_frame(): No space left on device)\n",
       {"1", "3"}},
      {"a picture", {"render", "lighten", "-i", (dir / "noise.png").string(), "-o", out + "/out.png", "-q"},
       "vfx: cannot write " + out + "/out.png: No space left on device\n", {""}},
  };
  for (const auto& c : cases) {
    for (const std::string& jobs : c.jobs) {
      std::vector<std::string> args = c.args;
      if (!jobs.empty()) args.insert(args.end(), {"-j", jobs});
      const ProgramRun run = RunVfx(args);
      EXPECT_EQ(run.status, 2) << c.what << " -j " << jobs;
      EXPECT_EQ(run.err, c.message) << c.what << " -j " << jobs;
      EXPECT_TRUE(fs::is_empty(out)) << c.what << " -j " << jobs << ": something was left behind";
    }
  }
#endif
}

TEST(FailureReasons, ADecoderKilledMidwayEndedEarly) {
#if defined(_WIN32)
  GTEST_SKIP() << "the stand-in decoder is a shell script";
#else
  if (vfxcli::FfmpegVersion().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path dir = TestFolder();
  const std::string clip = MakeClip(dir);
  // ffmpeg as ever, except that the decoder of raw frames is killed after
  // half a frame, or after one and a half.
  const ProgramRun which = RunProgram({"sh", "-c", "command -v ffmpeg >&2"});
  std::string ffmpeg = which.err;
  ffmpeg.erase(ffmpeg.find_last_not_of("\r\n") + 1);
  const struct {
    const char* what;
    int bytes;
    std::string message;
  } cases[] = {
      {"in its first frame", 320 * 240 * 2,
       "vfx: the decoder of " + clip + " (ffmpeg) ended early: killed by signal 9 (Killed)\n"},
      {"in its second frame", 320 * 240 * 6,
       "vfx: the decoder of " + clip + " (ffmpeg) ended early: killed by signal 9 (Killed)\n"},
  };
  const fs::path fake = dir / "bin";
  fs::create_directories(fake);
  const char* path = std::getenv("PATH");
  const std::string oldPath = path != nullptr ? path : "";
  setenv("PATH", (fake.string() + ":" + oldPath).c_str(), 1);
  for (const auto& c : cases) {
    {
      std::ofstream script(fake / "ffmpeg");
      script << "#!/bin/sh\ncase \"$*\" in *\"-f rawvideo\"*)\n  \"" << ffmpeg << "\" \"$@\" | head -c " << c.bytes
             << "\n  kill -KILL $$ ;;\nesac\nexec \"" << ffmpeg << "\" \"$@\"\n";
    }
    fs::permissions(fake / "ffmpeg", fs::perms::owner_all);
    const std::string out = (dir / "out.mkv").string();
    // With workers, the decoder's end is the reason, not the worker it left without frames.
    for (const char* jobs : {"1", "3"}) {
      const ProgramRun run = RunVfx({"render", "lighten", "-i", clip, "-o", out, "--codec", "ffv1", "-q", "-j", jobs});
      EXPECT_EQ(run.status, 2) << c.what << " -j " << jobs;
      EXPECT_EQ(run.err, c.message) << c.what << " -j " << jobs;
      EXPECT_FALSE(fs::exists(out)) << c.what << " -j " << jobs;
    }
  }
  setenv("PATH", oldPath.c_str(), 1);
#endif
}

}  // namespace
