// The vector filter of the box blur, compiled from quicksoft_lanes.cpp once
// per instruction set: groups of kLanes lines, one line a lane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vfx.h"

// Lines are filtered in groups of this many: the plain path takes columns
// this many at a time so that every row visit reads neighbouring Pixels, and
// the vector paths run one lane per line.
constexpr int kLanes = 8;

// Columns go to the vector filter in strips of this many groups of kLanes,
// rows (which are transposed for it) in blocks of kRowGroups groups.
constexpr int32_t kMaxGroups = 32;
constexpr int32_t kRowGroups = 2;

// The vector paths keep each lane's running sums in int32: a line of n
// samples sums at most n * 255 * 255 per channel, which stays below 2^31 up
// to this length. Longer lines take the plain path.
constexpr ptrdiff_t kMaxVectorLine = 33025;
static_assert(int64_t{kMaxVectorLine} * 255 * 255 <= INT32_MAX && (int64_t{kMaxVectorLine} + 1) * 255 * 255 > INT32_MAX);

// The vector paths' single-precision means come out in fixed point with
// this many fraction bits (see QuickMeanLanes).
constexpr int kQuickFraction = 13;

// An output's weight sum W, and 255 * 2^kQuickFraction / W in single
// precision, within one rounding.
struct PerWeight {
  double weight;
  float quick;
};

// A vector path's filter and block transpose.
struct QuickPasses {
  void (*filter)(const Pixel* in, ptrdiff_t inStride, Pixel* out, ptrdiff_t outStride, ptrdiff_t n, int64_t reach,
                 int32_t edgeWeight, int32_t groups, const PerWeight* perWeight);
  void (*transpose)(const Pixel* from, ptrdiff_t fromStride, Pixel* to, ptrdiff_t toStride, ptrdiff_t rows,
                    ptrdiff_t columns);
};

namespace sse2 {
extern const QuickPasses kQuickPasses;
}
namespace avx2 {
extern const QuickPasses kQuickPasses;
}
