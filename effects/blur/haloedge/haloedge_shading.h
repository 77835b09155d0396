// The glow's shading: each pixel blended with its window sum.
#pragma once

#include <cstdint>

#include "haloedge_lanes.h"

constexpr double kOneIn255 = 1.0 / 255.0;  // the double nearest to 1/255
// Up to this cap every value of the blend fits 32-bit conversions.
constexpr int64_t kNarrowCap = int64_t{1} << 30;

// The pixels of in[first, width) blended with their window sums, or without
// sums (a window of one) with singleWeight x edge / 255, into out (which may
// be in).
void GlowRow(bool narrowCap, const Pixel* in, Pixel* out, const uint32_t* sums, const Pixel* edgeRow,
             int32_t singleWeight, int32_t first, int32_t width, const Glow& glow);
