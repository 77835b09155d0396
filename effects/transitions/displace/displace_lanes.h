// The vector passes of the displace transition, compiled from
// displace_lanes.cpp once per instruction set. A row is sampled in chunks:
// the offsets of a chunk's samples first (computeOffsets, where the path has
// it), then the samples themselves, then the highlight of the chunk
// (highlightRow). Each pass runs from `first` in whole groups and returns
// where they end; a narrower path, then the plain code, goes on from there,
// and every width gives the same bits.
//
// The highlight works on 16-bit lanes. Within |weight| <= kVectorWeight every
// factor fits 16 bits (|(128 - blue) x weight| <= 32640), so (room x factor)
// >> 15 is the high half of (2 x room) x factor, a signed 16-bit multiply;
// the saturating pack is the clamp. The alpha lane gets factor 0 and keeps
// the sampled alpha.
#pragma once

#include <cstdint>

#include "vfx.h"

constexpr int32_t kVectorWeight = 255;

struct DisplacePasses {
  // Highlights the samples of map pixels [first, width) into outRow.
  int32_t (*highlightRow)(int32_t weight, const Pixel* mapRow, const Pixel* samples, Pixel* outRow, int32_t first,
                          int32_t width);
  // Offsets of the samples of map[first .. count), the Pixels from column
  // `start` of row y, worked out from the reaches (see ComputedShiftsFit);
  // null where the path has no such pass. One for each edge mode.
  int32_t (*computeOffsets[2])(int32_t reachX, int32_t reachY, const Pixel* map, uint32_t* offsets, int32_t start,
                               int32_t first, int32_t count, int32_t y, int32_t height, int32_t width);
};

namespace sse2 {
extern const DisplacePasses kDisplacePasses;
}
namespace avx2 {
extern const DisplacePasses kDisplacePasses;
}
