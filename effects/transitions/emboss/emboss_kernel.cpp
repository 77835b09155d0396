#include "emboss_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "bounded.h"
#include "kernel_paths.h"

#if VFX_X86_PATHS
#include <immintrin.h>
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


// One inner row y.
template <typename Int>
void EmbossRow(const Scene<Int>& s, const Pixel* above, const Pixel* row, const Pixel* below, const Pixel* texture,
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

#if VFX_X86_PATHS
// The vector path lights four points at a time, in float lanes where every
// value is an integer held exactly, for the frames where FitsInt32 holds and
// NZ <= kLargestLaneNormalZ. There, with |Lx|, |Ly|, |Lz| <= 255 and |GX|,
// |GY| <= 765:
// - D^2 < 2^31 is an int32, and its float square root lies within 0.005 of
//   the true one, so its truncation c is D - 1, D or D + 1; comparing c^2 with
//   D^2 in integers settles D.
// - 255 x dx, 255 x dy and 255 x LZ are below 2^24 and |dx| <= D: a quotient
//   such as 255 dx / D is at most 255, a non-integer one lies at least
//   1 / D >= 2^-15.5 from every integer, and its float rounding error, at
//   most 2^-17, is smaller: truncating the float quotient gives the integer
//   one.
// - The facing sum Lx GX + Ly GY + Lz NZ stays below 2 x 255 x 765 +
//   255 x 60000 < 2^24: exact, and so is its sign.
// - shade = facing / |N| is at most |L| < 442; in float it carries at most
//   four roundings (NZ^2, the sum under the root, the root, the quotient), an
//   error below 3.01 x 2^-24 x 442 < 2^-13, and the double quotient of the
//   plain path errs by far less. Where the float quotient plus and minus
//   kShadeMargin = 2^-11 truncates to the same k, it lies at least
//   2^-11 - 2^-16 > 2^-12 from every integer above 0 (the sums round by at
//   most 2^-16), and both quotients truncate to k; the few other points take
//   the plain path's LightLevel.
// - An inverted relief negates GX and GY, which enter only as squares and in
//   Lx GX + Ly GY: the light passes store -Lx and -Ly instead.
// - The level before ambient, trunc(P / R) >> 8 for P = (R - D) x Kstr x shade,
//   is a non-decreasing step function of t = P / R, and |t| is at most the
//   frame's bound B <= 2^22 (LaneQuotientBound). t is formed in float from
//   (R - D) Kstr / R, stored per column ((R - D) Kstr < 2^31 / 442 is exact;
//   one rounding in 1 / R, one in the product), times shade: three roundings,
//   |t_f - t| < 3.01 x 2^-24 B. So t_f -+ 2^-21 B, rounded, lie below and
//   above t, and where the step function agrees at both, that is its value
//   at t; elsewhere the plain path's LightLevel decides.
constexpr int32_t kLargestLaneNormalZ = 60000;
constexpr int64_t kLargestLaneQuotient = int64_t{1} << 22;
constexpr float kShadeMargin = 1.0f / 2048;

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

template <typename T>
std::unique_ptr<T[]> TryAllocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count > 0 ? count : 1]);
}

// Working memory of the vector path, which runs over a row in three passes
// (light vectors, light levels, texture) so that each pass is short enough
// for the processor to overlap its iterations: the heights of three relief
// rows, each filled once as the rows move down, and per column of the current
// row its light vector, (R - D) Kstr / R and light level.
class Workspace {
 public:
  Workspace(const Pixel* relief, int32_t width, bool wide)
      : relief_(relief),
        width_(static_cast<size_t>(width)),
        wide_(wide),
        // Three rows; none where their size would not fit size_t (a 32-bit
        // build told of a frame far wider than its memory).
        heights_(width_ <= SIZE_MAX / (3 * sizeof(int32_t)) ? TryAllocate<int32_t>(3 * width_) : nullptr),
        lx(TryAllocate<float>(width_)),
        ly(TryAllocate<float>(width_)),
        lz(TryAllocate<float>(width_)),
        lit(TryAllocate<float>(width_)),
        level(TryAllocate<int32_t>(width_)) {}
  bool ok() const { return heights_ && lx && ly && lz && lit && level; }

  // The heights of relief row y; rows are asked for in rising order, and the
  // two before the latest are still held.
  const int32_t* Heights(int32_t y) {
    int32_t* heights = heights_.get() + static_cast<size_t>(y % 3) * width_;
    if (y > filled_) {
      FillHeights(relief_ + static_cast<size_t>(y) * width_, heights);
      filled_ = y;
    }
    return heights;
  }

 private:
  void FillHeights(const Pixel* row, int32_t* heights) const {
    const __m128i byte = _mm_set1_epi32(0xff);
    size_t x = wide_ ? FillHeightsAvx2(row, heights, width_) : 0;
    for (; x + 4 <= width_; x += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const __m128i top = _mm_max_epu8(_mm_max_epu8(p, _mm_srli_epi32(p, 8)), _mm_srli_epi32(p, 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(heights + x), _mm_and_si128(top, byte));
    }
    for (; x < width_; ++x) heights[x] = HeightOf(row[x]);
  }

  // The brightest channel of each Pixel, eight at a time; returns where it stopped.
  __attribute__((target("avx2"))) static size_t FillHeightsAvx2(const Pixel* row, int32_t* heights, size_t width) {
    const __m256i byte = _mm256_set1_epi32(0xff);
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
      const __m256i top = _mm256_max_epu8(_mm256_max_epu8(p, _mm256_srli_epi32(p, 8)), _mm256_srli_epi32(p, 16));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(heights + x), _mm256_and_si256(top, byte));
    }
    return x;
  }

  const Pixel* relief_;
  size_t width_;
  bool wide_;  // AVX2 may be used
  std::unique_ptr<int32_t[]> heights_;
  int32_t filled_ = -1;

 public:
  const std::unique_ptr<float[]> lx, ly, lz;
  const std::unique_ptr<float[]> lit;  // (R - D) Kstr / R
  const std::unique_ptr<int32_t[]> level;
};

// The frame constants in lanes.
struct LanesSse2 {
  __m128 normalZ, normalZSquared;
  __m128i flatAlways;  // all ones where NZ is 0
  __m128 litMargin;  // 2^-21 B
  __m128i ambient;
};

LanesSse2 MakeLanesSse2(const Scene<int32_t>& s, double quotientBound) {
  return {_mm_set1_ps(static_cast<float>(s.normalZ)), _mm_set1_ps(static_cast<float>(s.normalZSquared)),
          _mm_set1_epi32(s.normalZ == 0 ? -1 : 0), _mm_set1_ps(static_cast<float>(std::ldexp(quotientBound, -21))),
          _mm_set1_epi32(s.ambient)};
}

// trunc(a / d) for integer lanes a, d as above, back in float.
inline __m128 QuotientSse2(__m128 a, __m128 d) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_div_ps(a, d))); }

// floor(sqrt(n)) for int32 lanes 0 <= n < 2^31.
inline __m128i SquareRootSse2(__m128i n) {
  const __m128i c = _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(n)));
  // c < 2^16: c^2 from the low and high halves of the 16-bit product.
  const __m128i square = _mm_or_si128(_mm_mullo_epi16(c, c), _mm_slli_epi32(_mm_mulhi_epu16(c, c), 16));
  const __m128i bias = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
  const __m128i over = _mm_cmpgt_epi32(_mm_xor_si128(square, bias), _mm_xor_si128(n, bias));
  const __m128i under = _mm_andnot_si128(over, _mm_cmpgt_epi32(_mm_sub_epi32(n, square), _mm_add_epi32(c, c)));
  return _mm_sub_epi32(_mm_add_epi32(c, over), under);
}

// The rows where the light sits at height 0 on one of the row's points;
// the plain path takes them.
bool LightOnRow(const Scene<int32_t>& s, int32_t y) { return s.lightHeight == 0 && s.lightRow == y; }

inline int32_t RowDy(const Scene<int32_t>& s, int32_t y) { return s.lightRow - y; }
inline double RowDistance2(const Scene<int32_t>& s, int32_t dy) {
  return static_cast<double>(dy) * dy + static_cast<double>(s.lightHeight) * s.lightHeight;
}

// Pass 1: the light vector and (R - D) Kstr / R of the columns from `first`
// on that whole groups of four cover; D > 0 there, as the light is not on
// the row.
void LightRowSse2(const Scene<int32_t>& s, int32_t y, int32_t first, int32_t width, Workspace& w) {
  const int32_t dy = RowDy(s, y);
  const __m128 ly255 = _mm_set1_ps(255.0f * static_cast<float>(dy));
  const __m128 lz255 = _mm_set1_ps(255.0f * static_cast<float>(s.lightHeight));
  const __m128 k255 = _mm_set1_ps(255.0f);
  const __m128 flip = _mm_set1_ps(s.invert ? -0.0f : 0.0f);
  const __m128i reach = _mm_set1_epi32(s.reach);
  const __m128 strength = _mm_set1_ps(static_cast<float>(s.strength));
  const __m128 inverseReach = _mm_set1_ps(1.0f / static_cast<float>(s.reach));
  // dx and D^2 of the lanes' columns, four columns on at each step:
  // (dx - 4)^2 = dx^2 - 8 dx + 16, and that step grows by 32.
  const int64_t rowDistance2 = int64_t{dy} * dy + int64_t{s.lightHeight} * s.lightHeight;
  alignas(16) int32_t dxStart[4], d2Start[4], stepStart[4];
  for (int32_t i = 0; i < 4; ++i) {
    const int64_t dx = int64_t{s.lightColumn} - first - i;
    dxStart[i] = static_cast<int32_t>(dx);
    d2Start[i] = static_cast<int32_t>(dx * dx + rowDistance2);
    stepStart[i] = static_cast<int32_t>(16 - 8 * dx);
  }
  __m128i dx = _mm_load_si128(reinterpret_cast<const __m128i*>(dxStart));
  __m128i distance2 = _mm_load_si128(reinterpret_cast<const __m128i*>(d2Start));
  __m128i step = _mm_load_si128(reinterpret_cast<const __m128i*>(stepStart));
  for (int32_t x = first; x + 5 <= width; x += 4) {
    const __m128i d = SquareRootSse2(distance2);
    const __m128 dF = _mm_cvtepi32_ps(d);
    _mm_storeu_ps(w.lx.get() + x, _mm_xor_ps(QuotientSse2(_mm_mul_ps(_mm_cvtepi32_ps(dx), k255), dF), flip));
    _mm_storeu_ps(w.ly.get() + x, _mm_xor_ps(QuotientSse2(ly255, dF), flip));
    _mm_storeu_ps(w.lz.get() + x, QuotientSse2(lz255, dF));
    const __m128 falloff = _mm_cvtepi32_ps(_mm_sub_epi32(reach, d));
    _mm_storeu_ps(w.lit.get() + x, _mm_mul_ps(_mm_mul_ps(falloff, strength), inverseReach));
    dx = _mm_sub_epi32(dx, _mm_set1_epi32(4));
    distance2 = _mm_add_epi32(distance2, step);
    step = _mm_add_epi32(step, _mm_set1_epi32(32));
  }
}

// The gradient at column x from the heights of rows y - 1, y, y + 1:
// left column minus right column, upper row minus lower row.
struct Gradient {
  int32_t gx, gy;
};
inline Gradient GradientAt(const int32_t* above, const int32_t* middle, const int32_t* below, int32_t x, bool invert) {
  const int32_t sign = invert ? -1 : 1;
  return {sign * ((above[x - 1] + middle[x - 1] + below[x - 1]) - (above[x + 1] + middle[x + 1] + below[x + 1])),
          sign * ((above[x - 1] + above[x] + above[x + 1]) - (below[x - 1] + below[x] + below[x + 1]))};
}

// The plain path's light level for the lanes (bits of `lanes`) of the group
// at column x.
void RedoLevels(const Scene<int32_t>& s, const int32_t* above, const int32_t* middle, const int32_t* below,
                int32_t y, int32_t x, int lanes, Workspace& w) {
  const int32_t dy = RowDy(s, y);
  for (int32_t i = 0; lanes != 0; ++i, lanes >>= 1) {
    if ((lanes & 1) == 0) continue;
    const Gradient g = GradientAt(above, middle, below, x + i, s.invert);
    w.level[static_cast<size_t>(x + i)] = LightLevel(s, g.gx, g.gy, s.lightColumn - (x + i), dy, RowDistance2(s, dy));
  }
}

// Pass 2: the light level (before clamping) of every inner column from `first` on.
void LevelRowSse2(const Scene<int32_t>& s, const LanesSse2& c, const int32_t* above, const int32_t* middle,
                  const int32_t* below, int32_t y, int32_t first, int32_t width, Workspace& w) {
  const int32_t dy = RowDy(s, y);
  const double rowDistance2 = RowDistance2(s, dy);
  const __m128i zero = _mm_setzero_si128();
  const __m128 zeroF = _mm_setzero_ps(), margin = _mm_set1_ps(kShadeMargin);
  int32_t x = first;
  for (; x + 5 <= width; x += 4) {
    const auto load = [x](const int32_t* row, int32_t offset) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + offset));
    };
    const __m128i aboveLeft = load(above, -1), aboveMid = load(above, 0), aboveRight = load(above, 1);
    const __m128i belowLeft = load(below, -1), belowMid = load(below, 0), belowRight = load(below, 1);
    const __m128i left = _mm_add_epi32(_mm_add_epi32(aboveLeft, load(middle, -1)), belowLeft);
    const __m128i right = _mm_add_epi32(_mm_add_epi32(aboveRight, load(middle, 1)), belowRight);
    const __m128i top = _mm_add_epi32(_mm_add_epi32(aboveLeft, aboveMid), aboveRight);
    const __m128i bottom = _mm_add_epi32(_mm_add_epi32(belowLeft, belowMid), belowRight);
    const __m128i gx = _mm_sub_epi32(left, right), gy = _mm_sub_epi32(top, bottom);

    const __m128 lzF = _mm_loadu_ps(w.lz.get() + x);
    const __m128 gxF = _mm_cvtepi32_ps(gx), gyF = _mm_cvtepi32_ps(gy);
    const __m128 facing = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w.lx.get() + x), gxF), _mm_mul_ps(_mm_loadu_ps(w.ly.get() + x), gyF)),
        _mm_mul_ps(lzF, c.normalZ));
    const __m128i flat = _mm_or_si128(_mm_cmpeq_epi32(_mm_or_si128(gx, gy), zero), c.flatAlways);
    const __m128i away = _mm_castps_si128(_mm_cmplt_ps(facing, zeroF));
    const __m128 gradient2 = _mm_add_ps(_mm_mul_ps(gxF, gxF), _mm_mul_ps(gyF, gyF));
    // 0 only in flat lanes, whose quotient is not used.
    const __m128 length = _mm_sqrt_ps(_mm_add_ps(gradient2, c.normalZSquared));
    const __m128 sloped = _mm_div_ps(facing, length);
    const __m128i slopedInt = _mm_cvttps_epi32(_mm_add_ps(sloped, margin));
    const __m128i settled = _mm_cmpeq_epi32(slopedInt, _mm_cvttps_epi32(_mm_sub_ps(sloped, margin)));
    const __m128i shade = _mm_or_si128(_mm_and_si128(flat, _mm_cvttps_epi32(lzF)),
                                       _mm_andnot_si128(_mm_or_si128(flat, away), slopedInt));
    const __m128 t = _mm_mul_ps(_mm_loadu_ps(w.lit.get() + x), _mm_cvtepi32_ps(shade));
    const __m128i litAbove = _mm_srai_epi32(_mm_cvttps_epi32(_mm_add_ps(t, c.litMargin)), 8);
    const __m128i litBelow = _mm_srai_epi32(_mm_cvttps_epi32(_mm_sub_ps(t, c.litMargin)), 8);
    __m128i level = _mm_add_epi32(litAbove, c.ambient);
    if (s.facingRule) level = _mm_or_si128(_mm_andnot_si128(away, level), _mm_and_si128(away, _mm_set1_epi32(128)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w.level.get() + x), level);
    const __m128i kept =
        _mm_and_si128(_mm_or_si128(_mm_or_si128(flat, away), settled), _mm_cmpeq_epi32(litAbove, litBelow));
    if (const int lanes = ~_mm_movemask_ps(_mm_castsi128_ps(kept)) & 0xf; lanes != 0) {
      RedoLevels(s, above, middle, below, y, x, lanes, w);
    }
  }
  for (; x + 1 < width; ++x) {
    const Gradient g = GradientAt(above, middle, below, x, s.invert);
    w.level[static_cast<size_t>(x)] = LightLevel(s, g.gx, g.gy, s.lightColumn - x, dy, rowDistance2);
  }
}

// Modulate on 16-bit channel lanes as one sum: with dark = min(level, 128)
// and bright = max(level - 128, 0), (dark x c + bright x (256 - c)) >> 7 is
// (level x c) >> 7 up to 128, and above it c + (((256 - c) x (level - 128)) >> 7),
// as 128 c / 128 is exact. The sum stays below 2^16.
inline __m128i ModulateSse2(__m128i channel, __m128i dark, __m128i bright) {
  const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(256), channel);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dark, channel), _mm_mullo_epi16(bright, rest)), 7);
}

// Pass 3: the texture lit by the clamped levels, with the relief's alpha, from
// column `first` on.
void TextureRowSse2(const int32_t* levels, const Pixel* relief, const Pixel* texture, Pixel* out, int32_t first,
                    int32_t width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k128 = _mm_set1_epi16(128);
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
  int32_t x = first;
  for (; x + 5 <= width; x += 4) {
    const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + x));
    // Clamped to 0..255, then each pixel's dark and bright parts in the
    // 16-bit lanes of its channels.
    const __m128i level16 = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(level, level), zero), _mm_set1_epi16(255));
    const __m128i dark = _mm_min_epi16(level16, k128), bright = _mm_subs_epu16(level16, k128);
    const __m128i darkPairs = _mm_unpacklo_epi16(dark, dark), brightPairs = _mm_unpacklo_epi16(bright, bright);
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texture + x));
    const __m128i low = ModulateSse2(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi32(darkPairs, darkPairs),
                                     _mm_unpacklo_epi32(brightPairs, brightPairs));
    const __m128i high = ModulateSse2(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi32(darkPairs, darkPairs),
                                      _mm_unpackhi_epi32(brightPairs, brightPairs));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(relief + x));
    const __m128i lit =
        _mm_or_si128(_mm_andnot_si128(alphaMask, _mm_packus_epi16(low, high)), _mm_and_si128(alphaMask, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lit);
  }
  for (; x + 1 < width; ++x) {
    out[x] = Textured(texture[x], relief[x], static_cast<uint32_t>(std::clamp(levels[x], 0, 255)));
  }
}

// The same three passes eight points at a time, handing the last columns to
// the SSE2 passes.
struct LanesAvx2 {
  __m256 normalZ, normalZSquared;
  __m256i flatAlways;
  __m256 litMargin;
  __m256i ambient;
};

__attribute__((target("avx2"))) LanesAvx2 MakeLanesAvx2(const LanesSse2& c) {
  return {_mm256_broadcast_ps(&c.normalZ), _mm256_broadcast_ps(&c.normalZSquared),
          _mm256_broadcastsi128_si256(c.flatAlways), _mm256_broadcast_ps(&c.litMargin),
          _mm256_broadcastsi128_si256(c.ambient)};
}

__attribute__((target("avx2"))) inline __m256 QuotientAvx2(__m256 a, __m256 d) {
  return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(_mm256_div_ps(a, d)));
}

__attribute__((target("avx2"))) inline __m256i SquareRootAvx2(__m256i n) {
  const __m256i c = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(n)));
  const __m256i square = _mm256_mullo_epi32(c, c);  // c < 2^16: exact as unsigned
  const __m256i bias = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
  const __m256i over = _mm256_cmpgt_epi32(_mm256_xor_si256(square, bias), _mm256_xor_si256(n, bias));
  const __m256i under =
      _mm256_andnot_si256(over, _mm256_cmpgt_epi32(_mm256_sub_epi32(n, square), _mm256_add_epi32(c, c)));
  return _mm256_sub_epi32(_mm256_add_epi32(c, over), under);
}

__attribute__((target("avx2"))) int32_t LightRowAvx2(const Scene<int32_t>& s, int32_t y, int32_t width,
                                                      Workspace& w) {
  const int32_t dy = RowDy(s, y);
  const __m256 ly255 = _mm256_set1_ps(255.0f * static_cast<float>(dy));
  const __m256 lz255 = _mm256_set1_ps(255.0f * static_cast<float>(s.lightHeight));
  const __m256 k255 = _mm256_set1_ps(255.0f);
  const __m256 flip = _mm256_set1_ps(s.invert ? -0.0f : 0.0f);
  const __m256i reach = _mm256_set1_epi32(s.reach);
  const __m256 strength = _mm256_set1_ps(static_cast<float>(s.strength));
  const __m256 inverseReach = _mm256_set1_ps(1.0f / static_cast<float>(s.reach));
  // (dx - 8)^2 = dx^2 - 16 dx + 64, and that step grows by 128.
  const int64_t rowDistance2 = int64_t{dy} * dy + int64_t{s.lightHeight} * s.lightHeight;
  alignas(32) int32_t dxStart[8], d2Start[8], stepStart[8];
  for (int32_t i = 0; i < 8; ++i) {
    const int64_t dx = int64_t{s.lightColumn} - 1 - i;
    dxStart[i] = static_cast<int32_t>(dx);
    d2Start[i] = static_cast<int32_t>(dx * dx + rowDistance2);
    stepStart[i] = static_cast<int32_t>(64 - 16 * dx);
  }
  __m256i dx = _mm256_load_si256(reinterpret_cast<const __m256i*>(dxStart));
  __m256i distance2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(d2Start));
  __m256i step = _mm256_load_si256(reinterpret_cast<const __m256i*>(stepStart));
  int32_t x = 1;
  for (; x + 9 <= width; x += 8) {
    const __m256i d = SquareRootAvx2(distance2);
    const __m256 dF = _mm256_cvtepi32_ps(d);
    _mm256_storeu_ps(w.lx.get() + x, _mm256_xor_ps(QuotientAvx2(_mm256_mul_ps(_mm256_cvtepi32_ps(dx), k255), dF), flip));
    _mm256_storeu_ps(w.ly.get() + x, _mm256_xor_ps(QuotientAvx2(ly255, dF), flip));
    _mm256_storeu_ps(w.lz.get() + x, QuotientAvx2(lz255, dF));
    const __m256 falloff = _mm256_cvtepi32_ps(_mm256_sub_epi32(reach, d));
    _mm256_storeu_ps(w.lit.get() + x, _mm256_mul_ps(_mm256_mul_ps(falloff, strength), inverseReach));
    dx = _mm256_sub_epi32(dx, _mm256_set1_epi32(8));
    distance2 = _mm256_add_epi32(distance2, step);
    step = _mm256_add_epi32(step, _mm256_set1_epi32(128));
  }
  return x;
}

__attribute__((target("avx2"))) int32_t LevelRowAvx2(const Scene<int32_t>& s, const LanesAvx2& c,
                                                      const int32_t* above, const int32_t* middle,
                                                      const int32_t* below, int32_t y, int32_t width, Workspace& w) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256 zeroF = _mm256_setzero_ps(), margin = _mm256_set1_ps(kShadeMargin);
  int32_t x = 1;
  for (; x + 9 <= width; x += 8) {
    const auto load = [x](const int32_t* row, int32_t offset) __attribute__((target("avx2"))) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + offset));
    };
    const __m256i aboveLeft = load(above, -1), aboveMid = load(above, 0), aboveRight = load(above, 1);
    const __m256i belowLeft = load(below, -1), belowMid = load(below, 0), belowRight = load(below, 1);
    const __m256i left = _mm256_add_epi32(_mm256_add_epi32(aboveLeft, load(middle, -1)), belowLeft);
    const __m256i right = _mm256_add_epi32(_mm256_add_epi32(aboveRight, load(middle, 1)), belowRight);
    const __m256i top = _mm256_add_epi32(_mm256_add_epi32(aboveLeft, aboveMid), aboveRight);
    const __m256i bottom = _mm256_add_epi32(_mm256_add_epi32(belowLeft, belowMid), belowRight);
    const __m256i gx = _mm256_sub_epi32(left, right), gy = _mm256_sub_epi32(top, bottom);

    const __m256 lzF = _mm256_loadu_ps(w.lz.get() + x);
    const __m256 gxF = _mm256_cvtepi32_ps(gx), gyF = _mm256_cvtepi32_ps(gy);
    const __m256 facing = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w.lx.get() + x), gxF),
                                                      _mm256_mul_ps(_mm256_loadu_ps(w.ly.get() + x), gyF)),
                                        _mm256_mul_ps(lzF, c.normalZ));
    const __m256i flat = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_or_si256(gx, gy), zero), c.flatAlways);
    const __m256i away = _mm256_castps_si256(_mm256_cmp_ps(facing, zeroF, _CMP_LT_OQ));
    const __m256 gradient2 = _mm256_add_ps(_mm256_mul_ps(gxF, gxF), _mm256_mul_ps(gyF, gyF));
    const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(gradient2, c.normalZSquared));
    const __m256 sloped = _mm256_div_ps(facing, length);
    const __m256i slopedInt = _mm256_cvttps_epi32(_mm256_add_ps(sloped, margin));
    const __m256i settled = _mm256_cmpeq_epi32(slopedInt, _mm256_cvttps_epi32(_mm256_sub_ps(sloped, margin)));
    const __m256i shade = _mm256_or_si256(_mm256_and_si256(flat, _mm256_cvttps_epi32(lzF)),
                                          _mm256_andnot_si256(_mm256_or_si256(flat, away), slopedInt));
    const __m256 t = _mm256_mul_ps(_mm256_loadu_ps(w.lit.get() + x), _mm256_cvtepi32_ps(shade));
    const __m256i litAbove = _mm256_srai_epi32(_mm256_cvttps_epi32(_mm256_add_ps(t, c.litMargin)), 8);
    const __m256i litBelow = _mm256_srai_epi32(_mm256_cvttps_epi32(_mm256_sub_ps(t, c.litMargin)), 8);
    __m256i level = _mm256_add_epi32(litAbove, c.ambient);
    if (s.facingRule) level = _mm256_blendv_epi8(level, _mm256_set1_epi32(128), away);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w.level.get() + x), level);
    const __m256i kept = _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(flat, away), settled),
                                          _mm256_cmpeq_epi32(litAbove, litBelow));
    if (const int lanes = ~_mm256_movemask_ps(_mm256_castsi256_ps(kept)) & 0xff; lanes != 0) {
      RedoLevels(s, above, middle, below, y, x, lanes, w);
    }
  }
  return x;
}

__attribute__((target("avx2"))) inline __m256i ModulateAvx2(__m256i channel, __m256i dark, __m256i bright) {
  const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(256), channel);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(dark, channel), _mm256_mullo_epi16(bright, rest)), 7);
}

// Unpacking and packing work within each 128-bit half, so the pixels come
// back in their order.
__attribute__((target("avx2"))) int32_t TextureRowAvx2(const int32_t* levels, const Pixel* relief,
                                                        const Pixel* texture, Pixel* out, int32_t width) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k128 = _mm256_set1_epi16(128);
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int32_t>(0xff000000u));
  int32_t x = 1;
  for (; x + 9 <= width; x += 8) {
    const __m256i level = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + x));
    const __m256i level16 =
        _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(level, level), zero), _mm256_set1_epi16(255));
    const __m256i dark = _mm256_min_epi16(level16, k128), bright = _mm256_subs_epu16(level16, k128);
    const __m256i darkPairs = _mm256_unpacklo_epi16(dark, dark), brightPairs = _mm256_unpacklo_epi16(bright, bright);
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texture + x));
    const __m256i low = ModulateAvx2(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi32(darkPairs, darkPairs),
                                     _mm256_unpacklo_epi32(brightPairs, brightPairs));
    const __m256i high = ModulateAvx2(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi32(darkPairs, darkPairs),
                                      _mm256_unpackhi_epi32(brightPairs, brightPairs));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(relief + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_blendv_epi8(_mm256_packus_epi16(low, high), r, alphaMask));
  }
  return x;
}
#endif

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
#if VFX_X86_PATHS
  const bool lanesFit = narrow && LanesFit(light, height, width) && ActiveKernelPath() != KernelPath::kPlain && width >= 3 &&
                        height >= 3;
  const bool wide = lanesFit && ActiveKernelPath() == KernelPath::kAvx2;
  Workspace workspace(relief, lanesFit ? width : 0, wide);
  const bool lanes = lanesFit && workspace.ok();
  const LanesSse2 constants = MakeLanesSse2(narrowScene, lanesFit ? LaneQuotientBound(light, height, width) : 0.0);
  LanesAvx2 wideConstants{};
  if (wide) wideConstants = MakeLanesAvx2(constants);
#endif

  int32_t y = 1;
  for (; int64_t{y} + 2 <= height; ++y) {
    ReportProgress(progress, y, height - 1);
    if (AbortRequested(testAbort)) return 0;
    if (width < 3) continue;
    const size_t at = static_cast<size_t>(y) * stride;
    const Pixel* row = relief + at;
#if VFX_X86_PATHS
    if (lanes) {
      const int32_t* above = workspace.Heights(y - 1);
      const int32_t* middle = workspace.Heights(y);
      const int32_t* below = workspace.Heights(y + 1);
      if (!LightOnRow(narrowScene, y)) {
        int32_t first[3] = {1, 1, 1};  // where the SSE2 passes take over
        if (wide) {
          first[0] = LightRowAvx2(narrowScene, y, width, workspace);
          first[1] = LevelRowAvx2(narrowScene, wideConstants, above, middle, below, y, width, workspace);
        }
        LightRowSse2(narrowScene, y, first[0], width, workspace);
        LevelRowSse2(narrowScene, constants, above, middle, below, y, first[1], width, workspace);
        if (wide) first[2] = TextureRowAvx2(workspace.level.get(), row, texture + at, output + at, width);
        TextureRowSse2(workspace.level.get(), row, texture + at, output + at, first[2], width);
        continue;
      }
    }
#endif
    if (narrow) {
      EmbossRow(narrowScene, row - stride, row, row + stride, texture + at, output + at, y, width);
    } else {
      EmbossRow(wideScene, row - stride, row, row + stride, texture + at, output + at, y, width);
    }
  }
  ReportProgress(progress, y, height);
  return 1;
}
