// Straightforward displace transition: per Pixel, 64-bit integers, floor
// division written out, nothing precomputed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vfx.h"

namespace reference {

// Clamping first matters because casting a double that does not fit the integer type is undefined;
// NaN passes through clamp, so it is caught separately.
inline int64_t DisplaceTrunc(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Rounds down where C++ division rounds toward zero: -1 / 32768 gives -1, not 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q -= 1;
  return q;
}

// Within the frame: repeat clamps to the edge, wrap takes the remainder.
inline int64_t Inside(int64_t c, int64_t size, bool wrap) {
  // The second remainder handles negative c: -3 in a size of 45 becomes 42.
  if (wrap) return ((c % size) + size) % size;
  return std::clamp<int64_t>(c, 0, size - 1);
}

inline void DisplaceFrame(float maxX, float maxY, float highlight, bool wrap, const Pixel* map, const Pixel* image,
                          Pixel* output, int32_t height, int32_t width) {
  const float percent = 0.01f;
  const int64_t mx = DisplaceTrunc(static_cast<double>(width) * maxX * percent);
  const int64_t my = DisplaceTrunc(static_cast<double>(height) * maxY * percent);
  const int64_t hs = DisplaceTrunc(static_cast<double>(highlight) * 255 * percent);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Pixel a = map[static_cast<size_t>(y) * width + x];
      // Map red 128 means no shift. With mx = 10, red 0 reads 10 pixels to the right and red 255
      // reads 9 to the left.
      const int64_t sx = Inside(x + mx - ((int64_t{RedOf(a)} * 2 * mx) >> 8), width, wrap);
      const int64_t sy = Inside(y + my - ((int64_t{GreenOf(a)} * 2 * my) >> 8), height, wrap);
      const Pixel b = image[static_cast<size_t>(sy) * width + sx];
      const int64_t s = (128 - int64_t{BlueOf(a)}) * hs;
      const uint32_t in[3] = {RedOf(b), GreenOf(b), BlueOf(b)};
      uint32_t out[3];
      for (int i = 0; i < 3; ++i) {
        const int64_t ch = in[i];
        // Positive s moves a channel toward 255, negative s toward 0. With hs 254, map blue 0
        // lifts a channel of 100 by 153 to 253.
        const int64_t moved = s >= 0 ? ch + FloorDiv((255 - ch) * s, 32768) : ch + FloorDiv(ch * s, 32768);
        out[i] = static_cast<uint32_t>(std::clamp<int64_t>(moved, 0, 255));
      }
      output[static_cast<size_t>(y) * width + x] = MakePixel(AlphaOf(b), out[0], out[1], out[2]);
    }
  }
}

}  // namespace reference
