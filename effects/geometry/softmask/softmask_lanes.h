// The vector pass of the crop matte, compiled from softmask_lanes.cpp once per
// instruction set: the fade of a stretch of an inside row, from `from` in
// whole groups; it returns where they end, and a narrower path, then the
// plain code, goes on from there.
#pragma once

#include <cstdint>

#include "vfx.h"

// Rows where the two diagonals cross column x: the main one summed in double
// and truncated, the anti one rounded to single precision before truncating.
struct DiagonalRows {
  int32_t main, anti;
};

constexpr int32_t kNoFade = -1;

// What the fade of a row reads of its rectangle: the diagonals' rows of the
// inside columns left + 1 .. right - 1, and the fade of each whole-column
// distance to a side edge.
struct FadeColumnsOf {
  int32_t left, right;
  const DiagonalRows* diagonals;
  const int32_t* sideFade;
};

struct MattePasses {
  int32_t (*fadeColumns)(Pixel* row, const FadeColumnsOf& m, int32_t y, int32_t belowFade, int32_t aboveFade,
                         int32_t from, int32_t to);
};

namespace sse2 {
extern const MattePasses kMattePasses;
}
namespace avx2 {
extern const MattePasses kMattePasses;
}
