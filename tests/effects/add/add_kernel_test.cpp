/*
 * Checks AddRGBFrame, which scales the second frame by a percentage and adds it to the first in
 * place, keeping the first frame's alpha. Fixed pixels pin down rounding and saturation, and
 * random frames are compared with ReferenceAddRGB on every kernel path. The other tests pin down
 * the order of progress and abort calls; they share CallbackRecorder, so each run resets it first.
 */
#include <gtest/gtest.h>

#include <limits>

#include "add_kernel.h"
#include "add_reference.h"
#include "every_kernel_path.h"
#include "kernel_harness.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

TEST(AddRGBFrame, PixelCases) {
  // The two ends of int32_t guard the scaling arithmetic: kMax times 255 does not fit in 32 bits,
  // and kMin has no positive counterpart to negate into.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t strength;
    Pixel a, b, out;
  } cases[] = {
      // Full strength: saturated sum; white in either source gives white.
      {100, MakePixel(0x40, 200, 100, 0), MakePixel(0x00, 100, 100, 255), MakePixel(0x40, 255, 200, 255)},
      {100, MakePixel(0x00, 255, 255, 255), MakePixel(0xff, 3, 0, 90), MakePixel(0x00, 255, 255, 255)},
      // Full subtraction: difference floored at 0; a frame minus itself is black.
      {-100, MakePixel(0x80, 200, 10, 50), MakePixel(0x11, 50, 20, 50), MakePixel(0x80, 150, 0, 0)},
      {-100, MakePixel(0x7f, 12, 34, 56), MakePixel(0x7f, 12, 34, 56), MakePixel(0x7f, 0, 0, 0)},
      // Half strength truncates: 255 adds 127, 1 adds 0.
      {50, MakePixel(0xff, 0, 100, 10), MakePixel(0xff, 255, 1, 3), MakePixel(0xff, 127, 100, 11)},
      // Negative strength truncates toward zero: 1 subtracts 0, 3 subtracts 1 (not 2).
      {-50, MakePixel(0x20, 10, 10, 10), MakePixel(0x20, 1, 3, 255), MakePixel(0x20, 10, 9, 0)},
      {0, MakePixel(0x01, 9, 8, 7), MakePixel(0xff, 255, 255, 255), MakePixel(0x01, 9, 8, 7)},
      // Strengths far outside the dialog's range saturate without overflow.
      {10'000'000, MakePixel(0xff, 0, 10, 20), MakePixel(0, 255, 1, 0), MakePixel(0xff, 255, 255, 20)},
      {-10'000'000, MakePixel(0xff, 255, 10, 20), MakePixel(0, 255, 1, 0), MakePixel(0xff, 0, 0, 20)},
      {kMax, MakePixel(0xff, 0, 10, 20), MakePixel(0, 255, 1, 0), MakePixel(0xff, 255, 255, 20)},
      {kMin, MakePixel(0xff, 255, 10, 20), MakePixel(0, 255, 1, 0), MakePixel(0xff, 0, 0, 20)},
  };
  for (const Case& c : cases) {
    // The kernel writes its result over the first source, so it gets a copy and c.a stays intact
    // for the failure message.
    Pixel a = c.a;
    const Pixel b = c.b;
    EXPECT_EQ(AddRGBFrame(c.strength, &a, &b, 1, 1, nullptr, nullptr), 1);
    // The strength is streamed before std::hex so that it prints in decimal and only the pixels in
    // hex.
    EXPECT_EQ(a, c.out) << "strength " << c.strength << std::hex << " a " << c.a << " b " << c.b;
  }
}

// Every path, every strength of the dialog and some beyond it, and widths
// that leave every length of plain tail after the vector blocks.
TEST(AddRGBFrame, MatchesReferenceOnRandomFrames) {
  constexpr int32_t kHeight = 3;
  std::vector<int32_t> strengths;
  for (int32_t s = -100; s <= 100; ++s) strengths.push_back(s);
  for (int32_t s : {-10'000, -257, -101, 101, 150, 257, 10'000}) strengths.push_back(s);
  vfxtest::OnEveryKernelPath([&] {
    // The seed restarts inside the lambda, so each kernel path gets the same frames for a given
    // width and strength.
    uint32_t seed = 1;
    for (int32_t width : {1, 3, 4, 5, 37}) {
      for (int32_t strength : strengths) {
        const auto a = vfxtest::RandomFrame(width, kHeight, seed++);
        const auto b = vfxtest::RandomFrame(width, kHeight, seed++);
        auto result = a;
        auto bCopy = b;
        EXPECT_EQ(AddRGBFrame(strength, result.data(), bCopy.data(), kHeight, width, nullptr, nullptr), 1);
        EXPECT_EQ(result, ReferenceAddRGB(strength, a, b)) << "strength " << strength << " width " << width;
        // The second source must come back unchanged, since only the first one is the output.
        EXPECT_EQ(bCopy, b);
      }
    }
  });
}

// Progress is reported before each row and once more at the end, while abort is asked once per
// row: height 3 gives four progress calls and three abort calls. With no rows, a single step
// carrying the height as given remains.
TEST(AddRGBFrame, ProgressBeforeEachRowThenFinalStep) {
  struct Case {
    int32_t height;
    std::vector<ProgressCall> calls;
    int abortCalls;
  } cases[] = {
      {1, {{0, 1}, {1, 1}}, 1},
      {3, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}, 3},
      {0, {{0, 0}}, 0},
      {-2, {{0, -2}}, 0},
  };
  for (const Case& c : cases) {
    auto a = vfxtest::RandomFrame(4, c.height, 5);
    const auto b = vfxtest::RandomFrame(4, c.height, 6);
    CallbackRecorder::Reset();
    // Frames without rows are passed as null, so the kernel must not read a pixel before it has
    // looked at the height.
    EXPECT_EQ(AddRGBFrame(100, c.height > 0 ? a.data() : nullptr, c.height > 0 ? b.data() : nullptr, c.height,
                          4, CallbackRecorder::testAbort(), CallbackRecorder::progress()),
              1);
    EXPECT_EQ(CallbackRecorder::progressCalls(), c.calls) << "height " << c.height;
    EXPECT_EQ(CallbackRecorder::abortCalls(), c.abortCalls) << "height " << c.height;
  }
}

// The third abort question comes before row 2, so rows 0 and 1 are finished. Step 2 still appears
// in the progress calls because progress is reported before abort is asked.
TEST(AddRGBFrame, AbortKeepsDoneRowsAndLeavesTheRest) {
  constexpr int32_t kWidth = 6, kHeight = 5;
  const auto a = vfxtest::RandomFrame(kWidth, kHeight, 7);
  const auto b = vfxtest::RandomFrame(kWidth, kHeight, 8);
  auto frame = a;
  CallbackRecorder::Reset(3);  // stops before row 2
  EXPECT_EQ(AddRGBFrame(-40, frame.data(), b.data(), kHeight, kWidth, CallbackRecorder::testAbort(),
                        CallbackRecorder::progress()),
            0);
  auto expected = ReferenceAddRGB(-40, a, b);
  // Puts the original pixels back from index 12 (two rows of six) onward, where the kernel must
  // not have written.
  std::copy(a.begin() + 2 * kWidth, a.end(), expected.begin() + 2 * kWidth);
  EXPECT_EQ(frame, expected);
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 5}, {1, 5}, {2, 5}}));
}

// Rows without pixels still count as steps, so the callbacks run as usual although both frames are
// null.
TEST(AddRGBFrame, ZeroWidthTouchesNothing) {
  CallbackRecorder::Reset();
  EXPECT_EQ(AddRGBFrame(100, nullptr, nullptr, 2, 0, CallbackRecorder::testAbort(), CallbackRecorder::progress()),
            1);
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 2}, {1, 2}, {2, 2}}));
}
