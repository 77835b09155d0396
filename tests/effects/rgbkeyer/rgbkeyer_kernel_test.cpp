#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "every_kernel_path.h"
#include "kernel_harness.h"
#include "kernel_paths.h"
#include "rgbkeyer_kernel.h"
#include "rgbkeyer_reference.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

namespace {

struct Settings {
  int32_t threshold, blend, keyRed, keyGreen, keyBlue;
};
constexpr Settings kStart{10, 10, 128, 128, 128};  // the dialog's start values
constexpr Settings kAllZero{0, 0, 0, 0, 0};         // what a missing ParamBlock gives

Pixel KeyOne(const Settings& s, Pixel p) {
  EXPECT_EQ(ChromaKeyFrame(s.threshold, s.blend, s.keyRed, s.keyGreen, s.keyBlue, &p, 1, 1, nullptr, nullptr), 1);
  return p;
}

Pixel Grey(uint32_t alpha, uint32_t g) { return MakePixel(alpha, g, g, g); }

}  // namespace

TEST(ChromaKeyFrame, OpaqueGreysAtStartValues) {
  // thr 25, blend 25, half 12, inner 13.
  struct Case {
    uint32_t g;  // input grey level
    Pixel out;
  } cases[] = {
      {128, Grey(0, 128)},    // dist 0: keyed
      {130, Grey(0, 130)},    // dist 3
      {140, Grey(0, 153)},    // dist 20: k 0, pushed away (v 0, w 12)
      {150, Grey(19, 170)},   // dist 38: k 10 (v 1, w 13)
      {160, Grey(234, 166)},  // dist 55: k 183 (v 18, w 21)
      {165, Grey(255, 165)},  // dist 64: k 255
      {100, Grey(174, 90)},   // dist 48 below the key: k 112, pushed down
  };
  for (const Case& c : cases) EXPECT_EQ(KeyOne(kStart, Grey(255, c.g)), c.out) << "grey " << c.g;
}

TEST(ChromaKeyFrame, PixelCases) {
  struct Case {
    const char* what;
    Settings s;
    Pixel in, out;
  } cases[] = {
      // Blend 0 is a hard key at thr 25, colours untouched.
      {"hard key at thr", {10, 0, 128, 128, 128}, MakePixel(0x80, 153, 128, 128), MakePixel(0x00, 153, 128, 128)},
      {"hard key past thr", {10, 0, 128, 128, 128}, MakePixel(0x80, 154, 128, 128), MakePixel(0x80, 154, 128, 128)},
      // Alpha 0 stays 0 where k is 255 and becomes 64 where k is 128
      // (thr 0, blend 255: k = v = dist - 127; red pushed past 255).
      {"alpha 0, k 255", kStart, MakePixel(0x00, 10, 200, 30), MakePixel(0x00, 10, 200, 30)},
      {"alpha 0, k 128", {0, 100, 0, 0, 0}, MakePixel(0x00, 255, 0, 0), MakePixel(64, 255, 0, 0)},
      // Threshold 0 (inner -12): even the key itself goes through the band
      // with v 0; partial alpha from dist 13 to 36.
      {"thr 0, on the key", {0, 10, 128, 128, 128}, MakePixel(0xff, 128, 128, 128), MakePixel(0x00, 128, 128, 128)},
      {"thr 0, dist 5", {0, 10, 128, 128, 128}, MakePixel(0xff, 133, 128, 128), MakePixel(0x00, 138, 128, 128)},
      {"thr 0, dist 13", {0, 10, 128, 128, 128}, MakePixel(0xff, 141, 128, 128), MakePixel(19, 153, 128, 128)},
      {"thr 0, dist 36", {0, 10, 128, 128, 128}, MakePixel(0xff, 128, 164, 128), MakePixel(254, 128, 165, 128)},
      {"thr 0, dist 37", {0, 10, 128, 128, 128}, MakePixel(0xff, 128, 128, 165), MakePixel(0xff, 128, 128, 165)},
      // The push divides toward zero (-350 / 13 is -26) and clamps at 0.
      {"push truncates", {0, 10, 128, 128, 128}, MakePixel(0xff, 114, 128, 128), MakePixel(38, 102, 128, 128)},
      {"push clamps at 0", {0, 10, 5, 5, 5}, MakePixel(0xff, 0, 5, 5), MakePixel(0x00, 0, 5, 5)},
      // All zero: only pure black is keyed.
      {"zeros, black", kAllZero, MakePixel(0xff, 0, 0, 0), MakePixel(0x00, 0, 0, 0)},
      {"zeros, near black", kAllZero, MakePixel(0x9a, 0, 0, 1), MakePixel(0x9a, 0, 0, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyOne(c.s, c.in), c.out) << c.what << std::hex << " got ";
}

// Arbitrary pixels mixed with pixels near the key, so that every branch
// (keyed core, band, opaque) is well populated.
std::vector<Pixel> FrameNearKey(const Settings& s, int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> offset(-60, 60);
  auto frame = vfxtest::RandomFrame(width, height, seed);
  for (size_t i = 0; i < frame.size(); i += 2) {
    const auto near = [&](int32_t key) { return static_cast<uint32_t>(std::clamp(key + offset(rng), 0, 255)); };
    frame[i] = MakePixel(AlphaOf(frame[i]), near(s.keyRed), near(s.keyGreen), near(s.keyBlue));
  }
  return frame;
}

// The keyed frame, in place; keyed into a frame apart, the source left as it
// was, it must be the same.
std::vector<Pixel> Keyed(const Settings& s, std::vector<Pixel> frame, int32_t width, int32_t height) {
  const std::vector<Pixel> source = frame;
  std::vector<Pixel> apart(frame.size(), 0xDEADBEEFu);
  ChromaKeyInto(s.threshold, s.blend, s.keyRed, s.keyGreen, s.keyBlue, source.data(), apart.data(), height, width);
  EXPECT_EQ(ChromaKeyFrame(s.threshold, s.blend, s.keyRed, s.keyGreen, s.keyBlue, frame.data(), height, width,
                           nullptr, nullptr),
            1);
  EXPECT_TRUE(apart == frame) << "keyed into a frame apart";
  return frame;
}

std::string Describe(const Settings& s, int32_t width) {
  return "threshold " + std::to_string(s.threshold) + " blend " + std::to_string(s.blend) + " key " +
         std::to_string(s.keyRed) + "," + std::to_string(s.keyGreen) + "," + std::to_string(s.keyBlue) + " width " +
         std::to_string(width);
}

// Random settings and widths that leave every remainder of four pixels, on
// every path. Blend 25700% is the widest band the vector path takes (65535),
// with a threshold that puts distances 0..134 inside it.
TEST(ChromaKeyFrame, MatchesReferenceOnRandomFrames) {
  constexpr int32_t kHeight = 7;
  const int32_t widths[] = {41, 1, 2, 3, 6, 12};
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int32_t> percent(0, 100), channel(0, 255);
  std::vector<Settings> settings = {kStart,           kAllZero,           {100, 100, 255, 255, 255}, {0, 100, 0, 0, 0},
                                    {100, 0, 0, 0, 0}, {-38497, 25700, 0, 255, 30}, {-38497, 25701, 0, 255, 30},
                                    {-40, 300, 200, 10, 128}};
  for (int i = 0; i < 40; ++i)
    settings.push_back({percent(rng), percent(rng), channel(rng), channel(rng), channel(rng)});
  vfxtest::OnEveryKernelPath([&] {
    uint32_t seed = 100;
    for (const Settings& s : settings) {
      for (const int32_t width : widths) {
        const auto frame = FrameNearKey(s, width, kHeight, seed++);
        ASSERT_EQ(Keyed(s, frame, width, kHeight),
                  ReferenceChromaKey(s.threshold, s.blend, s.keyRed, s.keyGreen, s.keyBlue, frame))
            << Describe(s, width);
      }
    }
  });
}

// Settings the straightforward keyer cannot take (its products overflow), or
// just outside the vector path's range: every path gives what the plain path
// gives, and the absurd-value tests pin the plain path down.
TEST(ChromaKeyFrame, EveryPathAgreesBeyondTheDialogsRanges) {
  constexpr int32_t kWidth = 13, kHeight = 5;
  const Settings settings[] = {
      {10, 10, -1, 128, 128},         {10, 10, 256, 128, 128},        {30, 60, 128, 300, -40},
      {-3000000, 4000000, 128, 0, 0}, {8421504, 8421504, 20, 40, 60}, {-8421504, 8421504, 20, 40, 60},
      {2147483647, 50, 128, 128, 128}, {-2147483647 - 1, 2147483647, 0, 0, 0},
      {10, 10, 1 << 28, 128, 0},      {-38497, 25702, 0, 255, 30},    {-90000, 90000, 128, 128, 128},
  };
  uint32_t seed = 300;
  for (const Settings& s : settings) {
    const auto frame = FrameNearKey(s, kWidth, kHeight, seed++);
    std::vector<Pixel> plain;
    {
      ScopedKernelPath forced(KernelPath::kPlain);
      plain = Keyed(s, frame, kWidth, kHeight);
    }
    vfxtest::OnEveryKernelPath([&] { EXPECT_EQ(Keyed(s, frame, kWidth, kHeight), plain) << Describe(s, kWidth); });
  }
}

TEST(ChromaKeyFrame, ProgressBeforeEachRowAndNoFinalStep) {
  struct Case {
    int32_t height;
    std::vector<ProgressCall> calls;
  } cases[] = {
      {1, {{0, 1}}},
      {3, {{0, 3}, {1, 3}, {2, 3}}},
      {0, {}},
      {-4, {}},
  };
  for (const Case& c : cases) {
    auto frame = vfxtest::RandomFrame(4, c.height, 9);
    CallbackRecorder::Reset();
    EXPECT_EQ(ChromaKeyFrame(10, 10, 128, 128, 128, c.height > 0 ? frame.data() : nullptr, c.height, 4,
                             CallbackRecorder::testAbort(), CallbackRecorder::progress()),
              1);
    EXPECT_EQ(CallbackRecorder::progressCalls(), c.calls) << "height " << c.height;
    EXPECT_EQ(CallbackRecorder::abortCalls(), std::max(c.height, 0)) << "height " << c.height;
  }
}

TEST(ChromaKeyFrame, AbortKeepsKeyedRowsAndLeavesTheRest) {
  constexpr int32_t kWidth = 7, kHeight = 4;
  const auto input = vfxtest::RandomFrame(kWidth, kHeight, 11);
  auto frame = input;
  CallbackRecorder::Reset(2);  // stops before row 1
  EXPECT_EQ(ChromaKeyFrame(50, 40, 100, 150, 200, frame.data(), kHeight, kWidth, CallbackRecorder::testAbort(),
                           CallbackRecorder::progress()),
            0);
  auto expected = ReferenceChromaKey(50, 40, 100, 150, 200, input);
  std::copy(input.begin() + kWidth, input.end(), expected.begin() + kWidth);
  EXPECT_EQ(frame, expected);
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 4}, {1, 4}}));
}
