// The vector passes of the brightness kernel, compiled from lighten_lanes.cpp
// once per instruction set. Each runs over a row from `first` in whole groups
// and returns where they end; a narrower path, then the plain code, goes on
// from there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vfx.h"

struct LightenPasses {
  // Each colour channel raised or lowered by delta (0 .. 256), held within 0 .. 255.
  size_t (*brightenRow)(Pixel* row, size_t first, size_t length, int32_t delta);
  size_t (*darkenRow)(Pixel* row, size_t first, size_t length, int32_t delta);
};

namespace sse2 {
extern const LightenPasses kLightenPasses;
}
namespace avx2 {
extern const LightenPasses kLightenPasses;
}
