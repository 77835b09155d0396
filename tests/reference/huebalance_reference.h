// Straightforward, unoptimised colour correction: the three stages run on
// each Pixel in turn, for comparison with the real kernel bit for bit.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "vfx.h"

namespace reference {

// One axis on the channels (primary, other, other), in place.
inline void BalanceStage(int32_t axis, int32_t& primary, int32_t& other1, int32_t& other2) {
  const int32_t k = (std::abs(axis) * 255) / 100;
  if (axis > 0) {
    primary = primary + (((255 - primary) * k) >> 8);
    other1 = other1 - ((k * other1) >> 8);
    other2 = other2 - ((k * other2) >> 8);
  } else {
    primary = primary - ((k * primary) >> 8);
    other1 = other1 + (((255 - other1) * k) >> 8);
    other2 = other2 + (((255 - other2) * k) >> 8);
  }
}

inline int32_t ColorBalanceFrame(int32_t redCyan, int32_t greenMagenta, int32_t blueYellow, Pixel* frame,
                                 int32_t height, int32_t width, TestAbortFn testAbort,
                                 ProgressIndicateFn progress) {
  for (int32_t y = 0; y < height; ++y) {
    if (progress) progress(y, height);
    if (testAbort && testAbort()) return 0;
    for (int32_t x = 0; x < width; ++x) {
      Pixel& p = frame[int64_t{y} * width + x];
      int32_t r = static_cast<int32_t>((p >> 16) & 0xff);
      int32_t g = static_cast<int32_t>((p >> 8) & 0xff);
      int32_t b = static_cast<int32_t>(p & 0xff);
      BalanceStage(blueYellow, b, r, g);
      BalanceStage(greenMagenta, g, r, b);
      BalanceStage(redCyan, r, g, b);
      p = (p & 0xff000000u) | (static_cast<Pixel>(r) << 16) | (static_cast<Pixel>(g) << 8) |
          static_cast<Pixel>(b);
    }
  }
  if (progress) progress(height > 0 ? height : 0, height);
  return 1;
}

}  // namespace reference
