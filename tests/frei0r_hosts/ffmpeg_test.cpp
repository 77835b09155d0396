// Every filter plug-in in ffmpeg's frei0r filter, byte for byte against the
// direct run with the same settings. ffmpeg takes no two-input plug-ins.
#include <gtest/gtest.h>

#include "host_runs.h"

namespace frei0rhosts {
namespace {

// Debian's ffmpeg 5.1 hands the plug-in padded rows unless the width is a
// multiple of 16; the height is free.
constexpr int kWidth = 48;
constexpr int kHeight = 27;
constexpr int kFrames = 4;

// ffmpeg's filter_params: the settings by position, separated by '|'; a bool
// is y or n, a colour r/g/b as floats.
std::string FilterParams(const PluginCase& c) {
  std::string params;
  for (const Value& value : c.values) {
    if (!params.empty()) params += "|";
    switch (value.kind) {
      case Value::Number:
        params += value.number;
        break;
      case Value::Switch:
        params += value.on ? "y" : "n";
        break;
      case Value::Colour:
        params += ComponentText(value.rgb[0]) + "/" + ComponentText(value.rgb[1]) + "/" + ComponentText(value.rgb[2]);
        break;
    }
  }
  return params;
}

class Ffmpeg : public ::testing::TestWithParam<PluginCase> {
 protected:
  void SetUp() override {
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not on PATH";
  }
};

TEST_P(Ffmpeg, GivesTheDirectRunsFrames) {
  const PluginCase& c = GetParam();
  Folder folder;
  const std::string in = folder / "in.raw", out = folder / "ffmpeg.raw";
  ASSERT_NO_FATAL_FAILURE(WriteFile(in, RandomFrames(kWidth, kHeight, kFrames, 13)));

  std::string filter = std::string("frei0r=filter_name=") + c.plugin;
  if (!c.values.empty()) filter += ":filter_params=" + FilterParams(c);
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  ASSERT_NO_FATAL_FAILURE(MustRun({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                   size, "-i", in, "-vf", filter, "-f", "rawvideo", "-pix_fmt", "bgra", "-y", out}));

  std::string expected, defaults;
  ASSERT_NO_FATAL_FAILURE(DirectRun(c.plugin, kWidth, kHeight, kFrames, {in}, DirectSets(c), folder / "direct.raw",
                                    &expected));
  if (!c.values.empty()) {
    // Settings the host dropped would show.
    ASSERT_NO_FATAL_FAILURE(
        DirectRun(c.plugin, kWidth, kHeight, kFrames, {in}, {}, folder / "defaults.raw", &defaults));
    ASSERT_NE(expected, defaults) << "the settings do not change the picture";
  }
  ExpectSameFrames(expected, ReadFile(out), kWidth, kHeight);
}

INSTANTIATE_TEST_SUITE_P(Filters, Ffmpeg, ::testing::ValuesIn(PluginsOfType(false)),
                         [](const auto& info) { return std::string(info.param.plugin); });

}  // namespace
}  // namespace frei0rhosts
