// --set sets the row it was checked against: a module loaded by path may
// have two parameters of one name, or one whose name is a number. The probe
// clinames.vfx reports the values it sampled in its first Pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cli/child_process.h"
#include "host/cli/picture_codecs.h"
#include "module_harness.h"
#include "test_folder.h"
#include "vfx_path.h"

namespace fs = std::filesystem;

namespace {

std::string NamesProbePath() {
  const char* dir = std::getenv("VFX_PROBE_DIR");
  return std::string(dir != nullptr ? dir : "") + "clinames.vfx";
}

struct VfxRun {
  int status = -1;
  std::string err;
};

VfxRun RunVfx(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VfxPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  FILE* err = vfxcli::OpenTemporaryFile();
  VfxRun run;
  std::string error;
  auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::Inherited(), vfxcli::Stream::Inherited(),
                                           vfxcli::Stream::ToFile(err), &error);
  EXPECT_NE(child, nullptr) << error;
  if (child) run.status = child->Wait();
  run.err = vfxcli::ReadWholeFile(err);
  run.err.erase(std::remove(run.err.begin(), run.err.end(), '\r'), run.err.end());
  std::fclose(err);
  return run;
}

TEST(SettingsByRow, EachSettingReachesTheRowItWasCheckedAgainst) {
  // Rows: 1 "Level" (-1000 to 1000), 2 "Level " (0 to 10, float, starts at 2),
  // 3 "Row Delay", 4 "1" (0 to 100).
  struct Case {
    std::vector<std::string> sets;
    int32_t level;
    float second;
    int32_t fourth;
  };
  const Case cases[] = {
      {{"Level=-500"}, -500, 2.0f, 0},  // the first of the name, and it alone
      {{"2=7.5"}, 0, 7.5f, 0},
      {{"Level=3", "2=4"}, 3, 4.0f, 0},  // two rows of one name, each set once
      {{"1=40"}, 0, 2.0f, 40},           // a name that is a number is a name first
      {{"1=40", "LEVEL=-9"}, -9, 2.0f, 40},
  };
  const fs::path dir = TestFolder();
  const std::string a = (dir / "a.png").string(), b = (dir / "b.png").string(), out = (dir / "out.png").string();
  vfxcli::SavePng(a, {4, 2, std::vector<Pixel>(8, 0xff000000u)});
  vfxcli::SavePng(b, {4, 2, std::vector<Pixel>(8, 0xff000000u)});
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", NamesProbePath(), "-i", a, "-i", b, "-o", out, "-q"};
    for (const std::string& set : c.sets) args.insert(args.end(), {"--set", set});
    const VfxRun run = RunVfx(args);
    ASSERT_EQ(run.status, 0) << c.sets[0] << ": " << run.err;
    const vfxcli::Picture picture = vfxcli::ReadImage(out);
    ASSERT_EQ(picture.pixels.size(), 8u);
    EXPECT_EQ(static_cast<int32_t>(picture.pixels[4]), c.level) << c.sets[0];
    EXPECT_EQ(std::bit_cast<float>(picture.pixels[5]), c.second) << c.sets[0];
    EXPECT_EQ(static_cast<int32_t>(picture.pixels[6]), c.fourth) << c.sets[0];
  }
}

TEST(SettingsByRow, ValuesAreCheckedAgainstTheRowTheyReach) {
  const fs::path dir = TestFolder();
  const std::string a = (dir / "a.png").string(), out = (dir / "out.png").string();
  vfxcli::SavePng(a, {4, 2, std::vector<Pixel>(8, 0xff000000u)});
  const struct {
    std::vector<std::string> sets;
    std::string message;
  } cases[] = {
      {{"2=-500"}, "vfx: \"Level\" value -500 is outside its range 0 to 10\n"},
      {{"Level=1", "level=2"}, "vfx: \"Level\" is set more than once\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", NamesProbePath(), "-i", a, "-i", a, "-o", out, "-q"};
    for (const std::string& set : c.sets) args.insert(args.end(), {"--set", set});
    const VfxRun run = RunVfx(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
