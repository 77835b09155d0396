/*
 * Checks the soft-edged matte first on single pixels through FadeEdgePixel, then on whole frames
 * through SoftmaskFrame. Most frame tests call the kernel through one wrapper that puts its paired
 * arguments in order. Results are held against hand-worked alphas, the crop kernel, runs with a
 * single edge set, or a separate reference implementation. The kernel writes in place, so tests
 * copy the input before a call when they need it afterwards. Tests that count callbacks reset the
 * shared recorder first, which also sets the poll at which it aborts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "crop_kernel.h"
#include "every_kernel_path.h"
#include "kernel_harness.h"
#include "softmask_kernel.h"
#include "softmask_reference.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

namespace {

// On 320 x 240: L 80, R 240, B 60, T 180; with Blend 50, K 0.75, I1 0, I2 240, S 100.
constexpr MatteEdges kStartEdges{-25, 25, 25, -25, 50};

// The kernel takes each pair with the second set before the first, and both blends after the image
// size. Callers here pass first, then second. A swapped pair would go unnoticed in tests that pass
// the same set twice; those with two different sets would catch it.
int32_t Matte(const MatteEdges& first, const MatteEdges& second, int32_t fields, std::vector<Pixel>& image,
              int32_t height, int32_t width, TestAbortFn testAbort = nullptr,
              ProgressIndicateFn progress = nullptr) {
  return SoftmaskFrame(second.left, first.left, second.top, first.top, second.right, first.right,
                       second.bottom, first.bottom, fields, image.data(), height, width, second.blend,
                       first.blend, testAbort, progress);
}

// Setting the lowest alpha bit means no input pixel is 0, so a cleared pixel can always be told
// from one that was left alone.
std::vector<Pixel> MarkedFrame(int32_t width, int32_t height, uint32_t seed) {
  auto frame = vfxtest::RandomFrame(width, height, seed);
  for (Pixel& p : frame) p |= 0x01000000u;
  return frame;
}

Pixel At(const std::vector<Pixel>& frame, int32_t width, int x, int y) {
  return frame[static_cast<size_t>(y) * width + x];
}

}  // namespace

// The expected alphas follow f = dist * 255 / softness and alpha * f / 256, both cut to whole
// numbers. Distance 20 at softness 100 gives f 51, and 255 * 51 / 256 = 50.8 becomes 50. Full
// alpha therefore drops to 1 just inside the edge, where f is 2.
TEST(FadeEdgePixel, DistanceToTheNearestEdge) {
  // The 320 x 240 start rectangle: softness 100, slope 0.75, intercepts 0 and 240.
  struct Case {
    const char* what;
    int x, y;
    uint32_t alphaIn, alphaOut;
    float softness;
  } cases[] = {
      {"left triangle, dist 20, f 51", 100, 120, 255, 50, 100},
      {"same fade on half alpha", 100, 120, 128, 25, 100},
      {"centre, bottom triangle, dist 80, f 204", 160, 120, 255, 203, 100},
      {"just inside the left edge, f 2", 81, 120, 255, 1, 100},
      {"right triangle, dist 40, f 102", 200, 120, 255, 101, 100},
      {"bottom triangle, dist 10 * 4/3, f 34", 160, 70, 255, 33, 100},
      {"top triangle, dist 10 * 4/3, f 34", 160, 170, 255, 33, 100},
      {"dist not below softness", 160, 120, 255, 255, 80},
      {"transparent stays transparent", 100, 120, 0, 0, 100},
      {"no softness, no fade", 81, 61, 255, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pixel p = MakePixel(c.alphaIn, 11, 22, 33);
    // The lines y = 0.75x and y = 240 - 0.75x cut the rectangle into four triangles. At x 100 they
    // pass through 75 and 165, so y 120 is in the left triangle and its distance is 100 - 80 = 20.
    // In the top and bottom triangles the vertical distance is divided by the slope, hence the
    // factor 4/3.
    FadeEdgePixel(&p, c.softness, 0.75f, c.x, c.y, 0.0f, 240.0f, 180, 60, 80, 240);
    EXPECT_EQ(p, MakePixel(c.alphaOut, 11, 22, 33));
  }
}

TEST(SoftmaskFrame, StartRectangleWithBlend50) {
  const Pixel opaque = MakePixel(255, 40, 50, 60);
  auto frame = vfxtest::UniformFrame(320, 240, opaque);
  EXPECT_EQ(Matte(kStartEdges, kStartEdges, 0, frame, 240, 320), 1);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      // All four comparisons are strict: rows 60 and 180 and columns 80 and 240 must be cleared
      // too.
      const bool inside = 60 < y && y < 180 && 80 < x && x < 240;
      const Pixel p = At(frame, 320, x, y);
      // Colour is kept inside; only alpha fades.
      ASSERT_EQ(inside ? p & 0x00ffffffu : p, inside ? opaque & 0x00ffffffu : 0u) << x << " " << y;
    }
  }
  // These are the points and alphas of the single-pixel cases, so they confirm that the frame code
  // derives the same slope, intercepts and softness from the percentages.
  EXPECT_EQ(AlphaOf(At(frame, 320, 100, 120)), 50u);
  EXPECT_EQ(AlphaOf(At(frame, 320, 160, 120)), 203u);
  EXPECT_EQ(AlphaOf(At(frame, 320, 81, 120)), 1u);
}

TEST(SoftmaskFrame, NoBlendIsCropWithoutTheLowEdges) {
  // Crop also keeps row B, row T and column L; the matte keeps strictly inside.
  struct Case {
    MatteEdges edges;
    // Pixel positions are (edge + 50) percent of the frame size. Left -10 gives 40% of 320 = 128,
    // Bottom -20 gives 30% of 240 = 72, and Top 40 gives 90% of 240 = 216.
    int L, B, T;
  } cases[] = {
      {{-25, 25, 25, -25, 0}, 80, 60, 180},
      {{-50, 50, 50, -50, 0}, 0, 0, 240},
      {{-10, 40, 30, -20, 0}, 128, 72, 216},
  };
  for (const Case& c : cases) {
    const auto input = MarkedFrame(320, 240, 4);
    auto matte = input;
    auto crop = input;
    const MatteEdges& e = c.edges;
    Matte(e, e, 0, matte, 240, 320);
    CropFrame(e.left, e.left, e.top, e.top, e.right, e.right, e.bottom, e.bottom, 0, crop.data(), 240, 320,
              nullptr, nullptr);
    for (int x = 0; x < 320; ++x) {
      crop[static_cast<size_t>(c.B) * 320 + x] = 0;
      // A Top of 50 puts T at 240, one past the last row, so there is no row to clear.
      if (c.T < 240) crop[static_cast<size_t>(c.T) * 320 + x] = 0;
    }
    for (int y = 0; y < 240; ++y) crop[static_cast<size_t>(y) * 320 + c.L] = 0;
    EXPECT_EQ(matte, crop) << c.L;
    // Equality alone would also hold if both kernels had cleared everything.
    EXPECT_NE(matte, vfxtest::UniformFrame(320, 240, 0));
  }
}

TEST(SoftmaskFrame, NoInsideClearsTheWholeFrame) {
  // In the fifth case 49.8% and 50.2% of 320 are 159.36 and 160.64, cut to 159 and 160, which
  // leaves no column between them.
  const MatteEdges cases[] = {
      {25, 25, -25, -25, 50},     // Right left of Left
      {-25, -25, 25, 25, 50},     // Top below Bottom
      {10, 25, 10, -25, 50},      // Left = Right
      {-25, 5, 25, 5, 50},        // Top = Bottom
      {-0.2f, 25, 0.2f, -25, 0},  // R = L + 1: no column strictly between
      {0, 0, 0, 0, 0},            // what a missing parameter block gives
  };
  for (const MatteEdges& e : cases) {
    auto frame = MarkedFrame(320, 240, 2);
    Matte(e, e, 8, frame, 240, 320);
    EXPECT_EQ(frame, vfxtest::UniformFrame(320, 240, 0)) << e.left << " " << e.top;
  }
}

TEST(SoftmaskFrame, FieldModeGivesEvenRowsTheSecondSet) {
  const MatteEdges first{-25, 25, 25, -25, 20};
  const MatteEdges second{-30, 35, 20, -10, 70};
  const auto input = MarkedFrame(200, 150, 6);
  // The two single-set runs serve as expected values: the fielded frame has to be made of
  // alternating rows from them.
  auto onlyFirst = input, onlySecond = input, fielded = input, unfielded = input;
  Matte(first, first, 0, onlyFirst, 150, 200);
  Matte(second, second, 0, onlySecond, 150, 200);
  Matte(first, second, 8, fielded, 150, 200);
  Matte(first, second, 0, unfielded, 150, 200);
  ASSERT_NE(onlyFirst, onlySecond);
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 200; ++x) {
      ASSERT_EQ(At(fielded, 200, x, y), At(y % 2 == 0 ? onlySecond : onlyFirst, 200, x, y)) << x << " " << y;
    }
  }
  // Without the field flag the second set must have no effect, even though it was passed in.
  EXPECT_EQ(unfielded, onlyFirst);
}

TEST(SoftmaskFrame, ProgressThenAbortBeforeEachRow) {
  auto frame = MarkedFrame(6, 3, 1);
  CallbackRecorder::Reset();
  EXPECT_EQ(Matte(kStartEdges, kStartEdges, 0, frame, 3, 6, CallbackRecorder::testAbort(),
                  CallbackRecorder::progress()),
            1);
  // Three rows give four progress calls, because a closing call reports the full height after the
  // loop. Abort is polled just once per row.
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(CallbackRecorder::abortCalls(), 3);
}

TEST(SoftmaskFrame, AbortKeepsLaterRowsAsTheyWere) {
  const auto input = MarkedFrame(320, 240, 8);
  auto frame = input;
  CallbackRecorder::Reset(101);  // stops before row 100
  EXPECT_EQ(Matte(kStartEdges, kStartEdges, 0, frame, 240, 320, CallbackRecorder::testAbort(),
                  CallbackRecorder::progress()),
            1);
  auto finished = input;
  Matte(kStartEdges, kStartEdges, 0, finished, 240, 320);
  const size_t done = 100 * 320;
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + done, finished.begin()));
  EXPECT_TRUE(std::equal(frame.begin() + done, frame.end(), input.begin() + done));
  const auto& calls = CallbackRecorder::progressCalls();
  // Rows 0 to 100 report progress before their poll, which makes 101 calls, and the closing call
  // is the 102nd. After an abort it repeats the row reached, 100, and not the height. The return
  // value is 1 even so.
  ASSERT_EQ(calls.size(), 102u);
  EXPECT_EQ(calls[100], (ProgressCall{100, 240}));
  EXPECT_EQ(calls[101], (ProgressCall{100, 240}));
}

// The image pointer is null, so touching a pixel would crash. Width 0 still walks its two rows and
// reports them, while a height of 0 or less goes straight to the closing call.
TEST(SoftmaskFrame, EmptyFramesTouchNothing) {
  CallbackRecorder::Reset();
  for (auto [height, width] : {std::pair{0, 5}, std::pair{-2, 5}, std::pair{2, 0}}) {
    EXPECT_EQ(SoftmaskFrame(-25, -25, 25, 25, 25, 25, -25, -25, 8, nullptr, height, width, 50, 50,
                            CallbackRecorder::testAbort(), CallbackRecorder::progress()),
              1);
  }
  EXPECT_EQ(CallbackRecorder::progressCalls(),
            (std::vector<ProgressCall>{{0, 0}, {0, -2}, {0, 2}, {1, 2}, {2, 2}}));
}

TEST(SoftmaskFrame, MatchesReferenceOnRandomInput) {
  std::mt19937 rng(77);
  const auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  // Whole and half percents hit the rounding boundaries; arbitrary ones the rest.
  const auto edge = [&] {
    const float value = uniform(-60.0f, 60.0f);
    // About a third of the edges snap to half percents.
    return rng() % 3 == 0 ? std::round(value * 2.0f) / 2.0f : value;
  };
  // Left and Bottom mostly low, Right and Top mostly high, so most runs have an inside.
  const auto edges = [&] {
    // Braced initialisers are evaluated left to right, so the random draws have a fixed order and
    // each run is repeatable. Blend reaches from -10 to 110 to cover values outside 0 to 100 as
    // well.
    MatteEdges e{edge() - 20, edge() + 20, edge() + 20, edge() - 20, uniform(-10.0f, 110.0f)};
    if (rng() % 4 == 0) e.blend = std::round(e.blend);
    return e;
  };
  for (int run = 0; run < 400; ++run) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % 120);
    const int32_t height = 1 + static_cast<int32_t>(rng() % 90);
    const MatteEdges first = edges(), second = edges();
    const bool fields = rng() % 2 == 0;
    auto expected = vfxtest::RandomFrame(width, height, run);
    // Copied before the reference runs, because the reference overwrites its frame.
    const auto input = expected;
    SoftmaskReference(first, second, fields, expected, height, width);
    vfxtest::OnEveryKernelPath([&] {
      auto frame = input;
      Matte(first, second, fields ? 8 : 0, frame, height, width);
      // A failed assertion returns from this lambda only, not from the test body. The run number
      // is also the image seed, but the edges depend on the draws of all earlier runs.
      ASSERT_EQ(frame, expected) << "run " << run;
    });
  }
}
