// Every plug-in in MLT's melt -- filters as -filter, two-input plug-ins as a
// -transition from track 0 (sourceA) to track 1 (sourceB) -- byte for byte
// against the direct run with the values the plug-in received, on one render
// thread and on two; and one keyframed case.
//
// Nothing may be scaled or converted lossily: the profile is the frame size
// with square pixels, the inputs are FFV1 with alpha, the consumer writes raw
// BGRA. Slice threading (threads=0 on a filter) stays off: it would hand each
// instance a slice of the frame.
#include <gtest/gtest.h>

#include <tuple>

#include "host_runs.h"

namespace frei0rhosts {
namespace {

// Any size goes in melt; odd sides show that nothing pads rows.
constexpr int kWidth = 45;
constexpr int kHeight = 31;
constexpr int kFrames = 6;
// On two render threads, enough small frames that the threads' calls of the
// plug-in overlap most of the time: then scratch memory shared between
// instances shows (it did in about 19 runs in 20 with a deliberately shared
// buffer; frames larger than this overlap less, decoding dominates).
constexpr int kThreadedFrames = 24;

std::string Hex(uint8_t k) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", k);
  return text;
}

// A setting as melt takes it: MLT reads numbers and bools alike as doubles,
// and colours as #rrggbb (8 bits a component, received as k / 255.0f).
std::string MeltText(const Value& value) {
  switch (value.kind) {
    case Value::Number:
      return value.number;
    case Value::Switch:
      return value.on ? "1" : "0";
    case Value::Colour:
      return "#" + Hex(value.rgb[0]) + Hex(value.rgb[1]) + Hex(value.rgb[2]);
  }
  return {};
}

class Melt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("melt")) GTEST_SKIP() << "melt is not on PATH";
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg, which writes melt's lossless input, is not on PATH";
  }

  // The profile of a frame of `width` x `height` square pixels, progressive.
  std::string Profile(int width, int height) {
    const std::string path = folder_ / "profile";
    const std::string w = std::to_string(width), h = std::to_string(height);
    WriteFile(path, "description=frame size\nframe_rate_num=25\nframe_rate_den=1\nwidth=" + w + "\nheight=" + h +
                        "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=" + w +
                        "\ndisplay_aspect_den=" + h + "\ncolorspace=709\n");
    return path;
  }

  // Random frames as raw BGRA (for the direct run) and as FFV1 (for melt).
  void Input(const std::string& name, int width, int height, int frames, uint32_t seed, std::string* raw,
             std::string* video) {
    *raw = folder_ / (name + ".raw");
    *video = folder_ / (name + ".mkv");
    ASSERT_NO_FATAL_FAILURE(WriteFile(*raw, RandomFrames(width, height, frames, seed)));
    ASSERT_NO_FATAL_FAILURE(MustRun({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                     std::to_string(width) + "x" + std::to_string(height), "-r", "25", "-i", *raw,
                                     "-c:v", "ffv1", "-pix_fmt", "bgra", "-y", *video}));
  }

  // melt's frames of `plugin` over `videos` (one, or two for a mixer) with
  // `properties` (INDEX=TEXT each) on `threads` render threads.
  std::string MeltRun(const std::string& plugin, const std::string& profile, const std::vector<std::string>& videos,
                      const std::vector<std::string>& properties, int threads) {
    const std::string out = folder_ / "melt.raw";
    std::vector<std::string> argv = {"melt", "-quiet", "-profile", profile, videos[0]};
    if (videos.size() == 2) {
      argv.insert(argv.end(), {"-track", videos[1], "-transition", "frei0r." + plugin, "a_track=0", "b_track=1"});
    } else {
      argv.insert(argv.end(), {"-filter", "frei0r." + plugin});
    }
    argv.insert(argv.end(), properties.begin(), properties.end());
    argv.insert(argv.end(), {"-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=bgra", "an=1",
                             "real_time=" + std::to_string(-threads)});
    // On a loaded machine melt has been seen to end at once with status 0 and
    // no frames, and to stall without using the processor. Such a run says
    // nothing of the plug-in, so it is bounded in time and run again, at most
    // three times; frames it does write are compared in full, and any other
    // failure counts at once.
    std::vector<std::string> bounded = {"timeout", "-k", "10", "180"};
    bounded.insert(bounded.end(), argv.begin(), argv.end());
    constexpr int kStalled = 124, kKilled = 137;
    for (int attempt = 1;; ++attempt) {
      std::filesystem::remove(out);
      const RunResult result = frei0rhosts::Run(bounded);
      const bool hostHiccup = (result.status == 0 && ReadFile(out).empty()) || result.status == kStalled ||
                              result.status == kKilled;
      if (hostHiccup && attempt < 3) {
        std::fprintf(stderr, "melt gave no frames (status %d); running it again\n", result.status);
        continue;
      }
      if (result.status != 0) ADD_FAILURE() << CommandLine(argv) << "\n" << result.errors;
      return ReadFile(out);
    }
  }

  Folder folder_;
};

class MeltPlugins : public Melt, public ::testing::WithParamInterface<std::tuple<PluginCase, int>> {};

TEST_P(MeltPlugins, GivesTheDirectRunsFrames) {
  const PluginCase& c = std::get<0>(GetParam());
  const int threads = std::get<1>(GetParam());
  const int frames = threads == 1 ? kFrames : kThreadedFrames;
  std::vector<std::string> raws(c.mixer ? 2 : 1), videos(raws.size());
  for (size_t i = 0; i < raws.size(); ++i)
    ASSERT_NO_FATAL_FAILURE(Input(i == 0 ? "a" : "b", kWidth, kHeight, frames, 31 + i, &raws[i], &videos[i]));

  std::vector<std::string> properties;
  for (size_t i = 0; i < c.values.size(); ++i) properties.push_back(std::to_string(i) + "=" + MeltText(c.values[i]));
  std::string actual;
  ASSERT_NO_FATAL_FAILURE(actual = MeltRun(c.plugin, Profile(kWidth, kHeight), videos, properties, threads));

  std::string expected, defaults;
  ASSERT_NO_FATAL_FAILURE(
      DirectRun(c.plugin, kWidth, kHeight, frames, raws, DirectSets(c), folder_ / "direct.raw", &expected));
  if (!c.values.empty()) {
    // Settings the host dropped would show.
    ASSERT_NO_FATAL_FAILURE(
        DirectRun(c.plugin, kWidth, kHeight, frames, raws, {}, folder_ / "defaults.raw", &defaults));
    ASSERT_NE(expected, defaults) << "the settings do not change the picture";
  }
  ExpectSameFrames(expected, actual, kWidth, kHeight);
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, MeltPlugins,
                         ::testing::Combine(::testing::ValuesIn(AllPlugins()), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).plugin) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "_threads";
                         });

// Keyframes in MLT's animation syntax. Border's alpha (0 to 255) runs
// linearly over d = 0, .25, .5, .75, 1 (each exact, so its rounding onto the
// int range is certain), and its colour jumps at frame 2 (a discrete
// keyframe, |=).
TEST_F(Melt, KeyframesGiveEachFrameItsValue) {
  constexpr int kKeyFrames = 5;
  std::string raw, video;
  ASSERT_NO_FATAL_FAILURE(Input("a", kWidth, kHeight, kKeyFrames, 7, &raw, &video));
  const Value red = Rgb(0xff, 0x00, 0x00), blue = Rgb(0x00, 0x80, 0xc0);
  std::string actual;
  ASSERT_NO_FATAL_FAILURE(actual = MeltRun("vfx_border", Profile(kWidth, kHeight), {video},
                                           {"0=0|=" + MeltText(red) + ";2|=" + MeltText(blue), "1=0=0;4=1", "2=0.2",
                                            "3=0.3"},
                                           1));

  const std::string colours = DirectText(red) + ";" + DirectText(red) + ";" + DirectText(blue);
  std::string expected, held;
  ASSERT_NO_FATAL_FAILURE(DirectRun("vfx_border", kWidth, kHeight, kKeyFrames, {raw},
                                    {"0=" + colours, "1=0;0.25;0.5;0.75;1", "2=0.2", "3=0.3"}, folder_ / "direct.raw",
                                    &expected));
  // Every frame after the first must show its own values.
  ASSERT_NO_FATAL_FAILURE(DirectRun("vfx_border", kWidth, kHeight, kKeyFrames, {raw},
                                    {"0=" + DirectText(red), "1=0", "2=0.2", "3=0.3"}, folder_ / "held.raw", &held));
  const size_t frame_bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  for (int f = 1; f < kKeyFrames; ++f)
    ASSERT_NE(expected.substr(f * frame_bytes, frame_bytes), held.substr(f * frame_bytes, frame_bytes))
        << "frame " << f << " looks as with the first frame's values";
  ExpectSameFrames(expected, actual, kWidth, kHeight);
}

}  // namespace
}  // namespace frei0rhosts
