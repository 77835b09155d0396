// The vector pass of the colour correction, compiled from huebalance_lanes.cpp
// once per instruction set. It runs over a row from `first` in whole groups
// and returns where they end; a narrower path, then the plain code, goes on
// from there.
//
// It computes the three stages on 16-bit lanes instead of looking values up.
// Raising c is lowering its distance 255 - c to the top, so every stage is the
// same step v - ((v * k) >> 8) on each lane, taken in the form (c or 255 - c)
// that the lane's direction needs: a lane flips form (xor 255) where its
// direction changes, and flips back at the end. (v * k) >> 8 is the high half
// of v * (k << 8), one unsigned 16-bit multiply. The alpha lane has strength 0
// and never flips.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vfx.h"

struct LanePattern {
  int16_t flip[4][4];      // before stage 0, 1, 2, and after stage 2; lanes blue, green, red, alpha
  int16_t strength[3][4];  // per stage, shifted up by 8
};

struct BalancePasses {
  size_t (*balanceRow)(const LanePattern& pattern, Pixel* row, size_t first, size_t length);
};

namespace sse2 {
extern const BalancePasses kBalancePasses;
}
namespace avx2 {
extern const BalancePasses kBalancePasses;
}
