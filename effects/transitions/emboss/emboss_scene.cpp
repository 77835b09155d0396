#include "emboss_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "bounded.h"

namespace {

// Percentages scale by the single-precision 0.01, so whole-number products
// land just below and truncate one lower (40 x 320 x 0.01 gives 127).
constexpr double kPercent = 0.01f;
// Bump Height b gives the normal's z term 1530 / (b x 0.46363637f).
constexpr double kBumpScale = 0.46363637f;
constexpr double kBumpNumerator = 1530.0;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// The height of a relief point: its brightest colour channel.
inline int32_t HeightOf(Pixel p) { return static_cast<int32_t>(std::max(std::max(RedOf(p), GreenOf(p)), BlueOf(p))); }

// Light level 128 keeps a channel, less darkens it toward 0, more brightens it toward 255.
inline uint32_t Modulate(uint32_t channel, uint32_t level) {
  return level > 128 ? channel + (((256 - channel) * (level - 128)) >> 7) : (level * channel) >> 7;
}

// (R - D) x Kstr x shade. The 32-bit loop only runs where this cannot
// overflow; the 64-bit loop saturates, which only happens far beyond where
// 32 bits would have overflowed, and the light level is clamped anyway.
template <typename Int>
Int LightProduct(Int falloff, Int strength, Int shade) {
  if constexpr (sizeof(Int) == sizeof(int32_t)) {
    return falloff * strength * shade;
  } else {
    Int product;
    if (__builtin_mul_overflow(falloff, strength, &product) || __builtin_mul_overflow(product, shade, &product)) {
      const bool negative = ((falloff < 0) != (strength < 0)) != (shade < 0);
      return negative ? -kInt64Max : kInt64Max;
    }
    return product;
  }
}

// The light's largest offsets from the inner points of the frame, per axis.
struct LightOffsets {
  int64_t dx, dy, dz;
};

LightOffsets FarthestOffsets(const EmbossLight& light, int32_t height, int32_t width) {
  const int64_t column = light.lightColumn, row = light.lightRow;
  return {std::max(std::abs(column - 1), std::abs(column - (int64_t{width} - 2))),
          std::max(std::abs(row - 1), std::abs(row - (int64_t{height} - 2))),
          std::abs(static_cast<int64_t>(light.lightHeight))};
}

// A bound on |R - D| over the inner points, for offsets within 32 bits:
// |R - D| <= R + D, and D <= the length of the largest offsets.
int64_t FalloffBound(const EmbossLight& light, const LightOffsets& o) {
  const int64_t distance2 = o.dx * o.dx + o.dy * o.dy + o.dz * o.dz;
  return light.reach + static_cast<int64_t>(std::sqrt(static_cast<double>(distance2))) + 1;
}

}  // namespace

// True when every intermediate of the pixel loop fits 32 bits for this frame:
// |Lx|, |Ly|, |Lz| <= 255, |GX|, |GY| <= 765, and shade is at most the light
// vector's length, below 442.
bool FitsInt32(const EmbossLight& light, int32_t height, int32_t width) {
  constexpr int64_t kSide = 46340;  // floor(sqrt(INT32_MAX))
  const LightOffsets o = FarthestOffsets(light, height, width);
  if (o.dx > kSide || o.dy > kSide || o.dz > kSide) return false;
  if (o.dx * o.dx + o.dy * o.dy + o.dz * o.dz > kInt32Max) return false;
  if (light.normalZ > (kInt32Max - 2 * 255 * 765) / 255) return false;
  const int64_t strength = std::abs(static_cast<int64_t>(light.strength));
  if (strength > (1 << 16)) return false;
  if (FalloffBound(light, o) * strength * 442 > kInt32Max) return false;
  return std::abs(static_cast<int64_t>(light.ambient)) <= (int64_t{1} << 30);
}

namespace {

// The nine heights around a point, sliding along a row: per step only the
// three of the next column are new. Gradients are left column minus right
// column and upper row minus lower row, negated for an inverted relief.
class Neighbourhood {
 public:
  Neighbourhood(const Pixel* above, const Pixel* row, const Pixel* below, bool invert)
      : above_(above), row_(row), below_(below), sign_(invert ? -1 : 1) {
    topLeft_ = HeightOf(above[0]), topMid_ = HeightOf(above[1]);
    bottomLeft_ = HeightOf(below[0]), bottomMid_ = HeightOf(below[1]);
    leftColumn_ = topLeft_ + HeightOf(row[0]) + bottomLeft_;
    midColumn_ = topMid_ + HeightOf(row[1]) + bottomMid_;
  }

  // The gradient at the next column, 1, 2, ... in turn.
  void Next(int32_t x, int32_t& gx, int32_t& gy) {
    const int32_t top = HeightOf(above_[x + 1]), bottom = HeightOf(below_[x + 1]);
    const int32_t rightColumn = top + HeightOf(row_[x + 1]) + bottom;
    gx = sign_ * (leftColumn_ - rightColumn);
    gy = sign_ * ((topLeft_ + topMid_ + top) - (bottomLeft_ + bottomMid_ + bottom));
    leftColumn_ = midColumn_, midColumn_ = rightColumn;
    topLeft_ = topMid_, topMid_ = top;
    bottomLeft_ = bottomMid_, bottomMid_ = bottom;
  }

 private:
  const Pixel *above_, *row_, *below_;
  int32_t sign_;
  int32_t topLeft_, topMid_, bottomLeft_, bottomMid_, leftColumn_, midColumn_;
};

// The texture Pixel brightened or darkened by the clamped light level, with the relief's alpha.
inline Pixel Textured(Pixel texture, Pixel relief, uint32_t level) {
  return (relief & 0xff000000u) | (Modulate(RedOf(texture), level) << 16) |
         (Modulate(GreenOf(texture), level) << 8) | Modulate(BlueOf(texture), level);
}

// The light level at one point before clamping: dx, dy are the light's
// offsets from it, rowDistance2 = dy^2 + LZ^2.
template <typename Int>
Int LightLevel(const Scene<Int>& s, int32_t gx, int32_t gy, Int dx, Int dy, double rowDistance2) {
  const double distance2 = static_cast<double>(dx) * static_cast<double>(dx) + rowDistance2;
  // The light sits on the point: fully lit, and no direction to face.
  if (distance2 == 0.0) return 255 + s.ambient;
  const Int d = static_cast<Int>(std::sqrt(distance2));
  const Int lx = 255 * dx / d, ly = 255 * dy / d, lz = 255 * s.lightHeight / d;
  const Int facing = lx * gx + ly * gy + lz * s.normalZ;
  Int shade = lz;
  if ((gx != 0 || gy != 0) && s.normalZ != 0) {
    const int64_t normal2 = static_cast<int64_t>(gx * gx + gy * gy) + s.normalZSquared;
    shade = facing < 0 ? 0 : static_cast<Int>(static_cast<double>(facing) / std::sqrt(static_cast<double>(normal2)));
  }
  Int level = (LightProduct<Int>(s.reach - d, s.strength, shade) / s.reach) >> 8;
  level += s.ambient;
  if (s.facingRule && facing < 0) level = 128;
  return level;
}

template <typename Int>
void PlainRow(const Scene<Int>& s, const Pixel* above, const Pixel* row, const Pixel* below, const Pixel* texture,
               Pixel* out, int32_t y, int32_t width) {
  const Int dy = s.lightRow - static_cast<Int>(y);
  const double rowDistance2 = static_cast<double>(dy) * static_cast<double>(dy) +
                              static_cast<double>(s.lightHeight) * static_cast<double>(s.lightHeight);
  Neighbourhood around(above, row, below, s.invert);
  int32_t x = 1;
  for (; x + 1 < width; ++x) {
    int32_t gx, gy;
    around.Next(x, gx, gy);
    const Int level = LightLevel(s, gx, gy, s.lightColumn - static_cast<Int>(x), dy, rowDistance2);
    out[x] = Textured(texture[x], row[x], static_cast<uint32_t>(std::clamp<Int>(level, 0, 255)));
  }
}

// The gradient at column x from the heights of rows y - 1, y, y + 1:
// left column minus right column, upper row minus lower row.
struct Gradient {
  int32_t gx, gy;
};
inline Gradient GradientAt(const int16_t* above, const int16_t* middle, const int16_t* below, int32_t x, bool invert) {
  const int32_t sign = invert ? -1 : 1;
  return {sign * ((above[x - 1] + middle[x - 1] + below[x - 1]) - (above[x + 1] + middle[x + 1] + below[x + 1])),
          sign * ((above[x - 1] + above[x] + above[x + 1]) - (below[x - 1] + below[x] + below[x + 1]))};
}

inline double RowDistance2(const Scene<int32_t>& s, int32_t dy) {
  return static_cast<double>(dy) * dy + static_cast<double>(s.lightHeight) * s.lightHeight;
}

// The bounds within which the vector passes' float lanes are exact
// (emboss_lanes.cpp says why).
constexpr int32_t kLargestLaneNormalZ = 60000;
constexpr int64_t kLargestLaneQuotient = int64_t{1} << 22;

}  // namespace

// A bound on |(R - D) x Kstr x shade| / R over the frame, where FitsInt32 holds.
double LaneQuotientBound(const EmbossLight& light, int32_t height, int32_t width) {
  const int64_t product = FalloffBound(light, FarthestOffsets(light, height, width)) *
                          std::abs(static_cast<int64_t>(light.strength)) * 442;
  return static_cast<double>(product) / light.reach;
}

// For a frame where FitsInt32 holds.
bool LanesFit(const EmbossLight& light, int32_t height, int32_t width) {
  return light.normalZ <= kLargestLaneNormalZ &&
         LaneQuotientBound(light, height, width) <= static_cast<double>(kLargestLaneQuotient);
}

bool NearLight(const EmbossLight& light, int32_t height, int32_t width) {
  constexpr int64_t kSide = 4096;
  const LightOffsets o = FarthestOffsets(light, height, width);
  if (o.dx >= kSide || o.dy >= kSide || o.dz >= kSide) return false;
  return o.dx * o.dx + o.dy * o.dy + o.dz * o.dz < kSide * kSide;
}

void EmbossRow(const Scene<int32_t>& s, const Pixel* above, const Pixel* row, const Pixel* below,
               const Pixel* texture, Pixel* out, int32_t y, int32_t width) {
  PlainRow(s, above, row, below, texture, out, y, width);
}

void EmbossRow(const Scene<int64_t>& s, const Pixel* above, const Pixel* row, const Pixel* below,
               const Pixel* texture, Pixel* out, int32_t y, int32_t width) {
  PlainRow(s, above, row, below, texture, out, y, width);
}

void FillHeights(const Pixel* row, int16_t* heights, int32_t from, int32_t width) {
  for (int32_t x = from; x < width; ++x) heights[x] = static_cast<int16_t>(HeightOf(row[x]));
}

void LevelsFrom(const Scene<int32_t>& s, const int16_t* above, const int16_t* middle, const int16_t* below,
                int32_t y, int32_t first, int32_t width, int32_t* levels) {
  const int32_t dy = s.lightRow - y;
  const double rowDistance2 = RowDistance2(s, dy);
  for (int32_t x = first; x + 1 < width; ++x) {
    const Gradient g = GradientAt(above, middle, below, x, s.invert);
    levels[x] = LightLevel(s, g.gx, g.gy, s.lightColumn - x, dy, rowDistance2);
  }
}

void RedoLevels(const Scene<int32_t>& s, const int16_t* above, const int16_t* middle, const int16_t* below,
                int32_t y, int32_t x, int lanes, int32_t* levels) {
  const int32_t dy = s.lightRow - y;
  for (int32_t i = 0; lanes != 0; ++i, lanes >>= 1) {
    if ((lanes & 1) == 0) continue;
    const Gradient g = GradientAt(above, middle, below, x + i, s.invert);
    levels[x + i] = LightLevel(s, g.gx, g.gy, s.lightColumn - (x + i), dy, RowDistance2(s, dy));
  }
}

void TextureFrom(const int32_t* levels, const Pixel* relief, const Pixel* texture, Pixel* out, int32_t first,
                 int32_t width) {
  for (int32_t x = first; x + 1 < width; ++x) {
    out[x] = Textured(texture[x], relief[x], static_cast<uint32_t>(std::clamp(levels[x], 0, 255)));
  }
}

EmbossLight DeriveEmbossLight(float lightX, float lightY, float elevation, float bumpHeight, float strength,
                              float ambient, int32_t height, int32_t width) {
  const double w = width, h = height;
  EmbossLight light{};
  light.ambient = SaturatingInt32(ambient * 128.0 * kPercent);
  light.strength = SaturatingInt32(strength * 255.0 * kPercent);
  light.reach = SaturatingInt32(std::sqrt(4.0 * (w * w + 2.0 * h * h)));
  light.lightColumn = SaturatingInt32(lightX * w * kPercent + w * 0.5);
  light.lightRow = SaturatingInt32(lightY * h * kPercent + h * 0.5);
  light.lightHeight = SaturatingInt32(h * elevation * kPercent + h * 0.5);
  if (bumpHeight != 0.0f) {
    const double quotient = kBumpNumerator / (bumpHeight * kBumpScale);
    light.invert = quotient < 0.0;
    light.normalZ = SaturatingInt32(std::fabs(quotient));
  }
  return light;
}
