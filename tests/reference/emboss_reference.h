// Straightforward emboss transition: every point re-reads its nine
// neighbours, all integer work is 64-bit, nothing is optimised.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "vfx.h"

namespace reference {

inline int64_t EmbossTrunc(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Treats relief's brightness as a height map, lights it from one point and uses the result to
// darken or lighten texture. Only inner pixels are written, since each needs all its neighbours;
// the outermost rows and columns of output keep what they held.
inline void EmbossFrame(int32_t variant, float lightX, float lightY, float elevation, float bumpHeight,
                        float strength, float ambient, const Pixel* relief, const Pixel* texture, Pixel* output,
                        int32_t height, int32_t width) {
  const float percent = 0.01f;
  const int64_t kamb = EmbossTrunc(static_cast<double>(ambient) * 128 * percent);
  const int64_t kstr = EmbossTrunc(static_cast<double>(strength) * 255 * percent);
  // Twice the root of width² + 2 · height²: the distance at which the light's contribution falls
  // to zero.
  const int64_t reach = EmbossTrunc(std::sqrt(static_cast<double>(4 * (int64_t{width} * width + 2 * int64_t{height} * height))));
  const int64_t lx0 = EmbossTrunc(static_cast<double>(lightX) * width * percent + width * 0.5);
  const int64_t ly0 = EmbossTrunc(static_cast<double>(lightY) * height * percent + height * 0.5);
  const int64_t lz0 = EmbossTrunc(static_cast<double>(height) * elevation * percent + height * 0.5);
  int64_t nz = 0;
  bool invert = false;
  if (bumpHeight != 0.0f) {
    // A larger bumpHeight gives a smaller nz and so steeper slopes: 100 gives 32. A negative one
    // keeps nz positive and flips the gradients instead.
    const double q = 1530.0 / (static_cast<double>(bumpHeight) * static_cast<double>(0.46363637f));
    invert = q < 0;
    nz = EmbossTrunc(q < 0 ? -q : q);
  }

  auto m = [&](int32_t x, int32_t y) {
    const Pixel p = relief[static_cast<size_t>(y) * width + x];
    return static_cast<int64_t>(std::max(RedOf(p), std::max(GreenOf(p), BlueOf(p))));
  };
  for (int32_t y = 1; y <= height - 2; ++y) {
    for (int32_t x = 1; x <= width - 2; ++x) {
      // Positive when the left side is brighter, so (gx, gy, nz) points downhill, out of the
      // surface.
      int64_t gx = (m(x - 1, y - 1) + m(x - 1, y) + m(x - 1, y + 1)) - (m(x + 1, y - 1) + m(x + 1, y) + m(x + 1, y + 1));
      int64_t gy = (m(x - 1, y - 1) + m(x, y - 1) + m(x + 1, y - 1)) - (m(x - 1, y + 1) + m(x, y + 1) + m(x + 1, y + 1));
      if (invert) {
        gx = -gx;
        gy = -gy;
      }
      const int64_t dx = lx0 - x, dy = ly0 - y;
      const int64_t d2 = dx * dx + dy * dy + lz0 * lz0;
      int64_t v;
      if (d2 == 0) {
        v = 255 + kamb;  // no light vector: the facing rule does not apply
      } else {
        const int64_t d = static_cast<int64_t>(std::sqrt(static_cast<double>(d2)));
        const int64_t lx = (255 * dx) / d, ly = (255 * dy) / d, lz = (255 * lz0) / d;
        const int64_t dot = lx * gx + ly * gy + lz * nz;
        int64_t shade;
        // Flat ground, or nz of 0, takes the light's own z component instead of a normalised dot
        // product.
        if (!(gx == 0 && gy == 0) && nz != 0) {
          if (dot < 0) {
            shade = 0;
          } else {
            shade = static_cast<int64_t>(static_cast<double>(dot) / std::sqrt(static_cast<double>(gx * gx + gy * gy + nz * nz)));
          }
        } else {
          shade = lz;
        }
        // The product saturates where even 64 bits overflow.
        int64_t product;
        if (__builtin_mul_overflow(reach - d, kstr, &product) || __builtin_mul_overflow(product, shade, &product)) {
          // The sign is rebuilt from the three factors because an overflowed product holds only
          // wrapped bits.
          product = ((reach - d < 0) != (kstr < 0)) != (shade < 0) ? -std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::max();
        }
        // With reach 1000, d 500, kstr 254 and shade 200 this is 25400, and the shift makes it 99.
        v = product / reach;
        v = v >> 8;
        v = v + kamb;
        // 128 leaves the texture unchanged, so in this variant slopes facing away from the light
        // are not darkened.
        if (variant == 2 && dot < 0) v = 128;
      }
      v = std::clamp<int64_t>(v, 0, 255);
      const Pixel t = texture[static_cast<size_t>(y) * width + x];
      const uint32_t in[3] = {RedOf(t), GreenOf(t), BlueOf(t)};
      uint32_t outCh[3];
      for (int i = 0; i < 3; ++i) {
        const int64_t ch = in[i];
        // For a channel of 100, v = 64 gives 50 and v = 192 gives 178; the result cannot pass 255.
        outCh[i] = static_cast<uint32_t>(v > 128 ? ch + (((256 - ch) * (v - 128)) >> 7) : (v * ch) >> 7);
      }
      output[static_cast<size_t>(y) * width + x] =
          MakePixel(AlphaOf(relief[static_cast<size_t>(y) * width + x]), outCh[0], outCh[1], outCh[2]);
    }
  }
}

}  // namespace reference
