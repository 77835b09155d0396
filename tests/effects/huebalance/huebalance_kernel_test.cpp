/*
 * Checks a colour balance that changes a frame in place, pushing its pixels along a red-cyan, a
 * green-magenta and a blue-yellow axis. Single pixels with worked results fix the arithmetic, then
 * a reference implementation judges random frames and extreme settings on the different kernel
 * paths. The last tests cover progress, abort and empty frames. The callback recorder is shared
 * state, so the tests that read it reset it first.
 */
#include <gtest/gtest.h>

#include <random>

#include "huebalance_kernel.h"
#include "huebalance_reference.h"
#include "every_kernel_path.h"
#include "kernel_harness.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

namespace {

struct Axes {
  int32_t redCyan = 0, greenMagenta = 0, blueYellow = 0;
};

// Callers give width before height, while ColorBalanceFrame takes height first. The frame is
// overwritten, so a test that needs its input again must keep a copy.
int32_t Balance(const Axes& a, std::vector<Pixel>& frame, int32_t width, int32_t height,
            TestAbortFn testAbort = nullptr, ProgressIndicateFn progress = nullptr) {
  return ColorBalanceFrame(a.redCyan, a.greenMagenta, a.blueYellow, frame.data(), height, width, testAbort,
                           progress);
}

}  // namespace

TEST(ColorBalanceFrame, PixelCases) {
  const Pixel black = MakePixel(255, 0, 0, 0), white = MakePixel(255, 255, 255, 255);
  // An axis value v acts with strength s = |v| * 255 / 100, cut to an integer, and a channel c
  // moves towards its end e, 255 or 0, by (e - c) * s / 256, cut towards zero. At 50, s is 127:
  // 100 rises by 155 * 127 / 256 = 76 to 176, or falls by 49 to 51. At 100, s is 255, so 255 falls
  // by 254 and stops at 1.
  const struct {
    const char* what;
    Axes axes;
    Pixel in, out;
  } cases[] = {
      {"red on black stops at 254", {.redCyan = 100}, black, MakePixel(255, 254, 0, 0)},
      {"red on white leaves 1", {.redCyan = 100}, white, MakePixel(255, 255, 1, 1)},
      {"cyan on white", {.redCyan = -100}, white, MakePixel(255, 1, 255, 255)},
      {"yellow on black", {.blueYellow = -100}, black, MakePixel(255, 254, 254, 0)},
      {"blue runs before red", {.redCyan = 100, .blueYellow = 100}, black, MakePixel(255, 254, 0, 1)},
      {"green 50 is 127/256", {.greenMagenta = 50}, MakePixel(0, 100, 100, 100), MakePixel(0, 51, 176, 51)},
      {"magenta 50", {.greenMagenta = -50}, MakePixel(0, 100, 100, 100), MakePixel(0, 176, 51, 176)},
      {"strength 1 is 2/256", {.blueYellow = 1}, MakePixel(0, 255, 255, 0), MakePixel(0, 254, 254, 1)},
      {"all axes 0 keep the pixel", {}, MakePixel(7, 1, 2, 3), MakePixel(7, 1, 2, 3)},
      {"beyond 100 acts as 100", {.redCyan = 250}, black, MakePixel(255, 254, 0, 0)},
      {"far below -100 acts as -100", {.blueYellow = INT32_MIN}, black, MakePixel(255, 254, 254, 0)},
      {"all three, alpha kept", {.redCyan = 30, .greenMagenta = -60, .blueYellow = 90},
       MakePixel(0x42, 10, 200, 90), MakePixel(0x42, 183, 7, 174)},
  };
  // The last case depends on the order blue, green, red: 10, 200, 90 becomes 2, 22, 237 at blue
  // strength 229, then 153, 9, 247 at magenta strength 153, then 183, 7, 174 at red strength 76.
  for (const auto& c : cases) {
    std::vector<Pixel> frame{c.in};
    EXPECT_EQ(Balance(c.axes, frame, 1, 1), 1);
    EXPECT_EQ(frame[0], c.out) << c.what;
  }
}

TEST(ColorBalanceFrame, NeutralAxesKeepEveryPixel) {
  const auto input = vfxtest::RandomFrame(23, 7, 4);
  auto frame = input;
  Balance({}, frame, 23, 7);
  EXPECT_EQ(frame, input);
}

// Every path on the same frames: random settings, and every combination of
// the extremes and the smallest pushes, on widths that leave vector tails.
TEST(ColorBalanceFrame, AgreesWithReferenceOnRandomFramesAndSettings) {
  vfxtest::OnEveryKernelPath([] {
    // Seeded inside the lambda, so each path draws the same sizes, settings and frames.
    std::mt19937 rng(4242);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    for (int round = 0; round < 300; ++round) {
      // Zero is in both ranges, so empty frames are compared too and must still return 1.
      const int32_t width = pick(0, 40), height = pick(0, 12);
      const Axes a{pick(-100, 100), pick(-100, 100), pick(-100, 100)};
      const auto input = vfxtest::RandomFrame(width, height, static_cast<uint32_t>(round + 1000));
      auto actual = input, expected = input;
      ASSERT_EQ(Balance(a, actual, width, height), 1);
      reference::ColorBalanceFrame(a.redCyan, a.greenMagenta, a.blueYellow, expected.data(), height, width,
                                   nullptr, nullptr);
      ASSERT_EQ(actual, expected) << "round " << round;
    }
    const int32_t values[] = {-100, -1, 0, 1, 100};
    for (int32_t r : values) {
      for (int32_t g : values) {
        for (int32_t b : values) {
          const auto input = vfxtest::RandomFrame(37, 3, static_cast<uint32_t>(r * 7 + g * 3 + b));
          auto actual = input, expected = input;
          ASSERT_EQ(Balance({r, g, b}, actual, 37, 3), 1);
          reference::ColorBalanceFrame(r, g, b, expected.data(), 3, 37, nullptr, nullptr);
          ASSERT_EQ(actual, expected) << r << " " << g << " " << b;
        }
      }
    }
  });
}

TEST(ColorBalanceFrame, ProgressBeforeEachRowThenFinalStep) {
  auto frame = vfxtest::RandomFrame(4, 1, 2);
  CallbackRecorder::Reset();
  EXPECT_EQ(Balance({.redCyan = 20}, frame, 4, 1, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 1);
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 1}, {1, 1}}));
  EXPECT_EQ(CallbackRecorder::abortCalls(), 1);
}

TEST(ColorBalanceFrame, AbortKeepsDoneRowsAndLeavesTheRest) {
  const Axes a{.redCyan = -40, .greenMagenta = 70, .blueYellow = 10};
  const auto input = vfxtest::RandomFrame(5, 4, 3);
  auto finished = input;
  Balance(a, finished, 5, 4);

  auto frame = input;
  CallbackRecorder::Reset(2);  // stops before row 1
  EXPECT_EQ(Balance(a, frame, 5, 4, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 0);
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 5, finished.begin()));
  EXPECT_TRUE(std::equal(frame.begin() + 5, frame.end(), input.begin() + 5));
  // Row 1 is reported before the abort question that stops it, hence two progress calls for one
  // finished row.
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 4}, {1, 4}}));
}

TEST(ColorBalanceFrame, EmptyFrameTouchesNothing) {
  CallbackRecorder::Reset();
  for (auto [height, width] : {std::pair{0, 5}, {-2, 5}, {1, 0}}) {
    EXPECT_EQ(ColorBalanceFrame(100, -100, 50, nullptr, height, width, CallbackRecorder::testAbort(),
                                CallbackRecorder::progress()),
              1);
  }
  // Without rows only the closing call comes, with 0 as its first number even for height -2. Width
  // 0 with height 1 still walks its row, which gives two progress calls and the single abort
  // question.
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 0}, {0, -2}, {0, 1}, {1, 1}}));
  EXPECT_EQ(CallbackRecorder::abortCalls(), 1);
}
