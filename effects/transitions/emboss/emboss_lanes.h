// The vector passes of the emboss transition, compiled from emboss_lanes.cpp
// once per instruction set. A row runs in four passes (light vectors, slopes,
// light levels, texture), each with chains of steps short enough for the
// processor to overlap its iterations. Each pass starts at column `first` and returns the column where
// its whole groups end: a narrower path, then the plain code, goes on from
// there, and every width gives the same bits.
#pragma once

#include <cstdint>

#include "emboss_scene.h"

// Per column of the row being lit: D, its light vector ((Lx, Ly) as a 16-bit
// pair, Lx low, and Lz), the float quotient whose truncation is the shade
// (see SlopeRowOf), whether the slope faces away (all bits, kept for variant
// 2 only) and the light level before clamping.
struct LaneRows {
  float* distance;
  int32_t* lxly;
  float *lz, *slope;
  int32_t *away, *level;
};

// The passes' constants of a frame, converted once (litMargin is 2^-21 times
// the frame's LaneQuotientBound, strengthOverReach Kstr / R rounded once).
struct LevelConstants {
  float normalZ, normalZSquared, litMargin, strengthOverReach;
};

struct EmbossPasses {
  // The brightest channel of each Pixel.
  int32_t (*fillHeights)(const Pixel* row, int16_t* heights, int32_t first, int32_t width);
  // Pass 1, for a row the light does not sit on: D and the light vectors.
  int32_t (*lightRow)(const Scene<int32_t>& s, int32_t y, int32_t first, int32_t width, const LaneRows& w);
  // The same for a frame whose every inner point is nearer the light than
  // 4096 (NearLight), in fewer steps, and fewer still where the distances
  // hold those of row y - 1 (fromRowAbove).
  int32_t (*nearLightRow)(const Scene<int32_t>& s, int32_t y, int32_t first, int32_t width, const LaneRows& w,
                          bool fromRowAbove);
  // Pass 2: the slopes, from the heights of rows y - 1, y, y + 1.
  int32_t (*slopeRow)(const Scene<int32_t>& s, const LevelConstants& c, const int16_t* above, const int16_t* middle,
                      const int16_t* below, int32_t first, int32_t width, const LaneRows& w);
  // Pass 3: the levels, the plain path's where the lanes cannot settle them.
  int32_t (*levelRow)(const Scene<int32_t>& s, const LevelConstants& c, const int16_t* above, const int16_t* middle,
                      const int16_t* below, int32_t y, int32_t first, int32_t width, const LaneRows& w);
  // Pass 4: the texture lit by the clamped levels, with the relief's alpha.
  int32_t (*textureRow)(const int32_t* levels, const Pixel* relief, const Pixel* texture, Pixel* out, int32_t first,
                        int32_t width);
};

namespace sse2 {
extern const EmbossPasses kEmbossPasses;
}
namespace avx2 {
extern const EmbossPasses kEmbossPasses;
}
