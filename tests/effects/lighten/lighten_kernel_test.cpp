/*
 * Calls BrightnessFrame directly, without loading a module. Single pixels with known results fix
 * the arithmetic and the clamping, and random frames are compared with the reference on every
 * kernel path. CallbackRecorder keeps its state between calls, so tests that inspect callbacks
 * reset it before each run.
 */
#include <gtest/gtest.h>

#include "kernel_harness.h"
#include "every_kernel_path.h"
#include "lighten_kernel.h"
#include "lighten_reference.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

// The delta is level * 255 / 100, truncated towards zero, added to each colour and clamped to
// 0..255; alpha stays. Level -20 gives -51, so 40, 52, 60 become 0, 1, 9. INT32_MIN times 255 does
// not fit 32 bits, yet must still end in black.
TEST(BrightnessFrame, LevelsOnChannels) {
  struct Case {
    int32_t level;
    Pixel in, out;
  } cases[] = {
      {100, MakePixel(0x12, 0, 100, 255), MakePixel(0x12, 255, 255, 255)},
      {-100, MakePixel(0x34, 0, 100, 255), MakePixel(0x34, 0, 0, 0)},
      {50, MakePixel(255, 0, 100, 200), MakePixel(255, 127, 227, 255)},  // delta 127
      {1, MakePixel(255, 0, 10, 254), MakePixel(255, 2, 12, 255)},       // delta 2
      {-1, MakePixel(255, 0, 10, 1), MakePixel(255, 0, 8, 0)},
      {39, MakePixel(255, 0, 1, 156), MakePixel(255, 99, 100, 255)},  // delta 99
      {20, MakePixel(9, 250, 250, 250), MakePixel(9, 255, 255, 255)},
      {-20, MakePixel(9, 40, 52, 60), MakePixel(9, 0, 1, 9)},  // delta 51
      {0, MakePixel(1, 2, 3, 4), MakePixel(1, 2, 3, 4)},
      {300, MakePixel(0, 0, 0, 0), MakePixel(0, 255, 255, 255)},     // beyond the range: saturates
      {-300, MakePixel(0, 255, 255, 255), MakePixel(0, 0, 0, 0)},
      {INT32_MIN, MakePixel(7, 255, 255, 255), MakePixel(7, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    Pixel p = c.in;
    EXPECT_EQ(BrightnessFrame(c.level, &p, 1, 1, nullptr, nullptr), 1);
    EXPECT_EQ(p, c.out) << "level " << c.level;
  }
}

TEST(BrightnessFrame, ProgressAndAbort) {
  const auto input = vfxtest::RandomFrame(6, 5, 4);
  auto frame = input;
  CallbackRecorder::Reset();
  EXPECT_EQ(BrightnessFrame(30, frame.data(), 5, 6, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 1);
  EXPECT_EQ(CallbackRecorder::progressCalls(),
            (std::vector<ProgressCall>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));

  frame = input;
  CallbackRecorder::Reset(4);  // abort before row 3
  EXPECT_EQ(BrightnessFrame(30, frame.data(), 5, 6, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 0);
  auto expected = input;
  // Three finished rows are the same as a run over a height of 3; the rows below keep the input.
  BrightnessFrame(30, expected.data(), 3, 6, nullptr, nullptr);
  EXPECT_EQ(frame, expected);
  // Four reports for three finished rows: progress for row 3 goes out before the abort query that
  // stops it.
  EXPECT_EQ(CallbackRecorder::progressCalls().size(), 4u);
}

TEST(BrightnessFrame, HeightZeroReportsOnce) {
  CallbackRecorder::Reset();
  // With no rows the frame pointer is not read, so null is allowed.
  EXPECT_EQ(BrightnessFrame(50, nullptr, 0, 10, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 1);
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 0}}));
}

// Widths around the vector block size leave every length of plain tail.
TEST(BrightnessFrame, EveryPathMatchesTheReference) {
  const int32_t levels[] = {-300, -100, -99, -51, -1, 0, 1, 30, 50, 99, 100, 101, 300};
  vfxtest::OnEveryKernelPath([&] {
    // The seed starts again inside the lambda, so each path sees the same frames.
    uint32_t seed = 20;
    for (int32_t width : {1, 3, 4, 5, 8, 37}) {
      for (int32_t level : levels) {
        const auto input = vfxtest::RandomFrame(width, 3, seed++);
        auto frame = input;
        EXPECT_EQ(BrightnessFrame(level, frame.data(), 3, width, nullptr, nullptr), 1);
        auto expected = input;
        reference::BrightnessFrame(level, expected);
        EXPECT_EQ(frame, expected) << "level " << level << " width " << width;
      }
    }
  });
}
