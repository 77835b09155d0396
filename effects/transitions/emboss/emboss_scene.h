// The scene of the emboss transition: a point light over a relief, lighting a
// texture point by point. The plain path lights every row here; the vector
// passes (emboss_lanes.cpp) light whole groups and come back here for the
// points they cannot settle.
#pragma once

#include <cstdint>

#include "emboss_kernel.h"

// The frame constants in the integer type the pixel loop runs in.
template <typename Int>
struct Scene {
  Int lightColumn, lightRow, lightHeight;
  Int normalZ;
  int64_t normalZSquared;
  Int reach, strength, ambient;
  bool invert;
  bool facingRule;
};

template <typename Int>
Scene<Int> MakeScene(const EmbossLight& light, bool facingRule) {
  return {light.lightColumn,
          light.lightRow,
          light.lightHeight,
          light.normalZ,
          static_cast<int64_t>(light.normalZ) * light.normalZ,
          light.reach,
          light.strength,
          light.ambient,
          light.invert,
          facingRule};
}

// True when every intermediate of the pixel loop fits 32 bits for this frame.
bool FitsInt32(const EmbossLight& light, int32_t height, int32_t width);

// For a frame where FitsInt32 holds: whether the vector passes' float lanes
// hold every value exactly, and the bound on the light quotient they work
// with (emboss_lanes.cpp says why).
bool LanesFit(const EmbossLight& light, int32_t height, int32_t width);
double LaneQuotientBound(const EmbossLight& light, int32_t height, int32_t width);
// Whether every inner point of the frame is nearer the light than 4096
// (D^2 below 2^24), where the vector passes light a row in fewer steps.
bool NearLight(const EmbossLight& light, int32_t height, int32_t width);

// The rows where the light sits at height 0 on one of the row's points; the
// plain path takes them.
inline bool LightOnRow(const Scene<int32_t>& s, int32_t y) { return s.lightHeight == 0 && s.lightRow == y; }

// One inner row y of the output, lit from the relief rows above, at and below it.
void EmbossRow(const Scene<int32_t>& s, const Pixel* above, const Pixel* row, const Pixel* below,
               const Pixel* texture, Pixel* out, int32_t y, int32_t width);
void EmbossRow(const Scene<int64_t>& s, const Pixel* above, const Pixel* row, const Pixel* below,
               const Pixel* texture, Pixel* out, int32_t y, int32_t width);

// The brightest channel of each Pixel of row[from, width).
void FillHeights(const Pixel* row, int16_t* heights, int32_t from, int32_t width);

// From the heights of rows y - 1, y, y + 1: the light level before clamping of
// the inner columns from `first` on, or of those columns x + i whose bit i of
// `lanes` is set.
void LevelsFrom(const Scene<int32_t>& s, const int16_t* above, const int16_t* middle, const int16_t* below,
                int32_t y, int32_t first, int32_t width, int32_t* levels);
void RedoLevels(const Scene<int32_t>& s, const int16_t* above, const int16_t* middle, const int16_t* below,
                int32_t y, int32_t x, int lanes, int32_t* levels);

// The texture lit by the clamped levels, with the relief's alpha, for the
// inner columns from `first` on.
void TextureFrom(const int32_t* levels, const Pixel* relief, const Pixel* texture, Pixel* out, int32_t first,
                 int32_t width);
