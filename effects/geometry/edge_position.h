// The edge rule shared by crop and softmask: an edge given in percent of the
// frame size, measured from the centre, becomes a column or row position.
// Header-only, so each module compiles its own copy.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bounded.h"

// -50 is the first column (or row), 0 the middle, 50 one past the last:
// trunc(trunc((percent + 50) * size) / 100). Products too large for an int
// saturate (a plain conversion would be undefined); NaN lands on 0.
inline int32_t EdgePosition(float percent, int32_t size) {
  const double scaled = (static_cast<double>(percent) + 50.0) * static_cast<double>(size);
  return SaturatingInt32(scaled) / 100;
}

// Limits a position to 0 .. size: the upper bound first, then 0, so a
// negative size yields 0.
inline int32_t LimitToFrame(int32_t position, int32_t size) { return std::max(std::min(position, size), 0); }
