// Straightforward, unoptimised contrast and brightness: one Pixel, one
// channel at a time, for comparison with the real kernel bit for bit.
#pragma once

#include <cmath>
#include <cstdint>

#include "vfx.h"

namespace reference {

// Gain in 256ths. Contrast 0 gives 256 because the product, just under 1, rounds to 1.0f before
// the final truncation. Above 10 an exponential is added; subtracting 1 makes it start from zero,
// without a jump.
inline int32_t ContrastGain(float contrast) {
  float f = static_cast<float>((static_cast<double>(contrast) + 100.0) * static_cast<double>(0.01f));
  if (contrast > 10.0f) {
    const double e = std::exp((static_cast<double>(contrast) - 10.0) * static_cast<double>(0.061525967f));
    f = static_cast<float>(static_cast<double>(f) + e - 1.0);
  }
  return static_cast<int32_t>(static_cast<double>(f) * 256.0);
}

// Rounds down where plain division would round towards zero: -300 gives -2, not -1.
inline int32_t FloorDiv256(int32_t n) {
  int32_t q = n / 256;
  if (n % 256 != 0 && n < 0) q -= 1;
  return q;
}

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Fixes the midpoint from the untouched frame first, then rewrites the pixels in place row by row.
// An abort returns 0 with the earlier rows already changed.
inline int32_t ContrastFrame(int32_t automaticMidpoint, int32_t redOn, int32_t greenOn, int32_t blueOn,
                             float contrast, int32_t brightness, int32_t fixedMidpoint, Pixel* frame,
                             int32_t height, int32_t width, TestAbortFn testAbort,
                             ProgressIndicateFn progress) {
  const bool on[3] = {redOn != 0, greenOn != 0, blueOn != 0};  // red, green, blue
  const int shift[3] = {16, 8, 0};
  const int64_t n = (height > 0 && width > 0) ? int64_t{height} * width : 0;

  int32_t m = fixedMidpoint;
  // An empty frame or no enabled channel keeps the fixed midpoint, which also avoids dividing by
  // zero.
  if (automaticMidpoint != 0 && n > 0 && (on[0] || on[1] || on[2])) {
    uint64_t sum[3] = {0, 0, 0};
    for (int64_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += (frame[i] >> shift[c]) & 0xff;
    if (on[0] && on[1] && on[2]) {
      // Channel means of red 50, green 100 and blue 200 give 95.
      const double value = static_cast<double>(sum[2]) * 0.1065 + static_cast<double>(sum[0]) * 0.31051 +
                           static_cast<double>(sum[1]) * 0.583;
      m = static_cast<int32_t>(value / static_cast<double>(n));
    } else {
      uint64_t total = 0, channels = 0;
      for (int c = 0; c < 3; ++c)
        if (on[c]) {
          total += sum[c];
          channels += 1;
        }
      // With one or two channels on, their plain mean: 100 and 50 give 75.
      m = static_cast<int32_t>(total / (channels * static_cast<uint64_t>(n)));
    }
  }

  const int32_t gain = ContrastGain(contrast);
  for (int32_t y = 0; y < height; ++y) {
    if (progress) progress(y, height);
    if (testAbort && testAbort()) return 0;
    for (int32_t x = 0; x < width; ++x) {
      Pixel& p = frame[int64_t{y} * width + x];
      Pixel out = p & 0xff000000u;
      for (int c = 0; c < 3; ++c) {
        int32_t v = static_cast<int32_t>((p >> shift[c]) & 0xff);
        if (on[c]) {
          // With m = 128 and gain 384, 127 becomes 126 and 129 stays 129. Clamping before
          // brightness matters: 300 with brightness -50 ends at 205, not 250.
          const int32_t s = Clamp255(FloorDiv256((v - m) * gain) + m);
          v = Clamp255(s + brightness);
        }
        out |= static_cast<Pixel>(v) << shift[c];
      }
      p = out;
    }
  }
  if (progress) progress(height > 0 ? height : 0, height);
  return 1;
}

}  // namespace reference
