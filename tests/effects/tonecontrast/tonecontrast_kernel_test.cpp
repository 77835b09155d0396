/*
 * Checks ContrastGain and ContrastFrame against hand-worked values and against
 * reference::ContrastFrame. Settings carries the arguments and Adjust passes them on with a frame
 * that the kernel edits in place, so tests that need the input again work on copies. The kernel
 * does not return the midpoint it measures; MeasuredMidpoint reads it back from a flattened frame.
 * Tests of the vector code run their whole body inside OnEveryKernelPath. CallbackRecorder keeps
 * shared call logs, so a test resets it before the runs whose calls it reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "every_kernel_path.h"
#include "kernel_harness.h"
#include "tonecontrast_kernel.h"
#include "tonecontrast_reference.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

namespace {

// The kernel's arguments besides the frame, named.
struct Settings {
  // Non-zero makes the kernel measure the midpoint from the frame and ignore the midpoint field.
  int32_t automatic = 0;
  int32_t red = 1, green = 1, blue = 1;
  float contrast = 0.0f;
  // In channel levels, -255 to 255, not the dialog's percentages; it is added after the contrast
  // result has been clamped.
  int32_t brightness = 0;
  // Also in channel levels: the dialog's 50 % becomes 50 * 2.55 = 127.5, truncated to 127.
  int32_t midpoint = 127;
};

// Takes width before height, while ContrastFrame takes height before width; swapping them in a
// direct call still compiles. Returns the kernel's result, 1 when finished and 0 when aborted.
int32_t Adjust(const Settings& s, std::vector<Pixel>& frame, int32_t width, int32_t height,
            TestAbortFn testAbort = nullptr, ProgressIndicateFn progress = nullptr) {
  return ContrastFrame(s.automatic, s.red, s.green, s.blue, s.contrast, s.brightness, s.midpoint,
                       frame.data(), height, width, testAbort, progress);
}

Pixel AdjustOne(const Settings& s, Pixel in) {
  std::vector<Pixel> frame{in};
  EXPECT_EQ(Adjust(s, frame, 1, 1), 1);
  return frame[0];
}

// With contrast -100 every switched-on channel becomes the midpoint, which
// makes the measured midpoint visible.
int32_t MeasuredMidpoint(std::vector<Pixel> frame, int32_t width, int32_t height, Settings s = {}) {
  s.automatic = 1;
  s.contrast = -100.0f;
  s.midpoint = 999;  // must not be used
  Adjust(s, frame, width, height);
  // Reads a channel that is switched on, since one that is off keeps its input value. Callers must
  // therefore leave red or blue on, and the frame needs at least one Pixel.
  return s.red ? static_cast<int32_t>(RedOf(frame[0])) : static_cast<int32_t>(BlueOf(frame[0]));
}

}  // namespace

// The gain is a factor in 1/256 steps, truncated: contrast 10 gives 1.1 * 256 = 281.6, so 281.
// Above 10 an exponential boost joins in: contrast 20 gives 1.2 + exp(0.615) - 1 = 2.05, so 524.
TEST(ContrastGain, ReferenceFactors) {
  const struct {
    float contrast;
    int32_t gain;
  } cases[] = {{-100, 0},   {-50, 128},   {-1, 253},     {0, 256},     {10, 281},
               {20, 524},   {50, 3127},   {75, 14157},   {90, 35376},  {100, 65280}};
  for (const auto& c : cases) EXPECT_EQ(ContrastGain(c.contrast), c.gain) << c.contrast;
}

// The boost goes through the platform's exp; the gain must not depend on its
// last bits, or the two builds could disagree. Compare with extended precision
// over a dense sweep of the boosted range.
TEST(ContrastGain, BoostIndependentOfExpRounding) {
  int checked = 0;
  // nextafter adds one more float step to each 0.0007, so the sweep visits about 127,000 values
  // with varied low bits.
  for (float c = 10.0f; c <= 100.0f; c = std::nextafter(c + 0.0007f, 200.0f)) {
    if (c <= 10.0f) continue;
    // The mix of float and double has to stay as it is: the final truncation to an integer can
    // turn a last-bit difference here into a different gain.
    const float base = static_cast<float>((static_cast<double>(c) + 100.0) * static_cast<double>(0.01f));
    const long double e = std::exp(static_cast<long double>((static_cast<double>(c) - 10.0) *
                                                        static_cast<double>(0.061525967f)));
    // A relative error of 1e-13 is some 450 times the spacing of doubles at 1, far more than a
    // usable exp is off by.
    for (long double wobble : {1.0L - 1e-13L, 1.0L, 1.0L + 1e-13L}) {
      const double boost = static_cast<double>(e * wobble);
      const float f = static_cast<float>(static_cast<double>(base) + boost - 1.0);
      ASSERT_EQ(ContrastGain(c), static_cast<int32_t>(f * 256.0f)) << c;
    }
    ++checked;
  }
  EXPECT_GT(checked, 100000);
}

// Each channel becomes ((value - midpoint) * gain >> 8) + midpoint, is clamped, then gets the
// brightness and is clamped again. The shift rounds down: at contrast -1 black gives -127 * 253 =
// -32131, which shifts to -126 and ends at 1, where truncation would give 2. At contrast 50, 130
// gives 3 * 3127 >> 8 = 36, so 163. Alpha passes through unchanged.
TEST(ContrastFrame, PixelCases) {
  const struct {
    const char* what;
    Settings s;
    Pixel in, out;
  } cases[] = {
      {"contrast -1 floors a negative product", {.contrast = -1}, MakePixel(9, 0, 0, 0), MakePixel(9, 1, 1, 1)},
      {"contrast -100 flattens to the midpoint", {.contrast = -100, .midpoint = 40},
       MakePixel(0, 255, 0, 99), MakePixel(0, 40, 40, 40)},
      {"contrast -100 then brightness", {.contrast = -100, .brightness = 30, .midpoint = 240},
       MakePixel(1, 3, 200, 255), MakePixel(1, 255, 255, 255)},
      {"contrast 100 splits at the midpoint", {.contrast = 100, .midpoint = 100},
       MakePixel(77, 101, 99, 100), MakePixel(77, 255, 0, 100)},
      {"contrast is clamped before brightness", {.contrast = 100, .brightness = -55, .midpoint = 127},
       MakePixel(0, 200, 20, 127), MakePixel(0, 200, 0, 72)},
      {"brightness 255 saturates", {.brightness = 255}, MakePixel(3, 0, 128, 255), MakePixel(3, 255, 255, 255)},
      {"brightness -255 blacks out", {.brightness = -255}, MakePixel(200, 0, 128, 255), MakePixel(200, 0, 0, 0)},
      {"brightness 2 with contrast 0", {.brightness = 2}, MakePixel(255, 0, 128, 254), MakePixel(255, 2, 130, 255)},
      {"contrast 50 around 127", {.contrast = 50}, MakePixel(255, 130, 127, 120), MakePixel(255, 163, 127, 41)},
      {"only green on", {.red = 0, .blue = 0, .contrast = -100, .midpoint = 60},
       MakePixel(5, 10, 20, 30), MakePixel(5, 10, 60, 30)},
      {"any non-zero switch is on", {.red = -7, .green = 0, .blue = 2, .brightness = 10},
       MakePixel(0, 10, 20, 30), MakePixel(0, 20, 20, 40)},
      {"no channel on", {.red = 0, .green = 0, .blue = 0, .contrast = 80, .brightness = 90},
       MakePixel(9, 10, 20, 30), MakePixel(9, 10, 20, 30)},
  };
  for (const auto& c : cases) EXPECT_EQ(AdjustOne(c.s, c.in), c.out) << c.what;
}

// Contrast 0 is a gain of exactly 256, so the midpoint subtracted before the multiplication is
// added back in full, whatever its value or source.
TEST(ContrastFrame, NeutralSettingsKeepEveryPixel) {
  const auto input = vfxtest::RandomFrame(31, 9, 5);
  for (int32_t midpoint : {0, 127, 255}) {
    for (int32_t automatic : {0, 1}) {
      auto frame = input;
      Adjust({.automatic = automatic, .midpoint = midpoint}, frame, 31, 9);
      EXPECT_EQ(frame, input) << midpoint << " " << automatic;
    }
  }
}

TEST(ContrastFrame, MeasuredMidpoint) {
  // A uniform grey frame measures its own value, despite the weights adding up to 1.00001.
  for (uint32_t v = 0; v < 256; ++v)
    ASSERT_EQ(MeasuredMidpoint(vfxtest::UniformFrame(3, 2, MakePixel(v, v, v, v)), 3, 2), int32_t(v)) << v;

  // All channels on: weighted, truncated; one channel at 255 shows its weight.
  EXPECT_EQ(MeasuredMidpoint({MakePixel(0, 255, 0, 0)}, 1, 1), 79);   // 255 * 0.31051
  // 148.665 tells truncation from rounding, which would give 149.
  EXPECT_EQ(MeasuredMidpoint({MakePixel(0, 0, 255, 0)}, 1, 1), 148);  // 255 * 0.583
  EXPECT_EQ(MeasuredMidpoint({MakePixel(0, 0, 0, 255)}, 1, 1), 27);   // 255 * 0.1065
  // Blue 4, green 10 over two pixels: (4 * 0.1065 + 20 * 0.583) / 2 = 6.04.
  EXPECT_EQ(MeasuredMidpoint({MakePixel(0, 0, 10, 4), MakePixel(0, 0, 10, 0)}, 2, 1), 6);
  // Green off: the plain mean of red and blue, (10 + 21 + 0 + 0) / 4 truncated; green is kept.
  std::vector<Pixel> frame = {MakePixel(0, 10, 200, 21), MakePixel(0, 0, 100, 0)};
  // Calls Adjust directly because the whole frame matters here: green's 200 and 100 must neither
  // enter the mean nor change.
  Adjust({.automatic = 1, .green = 0, .contrast = -100, .midpoint = 999}, frame, 2, 1);
  EXPECT_EQ(frame, (std::vector<Pixel>{MakePixel(0, 7, 200, 7), MakePixel(0, 7, 100, 7)}));
  // Blue alone: its own mean, 5 / 2 truncated.
  EXPECT_EQ(MeasuredMidpoint({MakePixel(0, 0, 0, 5), MakePixel(0, 0, 0, 0)}, 1, 2, {.red = 0, .green = 0}), 2);
  // Every row counts.
  EXPECT_EQ(MeasuredMidpoint({MakePixel(0, 0, 0, 0), MakePixel(0, 0, 0, 0), MakePixel(0, 0, 0, 0),
                              MakePixel(0, 0, 0, 0), MakePixel(0, 0, 0, 0), MakePixel(0, 0, 0, 60)},
                             3, 2, {.red = 0, .green = 0}),
            10);
}

// Past 16,843,009 white Pixels a 32-bit channel sum wraps to a tiny value;
// the midpoint must still be the frame's mean.
TEST(ContrastFrame, MeasuredMidpointOfAVeryLargeFrame) {
  // 16,843,009 * 255 is exactly 2^32 - 1, the last sum that fits. One Pixel more gives
  // 4,294,967,550, which would wrap to 254 and yield a midpoint of 0.
  const int32_t width = 8421505, height = 2;  // 16,843,010 Pixels
  vfxtest::OnEveryKernelPath([&] {
    // All channels on takes the weighted mean; green off takes the plain mean of red and blue.
    for (Settings s : {Settings{}, Settings{.green = 0}}) {
      auto frame = vfxtest::UniformFrame(width, height, MakePixel(1, 255, 255, 255));
      s.automatic = 1;
      s.contrast = -100.0f;
      // Moves the expected result to 250, so a kernel that left the white frame alone would fail
      // too.
      s.brightness = -5;
      ASSERT_EQ(Adjust(s, frame, width, height), 1);
      EXPECT_EQ(frame.front(), s.green ? MakePixel(1, 250, 250, 250) : MakePixel(1, 250, 255, 250));
      EXPECT_EQ(frame.back(), frame.front());
    }
  });
}

// Every path on the same frames and settings; some frames are large enough
// for the vector sums' blocks of Pixels, and the extremes of every setting
// come round regularly.
TEST(ContrastFrame, AgreesWithReferenceOnRandomFramesAndSettings) {
  vfxtest::OnEveryKernelPath([] {
    // Created inside the callback, so every path restarts from the same seed and sees the same
    // sequence of rounds.
    std::mt19937 rng(20261222);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int32_t switches[] = {0, 1, 1, 1, -3};
    const float extremeContrasts[] = {-100.0f, -99.5f, 0.0f, 10.0f, 10.5f, 99.9f, 100.0f};
    for (int round = 0; round < 400; ++round) {
      const bool large = round % 10 == 0;
      // Small frames may have no rows or no columns, and their widths often leave Pixels over
      // after whole vectors.
      const int32_t width = large ? pick(60, 131) : pick(0, 40), height = large ? pick(30, 40) : pick(0, 12);
      const int32_t automatic = pick(0, 1);
      const int32_t red = switches[pick(0, 4)], green = switches[pick(0, 4)], blue = switches[pick(0, 4)];
      float contrast = std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
      if (round % 4 == 0) contrast = static_cast<float>(pick(-100, 100));
      // The uniform draw above is made even when it is replaced. The periods 3, 4 and 5 have no
      // common factor, so extremes of all three settings meet every 60 rounds, first in round 45.
      if (round % 4 == 1) contrast = extremeContrasts[pick(0, 6)];
      int32_t brightness = pick(-255, 255), midpoint = pick(0, 255);
      if (round % 3 == 0) brightness = pick(0, 1) != 0 ? 255 : -255;
      if (round % 5 == 0) midpoint = pick(0, 1) != 0 ? 255 : 0;
      const auto input = vfxtest::RandomFrame(width, height, static_cast<uint32_t>(round));
      auto actual = input, expected = input;
      const int32_t a = ContrastFrame(automatic, red, green, blue, contrast, brightness, midpoint, actual.data(),
                                      height, width, nullptr, nullptr);
      const int32_t e = reference::ContrastFrame(automatic, red, green, blue, contrast, brightness, midpoint,
                                                 expected.data(), height, width, nullptr, nullptr);
      // Inside the lambda ASSERT leaves only the lambda, ending the rounds for the current path.
      ASSERT_EQ(a, e);
      ASSERT_EQ(actual, expected) << "round " << round << " contrast " << contrast;
    }
  });
}

// Settings beyond the dialog's ranges take the plain path's arithmetic on
// every path.
TEST(ContrastFrame, EveryPathAgreesBeyondTheRanges) {
  // Each row puts one setting outside its range. ContrastFrame takes such values as they come;
  // holding them to the dialog's limits happens in the module.
  struct Case {
    float contrast;
    int32_t brightness, midpoint;
  } cases[] = {{150.0f, 0, 128}, {-150.0f, 10, 128}, {50.0f, 300, 128}, {50.0f, -300, 128}, {30.0f, 0, 300},
               {30.0f, 0, -20}};
  const auto input = vfxtest::RandomFrame(37, 5, 77);
  for (const Case& c : cases) {
    auto expected = input;
    reference::ContrastFrame(0, 1, 1, 1, c.contrast, c.brightness, c.midpoint, expected.data(), 5, 37, nullptr,
                             nullptr);
    vfxtest::OnEveryKernelPath([&] {
      auto actual = input;
      ContrastFrame(0, 1, 1, 1, c.contrast, c.brightness, c.midpoint, actual.data(), 5, 37, nullptr, nullptr);
      EXPECT_EQ(actual, expected) << c.contrast << " " << c.brightness << " " << c.midpoint;
    });
  }
}

// Measuring the midpoint makes no callbacks of its own, so both modes log the same calls. The
// abort test is asked once per row and not for the final step.
TEST(ContrastFrame, ProgressBeforeEachRowThenFinalStep) {
  for (int32_t automatic : {0, 1}) {
    auto frame = vfxtest::RandomFrame(4, 1, 2);
    CallbackRecorder::Reset();
    EXPECT_EQ(Adjust({.automatic = automatic, .contrast = 30}, frame, 4, 1, CallbackRecorder::testAbort(),
                  CallbackRecorder::progress()),
              1);
    EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 1}, {1, 1}}));
    EXPECT_EQ(CallbackRecorder::abortCalls(), 1);
  }
}

TEST(ContrastFrame, AbortKeepsDoneRowsAndLeavesTheRest) {
  // The measured midpoint matters here: it must come from all five rows before the first one is
  // changed, or the finished rows would differ from the full run.
  const Settings s{.automatic = 1, .contrast = 60, .brightness = 12};
  const auto input = vfxtest::RandomFrame(6, 5, 3);
  auto finished = input;
  Adjust(s, finished, 6, 5);

  auto frame = input;
  CallbackRecorder::Reset(3);  // stops before row 2
  EXPECT_EQ(Adjust(s, frame, 6, 5, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 0);
  // Rows 0 and 1 used the midpoint of the whole frame; rows 2 to 4 are the input.
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 12, finished.begin()));
  EXPECT_TRUE(std::equal(frame.begin() + 12, frame.end(), input.begin() + 12));
  // Row 2 appears because progress is reported before the abort test; the final {5, 5} is missing
  // because an aborted run skips it.
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 5}, {1, 5}, {2, 5}}));
}

// The Pixel pointer is null, so any access would crash, and the midpoint is measured over no
// Pixels. Without rows only the final step is reported, as {0, height}. With rows but no columns
// each row still reports and asks for an abort, which gives the 2 + 2 abort calls.
TEST(ContrastFrame, EmptyFrameTouchesNothing) {
  CallbackRecorder::Reset();
  const Settings s{.automatic = 1, .contrast = 50, .brightness = 50};
  for (auto [height, width] : {std::pair{0, 5}, {-3, 5}, {2, 0}, {2, -4}}) {
    EXPECT_EQ(ContrastFrame(s.automatic, s.red, s.green, s.blue, s.contrast, s.brightness, s.midpoint, nullptr,
                            height, width, CallbackRecorder::testAbort(), CallbackRecorder::progress()),
              1);
  }
  EXPECT_EQ(CallbackRecorder::progressCalls(),
            (std::vector<ProgressCall>{{0, 0}, {0, -3}, {0, 2}, {1, 2}, {2, 2}, {0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(CallbackRecorder::abortCalls(), 4);
}
