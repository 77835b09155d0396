// The vector passes of the glow, compiled from haloedge_lanes.cpp once per
// instruction set: the Sobel row of the edge map, the window sums' row
// arithmetic, and the blend of a row with its sums. A pass that takes a
// `first` column returns where its whole groups end, so that a narrower path,
// then the plain code, goes on from there; every width gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel_paths.h"
#include "vfx.h"

// One window row's steps for columns x0 onwards: p0 points at the row's
// P(0); steps [0, unitCount) have delta 1, the rest [unitCount, count).
struct Step {
  int32_t reach;
  uint32_t delta;
};
struct RowSteps {
  const uint32_t* p0;
  const Step* steps;
  int32_t unitCount, count;
};

// The blend's constants.
struct Glow {
  int64_t cap;
  double capValue;  // cap, exactly
  int32_t red, green, blue;
};

struct GlowPasses {
  // SobelAt of the inner columns from `first` on.
  int32_t (*sobelRow)(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t first, int32_t width,
                      Pixel* out);
  // out[i] = up[i] + down[i] from i = from, below `to`.
  size_t (*foldRows)(const uint32_t* up, const uint32_t* down, uint32_t* out, size_t from, size_t to);
  // sum[i] += row[i] (or -= when !add) from i = from, below `length`.
  size_t (*addPrefixRow)(const uint32_t* row, uint32_t* sum, size_t from, size_t length, bool add);
  // Adds a row's steps to the sums of every column from `first` in groups of
  // columnsAtOnce, up to the group that holds `last`.
  void (*addRow)(const RowSteps& row, ptrdiff_t first, ptrdiff_t last, uint32_t* sums);
  int32_t columnsAtOnce;
  // The blend of a row with its window sums, for a cap of at most kNarrowCap.
  // `in`'s pixels from `first` on into `out` (which may be `in`).
  int32_t (*glowRow)(const Pixel* in, Pixel* out, const uint32_t* sums, int32_t first, int32_t width,
                     const Glow& glow);
};

using GlowChain = PathChain<GlowPasses>;

namespace sse2 {
extern const GlowPasses kGlowPasses;
}
namespace avx2 {
extern const GlowPasses kGlowPasses;
}
