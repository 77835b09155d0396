/*
 * Checks the crop kernel directly on frames held in memory. The rectangle tests go through Crop,
 * which edits the frame in place, and ExpectKept then compares the result with the saved input:
 * pixels inside the rectangle are unchanged, the others are 0. Hand-worked cases pin down
 * rounding, limits and fields, and a comparison with CropReference covers random sizes and edges.
 * CallbackRecorder is shared state, so the tests that read it reset it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "crop_kernel.h"
#include "crop_reference.h"
#include "kernel_harness.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

namespace {

constexpr CropEdges kStartEdges{-25, 25, 25, -25};

// The kernel takes each edge as a pair with the second set's value in front, and the abort
// callback before the progress callback. This wrapper hides both orders, so swapping arguments
// here would silently exchange the fields' rectangles.
int32_t Crop(const CropEdges& first, const CropEdges& second, int32_t fields, std::vector<Pixel>& image,
             int32_t height, int32_t width, ProgressIndicateFn progress = nullptr,
             TestAbortFn testAbort = nullptr) {
  return CropFrame(second.left, first.left, second.top, first.top, second.right, first.right, second.bottom,
                   first.bottom, fields, image.data(), height, width, testAbort, progress);
}

// A random frame with no Pixel 0, so every cleared Pixel shows.
std::vector<Pixel> MarkedFrame(int32_t width, int32_t height, uint32_t seed) {
  auto frame = vfxtest::RandomFrame(width, height, seed);
  for (Pixel& p : frame) p |= 0x01000000u;
  return frame;
}

// Kept: columns xMin .. xMax - 1 of rows yMin .. yMax.
struct Kept {
  int xMin, xMax, yMin, yMax;
};

// With rowParity 0 or 1 only the even or odd rows are checked; -1 checks them all. A failed ASSERT
// leaves this helper only, and the calling test goes on.
void ExpectKept(const std::vector<Pixel>& input, const std::vector<Pixel>& output, int32_t width,
                int32_t height, const Kept& k, int rowParity = -1) {
  for (int y = 0; y < height; ++y) {
    if (rowParity >= 0 && y % 2 != rowParity) continue;
    for (int x = 0; x < width; ++x) {
      const bool kept = k.yMin <= y && y <= k.yMax && k.xMin <= x && x < k.xMax;
      const size_t i = static_cast<size_t>(y) * width + x;
      ASSERT_EQ(output[i], kept ? input[i] : 0u) << "x " << x << " y " << y;
    }
  }
}

}  // namespace

// An edge is a percentage from the centre, and 50 is added to place it: Left -25 of 320 columns is
// 25%, column 80. Top counts towards higher rows, so Top 10 of 240 rows is 60%, row 144. The end
// column is exclusive but the end row is inclusive, which is why equal rows still keep one row
// while equal columns keep nothing.
TEST(CropFrame, RectangleCases) {
  struct Case {
    const char* what;
    int32_t width, height;
    CropEdges edges;
    Kept kept;
  } cases[] = {
      {"start values", 320, 240, kStartEdges, {80, 240, 60, 180}},
      {"pairs given the other way round", 320, 240, {25, -25, -25, 25}, {80, 240, 60, 180}},
      {"whole frame", 320, 240, {-50, 50, 50, -50}, {0, 320, 0, 240}},
      {"all edges at the centre", 320, 240, {0, 0, 0, 0}, {160, 160, 120, 120}},
      {"equal rows keep one row", 320, 240, {-25, 10, 25, 10}, {80, 240, 144, 144}},
      {"edges beyond the frame are limited", 320, 240, {-80, 90, 75, -60}, {0, 320, 0, 240}},
      // (37.7 * 333) = 12554.1 -> 12554 / 100 = 125; (62.3 * 333) = 20745.9 -> 207.
      {"both truncations", 333, 77, {-12.3f, 11.9f, 12.3f, -49.99f}, {125, 207, 0, 47}},
      {"one-column rectangle", 100, 10, {-0.5f, 50, 0.5f, -50}, {49, 50, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto input = MarkedFrame(c.width, c.height, 7);
    auto frame = input;
    // Both sets are the same here, so field mode has to give the same rectangle as a plain frame.
    for (int32_t fields : {0, 8}) {
      frame = input;
      EXPECT_EQ(Crop(c.edges, c.edges, fields, frame, c.height, c.width), 1);
      ExpectKept(input, frame, c.width, c.height, c.kept);
    }
  }
}

TEST(CropFrame, FieldModeGivesEvenRowsTheSecondSet) {
  const CropEdges whole{-50, 50, 50, -50};
  // Top 40 lands on 90% of 240, row 216, and Bottom -20 on 30%, row 72.
  const CropEdges shifted{-10, 40, 30, -20};  // columns 128..255, rows 72..216 of 320 x 240
  const auto input = MarkedFrame(320, 240, 3);

  auto frame = input;
  Crop(kStartEdges, shifted, 8, frame, 240, 320);
  ExpectKept(input, frame, 320, 240, {128, 256, 72, 216}, 0);
  ExpectKept(input, frame, 320, 240, {80, 240, 60, 180}, 1);

  frame = input;
  Crop(kStartEdges, whole, 0, frame, 240, 320);  // without fields the second set is unused
  ExpectKept(input, frame, 320, 240, {80, 240, 60, 180});
}

TEST(CropFrame, FarOutEdgesSaturate) {
  const float inf = std::numeric_limits<float>::infinity();
  const auto input = MarkedFrame(40, 30, 5);
  auto frame = input;
  Crop({-1e30f, 1e30f, inf, -inf}, {}, 0, frame, 30, 40);
  EXPECT_EQ(frame, input);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows still span the whole frame; it is the empty column range 0 to 0 that clears
  // everything.
  Crop({nan, 50, nan, -50}, {}, 0, frame, 30, 40);  // Left and Right both on column 0: nothing kept
  EXPECT_EQ(frame, vfxtest::UniformFrame(40, 30, 0));
}

TEST(CropFrame, ProgressPerRowNeverAsksToAbort) {
  auto frame = MarkedFrame(5, 3, 1);
  CallbackRecorder::Reset(1);  // would abort at once if it were asked
  EXPECT_EQ(Crop(kStartEdges, kStartEdges, 0, frame, 3, 5, CallbackRecorder::progress(),
                 CallbackRecorder::testAbort()),
            1);
  // One call comes for each row, then a last one with the step equal to the height.
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(CallbackRecorder::abortCalls(), 0);
}

TEST(CropFrame, EmptyFramesTouchNothing) {
  CallbackRecorder::Reset();
  // The pairs are height, then width. Without rows only the closing call at step 0 is made, but a
  // frame with rows and no columns still counts every row. The null image shows that no pixel is
  // touched.
  for (auto [height, width] : {std::pair{0, 5}, std::pair{-2, 5}, std::pair{3, 0}, std::pair{2, -4}}) {
    EXPECT_EQ(CropFrame(0, 0, 0, 0, 0, 0, 0, 0, 8, nullptr, height, width, nullptr, CallbackRecorder::progress()),
              1);
  }
  EXPECT_EQ(CallbackRecorder::progressCalls(),
            (std::vector<ProgressCall>{{0, 0}, {0, -2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 2}, {1, 2}, {2, 2}}));
}

TEST(FillPixels, StoresExactlyCount) {
  for (int32_t count : {-3, 0, 1, 6}) {
    // The pixels before and after the filled run act as guards: even count 6 fills only indices 1
    // to 6, leaving 0 and 7 as they were.
    std::vector<Pixel> pixels(8, 0x12345678u);
    FillPixels(pixels.data() + 1, 0xabcdef01u, count);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(pixels[i], i >= 1 && i <= count ? 0xabcdef01u : 0x12345678u) << count << " " << i;
    }
  }
}

TEST(CropFrame, MatchesReferenceOnRandomInput) {
  std::mt19937 rng(2024);
  // Whole and half percents hit the rounding boundaries; arbitrary ones the rest.
  const auto edge = [&rng] {
    // The range goes past 50 on both sides so that the limits at the frame's border are reached
    // too.
    const float value = std::uniform_real_distribution<float>(-70.0f, 70.0f)(rng);
    // Doubling, rounding and halving gives the nearest half: 12.3 becomes 24.6, then 25, then
    // 12.5.
    return rng() % 3 == 0 ? std::round(value * 2.0f) / 2.0f : value;
  };
  for (int run = 0; run < 400; ++run) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % 90);
    const int32_t height = 1 + static_cast<int32_t>(rng() % 70);
    const CropEdges first{edge(), edge(), edge(), edge()};
    const CropEdges second{edge(), edge(), edge(), edge()};
    const bool fields = rng() % 2 == 0;
    auto expected = MarkedFrame(width, height, run);
    auto frame = expected;
    CropReference(first, second, fields, expected, height, width);
    Crop(first, second, fields ? 8 : 0, frame, height, width);
    ASSERT_EQ(frame, expected) << "run " << run;
  }
}
