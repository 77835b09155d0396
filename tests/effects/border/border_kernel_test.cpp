/*
 * Checks BorderFrame, which paints a solid colour in place along the four edges of a frame, with
 * band sizes given as percentages of half the height and half the width. Field mode, selected by
 * 8, visits the even rows and then the odd ones, but must paint the same pixels as frame mode. The
 * helpers below build frames in which painted pixels stand out and reduce them to row lists;
 * random input is compared with BorderReference on every kernel path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "border_kernel.h"
#include "border_reference.h"
#include "every_kernel_path.h"
#include "kernel_harness.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

namespace {

const Pixel kOpaqueBlack = MakePixel(255, 0, 0, 0);

// Shortens the call for tests that need no callbacks: the colour is split into the four channel
// arguments and defaults to the one that MarkedFrame leaves out.
int32_t Border(std::vector<Pixel>& frame, int32_t height, int32_t width, float horizontalWidth,
               float verticalWidth, int32_t fields = 0, Pixel colour = kOpaqueBlack) {
  return BorderFrame(static_cast<int32_t>(RedOf(colour)), static_cast<int32_t>(GreenOf(colour)),
                     static_cast<int32_t>(BlueOf(colour)), static_cast<int32_t>(AlphaOf(colour)), horizontalWidth,
                     verticalWidth, frame.data(), height, width, nullptr, nullptr, fields);
}

// A frame without the colour 0xff000000 anywhere, so every painted Pixel shows.
std::vector<Pixel> MarkedFrame(int32_t width, int32_t height, uint32_t seed) {
  auto frame = vfxtest::RandomFrame(width, height, seed);
  // Clears the lowest alpha bit, so alpha is at most 254 and no pixel can equal kOpaqueBlack
  // before painting.
  for (Pixel& p : frame) p &= 0xfeffffffu;
  return frame;
}

// Rows painted across a one-column frame with no vertical bands.
std::vector<int> PaintedRows(int32_t height, float horizontalWidth, int32_t fields) {
  auto frame = MarkedFrame(1, height, 1);
  // With one column and no vertical bands, a single pixel tells whether its whole row was painted.
  Border(frame, height, 1, horizontalWidth, 0.0f, fields);
  std::vector<int> rows;
  for (int y = 0; y < height; ++y) {
    if (frame[y] == kOpaqueBlack) rows.push_back(y);
  }
  return rows;
}

std::vector<int> Range(int from, int to) {  // from .. to inclusive
  std::vector<int> r;
  for (int i = from; i <= to; ++i) r.push_back(i);
  return r;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Records the steps of a run that is not aborted. Abort is asked once per step except the closing
// one, hence the count minus one, which also holds for a frame without rows.
std::vector<ProgressCall> RecordProgress(int32_t height, int32_t width, int32_t fields) {
  std::vector<Pixel> frame(vfxtest::UniformFrame(width, height, 0));
  CallbackRecorder::Reset();
  EXPECT_EQ(BorderFrame(0, 0, 0, 255, 5.0f, 5.0f, frame.empty() ? nullptr : frame.data(), height, width,
                        CallbackRecorder::testAbort(), CallbackRecorder::progress(), fields),
            1);
  EXPECT_EQ(CallbackRecorder::abortCalls(), static_cast<int>(CallbackRecorder::progressCalls().size()) - 1);
  return CallbackRecorder::progressCalls();
}

}  // namespace

TEST(BorderFrame, StartValuesOn640x480) {
  const auto input = MarkedFrame(640, 480, 3);
  for (int32_t fields : {0, 8}) {
    auto frame = input;
    EXPECT_EQ(Border(frame, 480, 640, 5.0f, 5.0f, fields), 1);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        // 5 percent of half the height, 240, is 12 rows, and 5 percent of half the width, 320, is
        // 16 columns: rows 0 to 11 and 468 to 479, columns 0 to 15 and 624 to 639.
        const bool band = y <= 11 || y >= 468 || x <= 15 || x >= 624;
        const size_t i = static_cast<size_t>(y) * 640 + x;
        ASSERT_EQ(frame[i], band ? kOpaqueBlack : input[i]) << x << " " << y << " fields " << fields;
      }
    }
  }
}

// The expected rows are those with y < hb or y >= height - hb, where hb is the unrounded band
// height. For 576 rows hb is 14.4, so the top band ends with row 14 and the bottom one begins at
// 562, the first row not below 561.6. For 2 rows, hb 0.5 catches row 0 but not row 1.
TEST(BorderFrame, BandRows) {
  struct Case {
    int32_t height;
    float horizontalWidth;
    std::vector<int> rows;
  } cases[] = {
      {576, 5.0f, Join(Range(0, 14), Range(562, 575))},  // hb 14.4: one row more on top
      {520, 5.0f, Join(Range(0, 12), Range(507, 519))},  // hb exactly 13
      {2, 50.0f, {0}},                                   // hb 0.5
      {7, 0.0f, {}},
      {7, -20.0f, {}},
      {3, 1000.0f, Range(0, 2)},
  };
  for (const Case& c : cases) {
    for (int32_t fields : {0, 8}) {
      EXPECT_EQ(PaintedRows(c.height, c.horizontalWidth, fields), c.rows)
          << c.height << " at " << c.horizontalWidth << " fields " << fields;
    }
  }
}

// At 100 percent the two bands meet in the middle, and rounding must not leave a gap. For height
// 7, hb is 3.5: rows 0 to 3 belong to the top and 4 to 6 to the bottom.
TEST(BorderFrame, FullWidthPaintsEveryRow) {
  for (int32_t height = 1; height <= 1200; ++height) {
    ASSERT_EQ(PaintedRows(height, 100.0f, 0), Range(0, height - 1)) << height;
  }
}

TEST(BorderFrame, FieldModePaintsTheBandsOfFrameMode) {
  std::mt19937 rng(5);
  for (int run = 0; run < 200; ++run) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % 50);
    const int32_t height = 1 + static_cast<int32_t>(rng() % 60);
    const float hw = std::uniform_real_distribution<float>(0.0f, 100.0f)(rng);
    const float vw = std::uniform_real_distribution<float>(0.0f, 100.0f)(rng);
    auto framed = MarkedFrame(width, height, run);
    auto fielded = framed;
    Border(framed, height, width, hw, vw, 0);
    Border(fielded, height, width, hw, vw, 8);
    ASSERT_EQ(fielded, framed) << width << " x " << height << " at " << hw << ", " << vw;
  }
}

// Values outside a byte are cut to their low eight bits, not limited to the range: 0x107 becomes
// 0x07 and -1 becomes 0xff. Alpha 0 is painted like any other value.
TEST(BorderFrame, ColourIsTheLowBitsOfEachValue) {
  auto frame = MarkedFrame(4, 4, 2);
  BorderFrame(0x107, -1, 0x42, 0, 100.0f, 0.0f, frame.data(), 4, 4, nullptr, nullptr, 0);
  EXPECT_EQ(frame, vfxtest::UniformFrame(4, 4, MakePixel(0, 0x07, 0xff, 0x42)));  // transparent, coloured
}

// In field mode each pass takes (height + 1) / 2 steps and the second counts from height / 2.
// Height 5 thus gives 0, 1, 2, then 2, 3, 4, then 6 as the closing step, so with odd heights a
// number repeats and the last one exceeds the height.
TEST(BorderFrame, ProgressSequences) {
  EXPECT_EQ(RecordProgress(3, 4, 0), (std::vector<ProgressCall>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(RecordProgress(5, 4, 8),
            (std::vector<ProgressCall>{{0, 5}, {1, 5}, {2, 5}, {2, 5}, {3, 5}, {4, 5}, {6, 5}}));
  EXPECT_EQ(RecordProgress(4, 4, 8), (std::vector<ProgressCall>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_EQ(RecordProgress(1, 4, 0), (std::vector<ProgressCall>{{0, 1}, {1, 1}}));
  EXPECT_EQ(RecordProgress(1, 4, 8), (std::vector<ProgressCall>{{0, 1}, {0, 1}, {2, 1}}));
  EXPECT_EQ(RecordProgress(0, 4, 8), (std::vector<ProgressCall>{{0, 0}}));
  EXPECT_EQ(RecordProgress(-3, 4, 0), (std::vector<ProgressCall>{{0, -3}}));
  EXPECT_EQ(RecordProgress(3, 0, 8), (std::vector<ProgressCall>{{0, 3}, {1, 3}, {1, 3}, {2, 3}, {4, 3}}));
}

// The odd pass takes as many steps as the even one, so for height 5 its third step falls on row 5,
// just beyond the frame. The buffer has a sixth row to show that nothing is painted there; the
// frame itself ends at index 20.
TEST(BorderFrame, OddHeightInFieldModeStaysInsideTheFrame) {
  // One extra row holds a sentinel that must survive.
  std::vector<Pixel> frame(4 * 6, 0x12345678u);
  EXPECT_EQ(BorderFrame(1, 2, 3, 4, 100.0f, 0.0f, frame.data(), 5, 4, nullptr, nullptr, 8), 1);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.begin() + 20, [](Pixel p) { return p == MakePixel(4, 1, 2, 3); }));
  EXPECT_TRUE(std::all_of(frame.begin() + 20, frame.end(), [](Pixel p) { return p == 0x12345678u; }));
}

TEST(BorderFrame, AbortInSecondPassLeavesEvenRowsDone) {
  const auto input = MarkedFrame(3, 8, 4);
  auto frame = input;
  CallbackRecorder::Reset(6);  // rows 0, 2, 4, 6, then row 1, then stop before row 3
  EXPECT_EQ(BorderFrame(0, 0, 0, 255, 100.0f, 0.0f, frame.data(), 8, 3, CallbackRecorder::testAbort(),
                        CallbackRecorder::progress(), 8),
            0);
  const std::set<int> done{0, 1, 2, 4, 6};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 3; ++x) {
      const size_t i = static_cast<size_t>(y) * 3 + x;
      EXPECT_EQ(frame[i], done.count(y) != 0 ? kOpaqueBlack : input[i]) << y;
    }
  }
  // Row 1 was step 4 and row 3 is step 5, reported before the abort question that stopped the run.
  EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{5, 8}));  // no final step
}

TEST(BorderFrame, MatchesReferenceOnRandomInput) {
  std::mt19937 rng(11);
  // Draws percentages a little beyond both ends of the range; about a third are cut to whole
  // numbers, so that band edges also fall exactly on row or column boundaries.
  const auto percent = [&rng] {
    const float value = std::uniform_real_distribution<float>(-5.0f, 105.0f)(rng);
    return rng() % 3 == 0 ? static_cast<float>(static_cast<int>(value)) : value;
  };
  for (int run = 0; run < 400; ++run) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % 90);
    const int32_t height = 1 + static_cast<int32_t>(rng() % 70);
    // Red goes from -100 to 499, so values that do not fit in a byte are covered as well.
    const int red = static_cast<int>(rng() % 600) - 100, green = static_cast<int>(rng() % 256),
              blue = static_cast<int>(rng() % 256), alpha = static_cast<int>(rng() % 256);
    const float hw = percent(), vw = percent();
    const int32_t fields = rng() % 2 == 0 ? 8 : 0;
    auto expected = vfxtest::RandomFrame(width, height, run);
    // Has to be copied before the reference paints over expected, because the kernel needs the
    // same unpainted frame.
    const auto input = expected;
    BorderReference(red, green, blue, alpha, hw, vw, expected, height, width);
    // The reference takes no field argument, as both modes must give the same picture. A failed
    // ASSERT leaves only the lambda, so later runs still take place.
    vfxtest::OnEveryKernelPath([&] {
      auto frame = input;
      BorderFrame(red, green, blue, alpha, hw, vw, frame.data(), height, width, nullptr, nullptr, fields);
      ASSERT_EQ(frame, expected) << "run " << run;
    });
  }
}
