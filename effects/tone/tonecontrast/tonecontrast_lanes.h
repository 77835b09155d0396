// The vector passes of contrast and brightness, compiled from
// tonecontrast_lanes.cpp once per instruction set. Each runs from `first` in
// whole groups and returns where they end; a narrower path, then the plain
// code, goes on from there.
//
// The curve is computed on 16-bit lanes. With d = v - midpoint and gain =
// high * 256 + low, (d * gain) >> 8 is d * high + ((d * 128) * (low * 2) >>
// 16), the second product exact in a high multiply. The curve clamps the
// stretched value to 0..255 and the midpoint lies in 0..255, so once
// |d * gain| >> 8 reaches 256 nothing changes: d is first held to +-limit, the
// smallest such d, which keeps d * high within 16 bits. The saturating pack is
// the clamp of the stretched value, and saturating byte arithmetic adds the
// brightness with its clamp. A lane left alone (channel off, or alpha) gets
// gain 256, midpoint 0 and no brightness: the identity.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vfx.h"

struct ChannelSums {
  uint64_t red = 0, green = 0, blue = 0;
};

struct CurveLanes {
  int16_t midpoint[4], limit[4], high[4], low2[4];  // lanes blue, green, red, alpha
  uint8_t raise[4], lower[4];                        // the brightness, split by sign
};

struct ContrastPasses {
  // Adds the channels of pixels[first, count) to sums, in whole blocks.
  size_t (*sumChannels)(const Pixel* pixels, size_t first, size_t count, ChannelSums& sums);
  // The curve applied to row[first, length).
  size_t (*contrastRow)(const CurveLanes& lanes, Pixel* row, size_t first, size_t length);
};

namespace sse2 {
extern const ContrastPasses kContrastPasses;
}
namespace avx2 {
extern const ContrastPasses kContrastPasses;
}
