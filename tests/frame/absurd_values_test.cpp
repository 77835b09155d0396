// Values a host can hand a module that lie far outside the dialog's ranges
// (a ParamBlock may hold any curve value, a record any size): the kernels,
// built here under the sanitizers natively, stay defined, and where a
// result already existed they keep it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bellsoft_kernel.h"
#include "bounded.h"
#include "disc_window.h"
#include "emboss_kernel.h"
#include "haloedge_kernel.h"
#include "kernel_harness.h"
#include "quicksoft_kernel.h"
#include "rgbkeyer_kernel.h"

namespace {

using vfxtest::CallbackRecorder;
using vfxtest::RandomFrame;

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(BoundedArithmetic, SaturatingConversions) {
  struct Case {
    double value;
    int32_t want;
  } cases[] = {{0.0, 0},          {-0.9, 0},         {2147483646.9, 2147483646}, {2147483647.5, kMax32},
               {1e300, kMax32},   {HUGE_VAL, kMax32}, {-2147483648.5, kMin32},    {-HUGE_VAL, kMin32},
               {std::nan(""), 0}, {-7.8, -7}};
  for (const Case& c : cases) EXPECT_EQ(SaturatingInt32(c.value), c.want) << c.value;
  EXPECT_EQ(SaturatingTrunc<int64_t>(-1e20), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(SaturatingTrunc<int64_t>(9007199254740993.0), int64_t{9007199254740992});
  EXPECT_EQ(SaturatingInt32(int64_t{kMin32} + kMin32), kMin32);
  EXPECT_EQ(SaturatingInt32(int64_t{-5}), -5);
}

TEST(BoundedArithmetic, DiagonalOfAnySides) {
  EXPECT_EQ(DiagonalSquared(kMin32, kMin32), uint64_t{1} << 63);
  EXPECT_EQ(FrameDiagonal(kMin32, kMin32), std::sqrt(9223372036854775808.0));
  EXPECT_EQ(FrameDiagonal(480, 720), std::sqrt(748800.0));
  EXPECT_EQ(SizeProduct(kMax32, kMax32), int64_t{kMax32} * kMax32);
  // Frame diagonals of INT32_MIN sides (the sums of squares once overflowed).
  EXPECT_EQ(DiagonalPercentRadius(100.0f, kMin32, kMin32), kMax32);
  EXPECT_EQ(GlowWindowSize(1000.0f, kMin32, kMin32), -1);
  EXPECT_EQ(BoxWindowFor(10.0f, kMin32, kMin32).reach, 1);  // the longer side, 0, plus one
}

TEST(AbsurdValues, ChromaKeyWithKeysAndPercentagesBeyondAnyRange) {
  const std::vector<Pixel> frame = RandomFrame(17, 5, 1);
  auto keyed = [&](int32_t threshold, int32_t blend, int32_t red, int32_t green, int32_t blue) {
    std::vector<Pixel> out = frame;
    EXPECT_EQ(ChromaKeyFrame(threshold, blend, red, green, blue, out.data(), 5, 17, nullptr, nullptr), 1);
    return out;
  };
  std::vector<Pixel> clear = frame;
  for (Pixel& p : clear) p &= 0x00ffffffu;
  // A key beyond every channel leaves every pixel opaque as it was, even with
  // the widest band there is; the overflowing differences once decided it.
  for (const int32_t key : {kMin32, kMax32, 1 << 28, -(1 << 28)}) {
    EXPECT_EQ(keyed(10, 10, key, 0, 0), frame) << key;
    EXPECT_EQ(keyed(kMax32, kMax32, key, key, key), frame) << key;
  }
  // Percentages past +-8421504 overflowed x 255; they act as the largest.
  EXPECT_EQ(keyed(kMax32, 10, 128, 128, 128), clear);
  EXPECT_EQ(keyed(kMax32, kMax32, 128, 128, 128), keyed(8421504, 8421504, 128, 128, 128));
  EXPECT_EQ(keyed(kMin32, kMin32, 128, 128, 128), frame);
  // A band wide enough that the push of the colour once overflowed 32 bits:
  // thr -7650000, blend 10200000, distance 374, so v 2550374, k 63, w 6375187.
  Pixel black = MakePixel(255, 0, 0, 0);
  ASSERT_EQ(ChromaKeyFrame(-3000000, 4000000, 300, -200, 100, &black, 1, 1, nullptr, nullptr), 1);
  EXPECT_EQ(black, MakePixel(110, 0, 119, 0));
}

TEST(AbsurdValues, FastBlurWithFactorsAndSidesBeyondAnyRange) {
  const std::vector<Pixel> frame = RandomFrame(9, 7, 2);
  for (const float factor : {-kInf, -1e18f, -3e38f, kNaN}) {
    std::vector<Pixel> source = frame, out(frame.size());
    EXPECT_EQ(BoxBlurFrame(factor, source.data(), out.data(), 7, 9, nullptr, nullptr), 1) << factor;
    EXPECT_EQ(out, frame) << factor;
  }
  // An infinite factor is a window over the whole frame, as a huge one is.
  std::vector<Pixel> a = frame, b = frame, outA(frame.size()), outB(frame.size());
  BoxBlurFrame(kInf, a.data(), outA.data(), 7, 9, nullptr, nullptr);
  BoxBlurFrame(1e30f, b.data(), outB.data(), 7, 9, nullptr, nullptr);
  EXPECT_EQ(outA, outB);
  // Two sides far below 0: nothing to render and no progress.
  CallbackRecorder::Reset();
  EXPECT_EQ(BoxBlurFrame(50.0f, nullptr, nullptr, kMin32, kMin32, nullptr, CallbackRecorder::progress()), 1);
  EXPECT_EQ(BoxBlurFrame(50.0f, nullptr, nullptr, -2000000000, -2000000000, nullptr, CallbackRecorder::progress()), 1);
  EXPECT_TRUE(CallbackRecorder::progressCalls().empty());
  // Columns but no rows (a field of a frame with no rows): null buffers, no
  // pointer arithmetic on them, and every column still reports progress.
  CallbackRecorder::Reset();
  EXPECT_EQ(BoxBlurFrame(50.0f, nullptr, nullptr, 0, 20, nullptr, CallbackRecorder::progress()), 1);
  EXPECT_EQ(CallbackRecorder::progressCalls().size(), 20u);
}

TEST(AbsurdValues, EmbossOnSidesNearTheInt32Limits) {
  for (const auto& [height, width] : {std::pair{kMin32, kMin32}, std::pair{kMin32 + 1, 5}, std::pair{-1, kMin32}}) {
    EXPECT_EQ(EmbossFrame(1, 30.0f, -20.0f, 50.0f, 20.0f, 80.0f, 10.0f, nullptr, nullptr, nullptr, height, width,
                          nullptr, nullptr),
              1);
  }
}

TEST(AbsurdValues, GaussianBlurWidthIsBoundedByTheFrame) {
  // 64 x 64 at Blur Width 1e8 once took half a minute, and at saturation the
  // area of the disc list never finished; past 100 % the radius stops there.
  const std::vector<Pixel> frame = RandomFrame(64, 64, 3);
  std::vector<Pixel> widest(frame.size());
  ASSERT_EQ(GaussianBlurFrame(100.0f, 3, frame.data(), widest.data(), 64, 64, nullptr, nullptr), 1);
  for (const float blurWidth : {1e8f, 3e38f, kInf}) {
    std::vector<Pixel> out(frame.size());
    EXPECT_EQ(GaussianBlurFrame(blurWidth, 3, frame.data(), out.data(), 64, 64, nullptr, nullptr), 1);
    EXPECT_EQ(out, widest) << blurWidth;
  }
  for (const float blurWidth : {-kInf, kNaN}) {
    std::vector<Pixel> out(frame.size());
    EXPECT_EQ(GaussianBlurFrame(blurWidth, 3, frame.data(), out.data(), 64, 64, nullptr, nullptr), 1);
    EXPECT_EQ(out, frame) << blurWidth;
  }
  // Sides far below 0 once gave a radius of INT32_MAX.
  EXPECT_EQ(GaussianBlurFrame(kInf, 255, nullptr, nullptr, kMin32, kMin32, nullptr, nullptr), 1);
  EXPECT_EQ(GaussianBlurFrame(50.0f, 255, nullptr, nullptr, kMin32, 1, nullptr, nullptr), 1);
}

TEST(AbsurdValues, GlowWindowIsBoundedByTheWeightsReach) {
  // Thickness 50,000 on 64 x 64 once took a 2.2 GB weight table; every weight
  // beyond distance 85 is 0, so it glows exactly as a 173-wide window does.
  const std::vector<Pixel> frame = RandomFrame(64, 64, 4);
  auto glow = [&](float thickness, int32_t fieldMode) {
    std::vector<Pixel> source = frame, out(frame.size());
    EXPECT_EQ(EdgeGlowFrame(40.0f, thickness, 255, 128, 0, source.data(), out.data(), 64, 64, nullptr, nullptr,
                            fieldMode),
              1);
    return out;
  };
  const float just173 = static_cast<float>(173.5 / (std::sqrt(64.0 * 64 * 2) * 0.005));
  ASSERT_EQ(GlowWindowSize(just173, 64, 64), 173);
  for (const int32_t fieldMode : {0, 1}) {
    const std::vector<Pixel> want = glow(just173, fieldMode);
    EXPECT_EQ(glow(50000.0f, fieldMode), want);
    EXPECT_EQ(glow(1e7f, fieldMode), want);  // a window of 4.5 million, once beyond any memory
  }
  // The 2228258 x 0 picture with an in-range Thickness: no rows, little memory.
  CallbackRecorder::Reset();
  EXPECT_EQ(EdgeGlowFrame(50.0f, 4.0f, 0, 0, 0, nullptr, nullptr, 0, 2228258, nullptr, CallbackRecorder::progress(), 1),
            1);
  // Garbage colours and brightness stay defined.
  std::vector<Pixel> source = frame, out(frame.size());
  for (const float brightness : {kNaN, kInf, -kInf, 0.0f, -5.0f})
    EXPECT_EQ(EdgeGlowFrame(brightness, 10.0f, kMin32, kMax32, kMin32, source.data(), out.data(), 64, 64, nullptr,
                            nullptr, 1),
              1);
}

TEST(AbsurdValues, GlowFieldsOfTheTallestFrame) {
  // Field rows stepped by 2 once passed INT32_MAX; a frame with no columns
  // holds no Pixels, so any height can be asked for, and every row reports.
  int64_t calls = 0;
  static int64_t* counter = nullptr;
  counter = &calls;
  const ProgressIndicateFn count = [](int32_t, int32_t) { ++*counter; };
  EXPECT_EQ(EdgeGlowFrame(50.0f, 0.01f, 0, 0, 0, nullptr, nullptr, kMax32, 0, nullptr, count, 1), 1);
  EXPECT_EQ(calls, int64_t{kMax32} + 1);
}

}  // namespace
