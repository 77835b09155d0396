/*
 * Checks that GrayscaleFrame, working in place, sets red, green and blue to the largest of the
 * three and keeps alpha. Fixed pixels pin down that rule, and random frames are compared with a
 * reference on every kernel path. CallbackRecorder logs progress and abort calls, so it is reset
 * before a run whose calls are checked.
 */
#include <gtest/gtest.h>

#include "grayscale_kernel.h"
#include "grayscale_reference.h"
#include "kernel_harness.h"
#include "every_kernel_path.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

// The pixel (10, 200, 30) must give 200; an average would give 80.
TEST(GrayscaleFrame, PixelCases) {
  struct Case {
    Pixel in, out;
  } cases[] = {
      {MakePixel(255, 255, 0, 0), MakePixel(255, 255, 255, 255)},      // pure red
      {MakePixel(255, 0, 255, 0), MakePixel(255, 255, 255, 255)},      // pure green
      {MakePixel(255, 0, 0, 255), MakePixel(255, 255, 255, 255)},      // pure blue
      {MakePixel(0x80, 10, 200, 30), MakePixel(0x80, 200, 200, 200)},  // alpha kept
      {MakePixel(7, 90, 90, 90), MakePixel(7, 90, 90, 90)},            // already grey
      {MakePixel(0, 0, 0, 0), MakePixel(0, 0, 0, 0)},                  // black
      {MakePixel(255, 3, 1, 2), MakePixel(255, 3, 3, 3)},              // red largest
  };
  for (const Case& c : cases) {
    Pixel p = c.in;
    EXPECT_EQ(GrayscaleFrame(&p, 1, 1, nullptr, nullptr), 1);
    EXPECT_EQ(p, c.out) << std::hex << c.in;
  }
}

// Once the channels are equal, their maximum is the same value, so a second pass changes nothing.
TEST(GrayscaleFrame, IsIdempotent) {
  auto once = vfxtest::RandomFrame(13, 7, 1);
  GrayscaleFrame(once.data(), 7, 13, nullptr, nullptr);
  auto twice = once;
  GrayscaleFrame(twice.data(), 7, 13, nullptr, nullptr);
  EXPECT_EQ(once, twice);
}

TEST(GrayscaleFrame, ProgressBeforeEachRowThenFinalStep) {
  auto frame = vfxtest::RandomFrame(4, 3, 2);
  CallbackRecorder::Reset();
  EXPECT_EQ(GrayscaleFrame(frame.data(), 3, 4, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 1);
  EXPECT_EQ(CallbackRecorder::progressCalls(),
            (std::vector<ProgressCall>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(CallbackRecorder::abortCalls(), 3);
}

TEST(GrayscaleFrame, AbortLeavesLaterRowsUntouched) {
  const auto input = vfxtest::RandomFrame(5, 4, 3);
  auto frame = input;
  CallbackRecorder::Reset(3);  // stops before row 2
  EXPECT_EQ(GrayscaleFrame(frame.data(), 4, 5, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 0);
  auto expected = input;
  // Running the same input with a height of 2 converts rows 0 and 1 only, which is the state the
  // aborted run must leave.
  GrayscaleFrame(expected.data(), 2, 5, nullptr, nullptr);
  EXPECT_EQ(frame, expected);
  EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{2, 4}));  // no final step
}

TEST(GrayscaleFrame, EmptyFrameTouchesNothing) {
  CallbackRecorder::Reset();
  // The null pointer is allowed because no row is visited. The final step is still reported, with
  // the height passed on as it is, even -3.
  EXPECT_EQ(GrayscaleFrame(nullptr, 0, 5, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 1);
  EXPECT_EQ(GrayscaleFrame(nullptr, -3, 5, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 1);
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 0}, {0, -3}}));
}

TEST(GrayscaleFrame, EveryPathMatchesTheReference) {
  vfxtest::OnEveryKernelPath([] {
    // Set inside the lambda so that every path gets the same frames.
    uint32_t seed = 30;
    // Widths 4 and 8 divide evenly by four and the others do not, so code working in groups meets
    // leftover columns too.
    for (int32_t width : {1, 3, 4, 5, 8, 37}) {
      const auto input = vfxtest::RandomFrame(width, 5, seed++);
      auto frame = input;
      EXPECT_EQ(GrayscaleFrame(frame.data(), 5, width, nullptr, nullptr), 1);
      auto expected = input;
      reference::GrayscaleFrame(expected);
      EXPECT_EQ(frame, expected) << "width " << width;
    }
  });
}
