#include "emboss_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "bounded.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// True when every intermediate of the pixel loop fits 32 bits for this frame:
// |Lx|, |Ly|, |Lz| <= 255, |GX|, |GY| <= 765, and shade is at most the light
// vector's length, below 442.
bool FitsInt32(const EmbossLight& light, int32_t height, int32_t width) {
  constexpr int64_t kSide = 46340;  // floor(sqrt(INT32_MAX))
  const int64_t column = light.lightColumn, row = light.lightRow;
  const int64_t dx = std::max(std::abs(column - 1), std::abs(column - (int64_t{width} - 2)));
  const int64_t dy = std::max(std::abs(row - 1), std::abs(row - (int64_t{height} - 2)));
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

#if defined(__SSE2__)
// Two neighbouring points of the 32-bit loop at once, in double lanes. Every
// intermediate is an integer below 2^53, so products and sums are exact, and
// a correctly rounded quotient truncates to the integer quotient (a
// non-integer a / b lies at least 1 / |b| from an integer, more than the
// rounding error): the same bits as LightLevel<int32_t>. dx0 is the light's
// offset from the first point, dx0 - 1 from the second. Returns false, doing
// nothing, where the light sits on one of them.
bool LightLevelPair(const Scene<int32_t>& s, const int32_t gx[2], const int32_t gy[2], int32_t dx0, int32_t dy,
                    double rowDistance2, int32_t level[2]) {
  const __m128d dx = _mm_set_pd(dx0 - 1, dx0);
  const __m128d distance2 = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_set1_pd(rowDistance2));
  if (_mm_movemask_pd(_mm_cmpeq_pd(distance2, _mm_setzero_pd())) != 0) return false;
  auto trunc = [](__m128d v) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v)); };
  const __m128d d = trunc(_mm_sqrt_pd(distance2));
  const __m128d k255 = _mm_set1_pd(255.0);
  const __m128d lx = trunc(_mm_div_pd(_mm_mul_pd(k255, dx), d));
  const __m128d ly = trunc(_mm_div_pd(_mm_set1_pd(255.0 * dy), d));
  const __m128d lz = trunc(_mm_div_pd(_mm_set1_pd(255.0 * s.lightHeight), d));
  const __m128d gxs = _mm_set_pd(gx[1], gx[0]), gys = _mm_set_pd(gy[1], gy[0]);
  const __m128d facing = _mm_add_pd(_mm_add_pd(_mm_mul_pd(lx, gxs), _mm_mul_pd(ly, gys)),
                                    _mm_mul_pd(lz, _mm_set1_pd(s.normalZ)));
  const __m128d normal2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(gxs, gxs), _mm_mul_pd(gys, gys)),
                                     _mm_set1_pd(static_cast<double>(s.normalZSquared)));
  // Facing away gives shade 0: 0 / length. A flat point (or NZ = 0) takes Lz;
  // its lane of the quotient may be 0 / 0 and is not used.
  const __m128d sloped = _mm_div_pd(_mm_max_pd(facing, _mm_setzero_pd()), _mm_sqrt_pd(normal2));
  const bool flat[2] = {(gx[0] == 0 && gy[0] == 0) || s.normalZ == 0, (gx[1] == 0 && gy[1] == 0) || s.normalZ == 0};
  const __m128d flatMask = _mm_castsi128_pd(_mm_set_epi32(-flat[1], -flat[1], -flat[0], -flat[0]));
  const __m128d shade = _mm_or_pd(_mm_and_pd(flatMask, lz), _mm_andnot_pd(flatMask, trunc(sloped)));
  const __m128d reach = _mm_set1_pd(s.reach);
  const __m128d product = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(reach, d), _mm_set1_pd(s.strength)), shade);
  const __m128i lit = _mm_add_epi32(_mm_srai_epi32(_mm_cvttpd_epi32(_mm_div_pd(product, reach)), 8),
                                    _mm_set1_epi32(s.ambient));
  level[0] = _mm_cvtsi128_si32(lit);
  level[1] = _mm_cvtsi128_si32(_mm_srli_si128(lit, 4));
  if (s.facingRule) {
    const int away = _mm_movemask_pd(_mm_cmplt_pd(facing, _mm_setzero_pd()));
    if (away & 1) level[0] = 128;
    if (away & 2) level[1] = 128;
  }
  return true;
}
#endif

// One inner row y.
template <typename Int>
void EmbossRow(const Scene<Int>& s, const Pixel* above, const Pixel* row, const Pixel* below, const Pixel* texture,
               Pixel* out, int32_t y, int32_t width) {
  const Int dy = s.lightRow - static_cast<Int>(y);
  const double rowDistance2 = static_cast<double>(dy) * static_cast<double>(dy) +
                              static_cast<double>(s.lightHeight) * static_cast<double>(s.lightHeight);
  Neighbourhood around(above, row, below, s.invert);
  int32_t x = 1;
#if defined(__SSE2__)
  if constexpr (sizeof(Int) == sizeof(int32_t)) {
    for (; x + 2 < width; x += 2) {
      int32_t gx[2], gy[2], level[2];
      around.Next(x, gx[0], gy[0]);
      around.Next(x + 1, gx[1], gy[1]);
      const Int dx = s.lightColumn - x;
      if (!LightLevelPair(s, gx, gy, dx, dy, rowDistance2, level)) {
        level[0] = LightLevel(s, gx[0], gy[0], dx, dy, rowDistance2);
        level[1] = LightLevel(s, gx[1], gy[1], dx - 1, dy, rowDistance2);
      }
      out[x] = Textured(texture[x], row[x], static_cast<uint32_t>(std::clamp(level[0], 0, 255)));
      out[x + 1] = Textured(texture[x + 1], row[x + 1], static_cast<uint32_t>(std::clamp(level[1], 0, 255)));
    }
  }
#endif
  for (; x + 1 < width; ++x) {
    int32_t gx, gy;
    around.Next(x, gx, gy);
    const Int level = LightLevel(s, gx, gy, s.lightColumn - static_cast<Int>(x), dy, rowDistance2);
    out[x] = Textured(texture[x], row[x], static_cast<uint32_t>(std::clamp<Int>(level, 0, 255)));
  }
}

}  // namespace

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
  for (; int64_t{y} + 2 <= height; ++y) {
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
