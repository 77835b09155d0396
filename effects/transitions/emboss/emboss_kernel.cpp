#include "emboss_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Percentages scale by the single-precision 0.01, so whole-number products
// land just below and truncate one lower (40 x 320 x 0.01 gives 127).
constexpr double kPercent = 0.01f;
// Bump Height b gives the normal's z term 1530 / (b x 0.46363637f).
constexpr double kBumpScale = 0.46363637f;
constexpr double kBumpNumerator = 1530.0;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// A truncating conversion that stays defined for values far outside the
// dialog's ranges: it saturates at the int32 limits, and NaN gives 0.
int32_t TruncToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return kInt32Max;
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The height of a relief point: its brightest colour channel.
int32_t HeightOf(Pixel p) { return static_cast<int32_t>(std::max({RedOf(p), GreenOf(p), BlueOf(p)})); }

// Light level 128 keeps a channel, less darkens it toward 0, more brightens it toward 255.
uint32_t Modulate(uint32_t channel, uint32_t level) {
  return level > 128 ? channel + (((256 - channel) * (level - 128)) >> 7) : (level * channel) >> 7;
}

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

// a / b truncated toward zero. In the 32-bit loop |a| is far below 2^53,
// where the correctly rounded double quotient truncates to the integer one
// (a non-integer a / b lies at least 1 / |b| from an integer, more than the
// rounding error), and the double division is the quicker one.
template <typename Int>
Int Quotient(Int a, Int b) {
  if constexpr (sizeof(Int) == sizeof(int32_t)) {
    return static_cast<Int>(static_cast<double>(a) / static_cast<double>(b));
  } else {
    return a / b;
  }
}

// True when every intermediate of the pixel loop fits 32 bits for this frame:
// |Lx|, |Ly|, |Lz| <= 255, |GX|, |GY| <= 765, and shade is at most the light
// vector's length, below 442.
bool FitsInt32(const EmbossLight& light, int32_t height, int32_t width) {
  constexpr int64_t kSide = 46340;  // floor(sqrt(INT32_MAX))
  const int64_t column = light.lightColumn, row = light.lightRow;
  const int64_t dx = std::max(std::abs(column - 1), std::abs(column - (width - 2)));
  const int64_t dy = std::max(std::abs(row - 1), std::abs(row - (height - 2)));
  const int64_t dz = std::abs(static_cast<int64_t>(light.lightHeight));
  if (dx > kSide || dy > kSide || dz > kSide) return false;
  const int64_t distance2 = dx * dx + dy * dy + dz * dz;
  if (distance2 > kInt32Max) return false;
  if (light.normalZ > (kInt32Max - 2 * 255 * 765) / 255) return false;
  const int64_t strength = std::abs(static_cast<int64_t>(light.strength));
  if (strength > (1 << 16)) return false;
  // |R - D| <= R + D, and D <= sqrt(distance2)
  const int64_t falloff = light.reach + static_cast<int64_t>(std::sqrt(static_cast<double>(distance2))) + 1;
  if (falloff * strength * 442 > kInt32Max) return false;
  return std::abs(static_cast<int64_t>(light.ambient)) <= (int64_t{1} << 30);
}

// One inner row y. The nine heights around each point slide along the row:
// per column only the three of column x + 1 are new.
template <typename Int>
void EmbossRow(const Scene<Int>& s, const Pixel* above, const Pixel* row, const Pixel* below, const Pixel* texture,
               Pixel* out, int32_t y, int32_t width) {
  const Int dy = s.lightRow - static_cast<Int>(y);
  const double rowDistance2 =
      static_cast<double>(dy) * static_cast<double>(dy) +
      static_cast<double>(s.lightHeight) * static_cast<double>(s.lightHeight);

  int32_t topLeft = HeightOf(above[0]), topMid = HeightOf(above[1]);
  int32_t bottomLeft = HeightOf(below[0]), bottomMid = HeightOf(below[1]);
  int32_t leftColumn = topLeft + HeightOf(row[0]) + bottomLeft;
  int32_t midColumn = topMid + HeightOf(row[1]) + bottomMid;

  for (int32_t x = 1; x + 1 < width; ++x) {
    const int32_t top = HeightOf(above[x + 1]), bottom = HeightOf(below[x + 1]);
    const int32_t rightColumn = top + HeightOf(row[x + 1]) + bottom;
    int32_t gx = leftColumn - rightColumn;
    int32_t gy = (topLeft + topMid + top) - (bottomLeft + bottomMid + bottom);
    leftColumn = midColumn, midColumn = rightColumn;
    topLeft = topMid, topMid = top;
    bottomLeft = bottomMid, bottomMid = bottom;
    if (s.invert) gx = -gx, gy = -gy;

    const Int dx = s.lightColumn - static_cast<Int>(x);
    const double distance2 = static_cast<double>(dx) * static_cast<double>(dx) + rowDistance2;
    Int level;
    if (distance2 == 0.0) {
      // The light sits on the point: fully lit, and no direction to face.
      level = 255 + s.ambient;
    } else {
      const Int d = static_cast<Int>(std::sqrt(distance2));
      const Int lx = Quotient<Int>(255 * dx, d), ly = Quotient<Int>(255 * dy, d), lz = Quotient<Int>(255 * s.lightHeight, d);
      const Int facing = lx * gx + ly * gy + lz * s.normalZ;
      Int shade = lz;
      if ((gx != 0 || gy != 0) && s.normalZ != 0) {
        const int64_t normal2 = static_cast<int64_t>(gx * gx + gy * gy) + s.normalZSquared;
        shade = facing < 0 ? 0
                           : static_cast<Int>(static_cast<double>(facing) / std::sqrt(static_cast<double>(normal2)));
      }
      level = Quotient<Int>(LightProduct<Int>(s.reach - d, s.strength, shade), s.reach) >> 8;
      level += s.ambient;
      if (s.facingRule && facing < 0) level = 128;
    }
    const auto v = static_cast<uint32_t>(std::clamp<Int>(level, 0, 255));
    const Pixel t = texture[x];
    out[x] = (row[x] & 0xff000000u) | (Modulate(RedOf(t), v) << 16) | (Modulate(GreenOf(t), v) << 8) |
             Modulate(BlueOf(t), v);
  }
}

}  // namespace

EmbossLight DeriveEmbossLight(float lightX, float lightY, float elevation, float bumpHeight, float strength,
                              float ambient, int32_t height, int32_t width) {
  const double w = width, h = height;
  EmbossLight light{};
  light.ambient = TruncToInt(ambient * 128.0 * kPercent);
  light.strength = TruncToInt(strength * 255.0 * kPercent);
  light.reach = TruncToInt(std::sqrt(4.0 * (w * w + 2.0 * h * h)));
  light.lightColumn = TruncToInt(lightX * w * kPercent + w * 0.5);
  light.lightRow = TruncToInt(lightY * h * kPercent + h * 0.5);
  light.lightHeight = TruncToInt(h * elevation * kPercent + h * 0.5);
  if (bumpHeight != 0.0f) {
    const double quotient = kBumpNumerator / (bumpHeight * kBumpScale);
    light.invert = quotient < 0.0;
    light.normalZ = TruncToInt(std::fabs(quotient));
  }
  return light;
}

int32_t EmbossFrame(int32_t variant, float lightX, float lightY, float elevation, float bumpHeight, float strength,
                    float ambient, const Pixel* relief, const Pixel* texture, Pixel* output, int32_t height,
                    int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress) {
  if (width == 0 || height == 0) return 1;
  const EmbossLight light = DeriveEmbossLight(lightX, lightY, elevation, bumpHeight, strength, ambient, height, width);
  const bool narrow = FitsInt32(light, height, width);
  const Scene<int32_t> narrowScene = MakeScene<int32_t>(light, variant == 2);
  const Scene<int64_t> wideScene = MakeScene<int64_t>(light, variant == 2);
  const size_t stride = width > 0 ? static_cast<size_t>(width) : 0;

  int32_t y = 1;
  for (; y + 2 <= height; ++y) {
    ReportProgress(progress, y, height - 1);
    if (AbortRequested(testAbort)) return 0;
    if (width < 3) continue;
    const size_t at = static_cast<size_t>(y) * stride;
    const Pixel* row = relief + at;
    if (narrow) {
      EmbossRow(narrowScene, row - stride, row, row + stride, texture + at, output + at, y, width);
    } else {
      EmbossRow(wideScene, row - stride, row, row + stride, texture + at, output + at, y, width);
    }
  }
  ReportProgress(progress, y, height);
  return 1;
}
