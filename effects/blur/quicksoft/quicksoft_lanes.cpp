// The vector filter of the box blur, one text for every instruction set (see
// quicksoft_lanes.h); the AVX2 text also uses fused multiply-adds, and only
// processors that have them take it.
#include "quicksoft_lanes.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

namespace VFX_LANES_PATH {
namespace {

// Stand-ins for the samples beyond the ends of a line, for the widest strip.
alignas(32) constexpr Pixel kNoPixels[kMaxGroups * kLanes] = {};

using Quad = uint32_t __attribute__((vector_size(16)));

// The lanes of this instruction set.
#if defined(__AVX2__)
constexpr int kWidth = 8;
using Lanes32 = uint32_t __attribute__((vector_size(32)));
using LanesInt = int32_t __attribute__((vector_size(32)));
using Lanes16 = uint16_t __attribute__((vector_size(32)));
using LanesReal = float __attribute__((vector_size(32)));
using HalfReal = double __attribute__((vector_size(32)));

[[gnu::always_inline]] inline HalfReal ToReal(LanesInt v, bool high) {
  const __m256i i = reinterpret_cast<__m256i>(v);
  return _mm256_cvtepi32_pd(high ? _mm256_extracti128_si256(i, 1) : _mm256_castsi256_si128(i));
}
[[gnu::always_inline]] inline Lanes32 Truncated(HalfReal low, HalfReal high) {
  return reinterpret_cast<Lanes32>(_mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low)));
}
[[gnu::always_inline]] inline HalfReal MulAdd(HalfReal a, HalfReal b, HalfReal c) { return _mm256_fmadd_pd(a, b, c); }
[[gnu::always_inline]] inline LanesReal MulAdd(LanesReal a, LanesReal b, LanesReal c) {
  return _mm256_fmadd_ps(a, b, c);
}
// Byte shuffles within each 128-bit half; 0x80 makes a zero byte.
[[gnu::always_inline]] inline Lanes32 AlphaTwice(Lanes32 p) {
  const __m256i pick = _mm256_setr_epi32(0x80038003, 0x80078007, 0x800b800b, 0x800f800f, 0x80038003, 0x80078007,
                                         0x800b800b, 0x800f800f);
  return reinterpret_cast<Lanes32>(_mm256_shuffle_epi8(reinterpret_cast<__m256i>(p), pick));
}
[[gnu::always_inline]] inline Lanes32 GreenByte(Lanes32 p) {
  const __m256i pick = _mm256_setr_epi32(0x80808001, 0x80808005, 0x80808009, 0x8080800d, 0x80808001, 0x80808005,
                                         0x80808009, 0x8080800d);
  return reinterpret_cast<Lanes32>(_mm256_shuffle_epi8(reinterpret_cast<__m256i>(p), pick));
}
[[gnu::always_inline]] inline LanesReal AtLeast(LanesReal v, float floor) {
  return _mm256_max_ps(v, _mm256_set1_ps(floor));
}
[[gnu::always_inline]] inline Lanes32 Min15(Lanes32 a, Lanes32 b) {
  return reinterpret_cast<Lanes32>(_mm256_min_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
[[gnu::always_inline]] inline bool NoLane(LanesInt v) {
  const __m256i m = reinterpret_cast<__m256i>(v);
  return _mm256_testz_si256(m, m);
}
// Each field shifted to its byte, then picked by byte and by 16-bit half.
[[gnu::always_inline]] inline Lanes32 PackFields(Lanes32 a, Lanes32 r, Lanes32 g, Lanes32 b) {
  const __m256i byte3 = _mm256_set1_epi32(static_cast<int32_t>(0xff000000u)), byte1 = _mm256_set1_epi32(0xff00);
  const auto v = [&](Lanes32 x) { return reinterpret_cast<__m256i>(x); };
  const __m256i alphaRed = _mm256_blendv_epi8(v(r << (16 - kQuickFraction)), v(a << (24 - kQuickFraction)), byte3);
  const __m256i greenBlue = _mm256_blendv_epi8(v(b >> kQuickFraction), v(g >> (kQuickFraction - 8)), byte1);
  return reinterpret_cast<Lanes32>(_mm256_blend_epi16(greenBlue, alphaRed, 0xaa));
}
#else
constexpr int kWidth = 4;
using Lanes32 = uint32_t __attribute__((vector_size(16)));
using LanesInt = int32_t __attribute__((vector_size(16)));
using Lanes16 = uint16_t __attribute__((vector_size(16)));
using LanesReal = float __attribute__((vector_size(16)));
using HalfReal = double __attribute__((vector_size(16)));

[[gnu::always_inline]] inline HalfReal ToReal(LanesInt v, bool high) {
  const __m128i i = reinterpret_cast<__m128i>(v);
  return _mm_cvtepi32_pd(high ? _mm_shuffle_epi32(i, 0xee) : i);
}
[[gnu::always_inline]] inline Lanes32 Truncated(HalfReal low, HalfReal high) {
  return reinterpret_cast<Lanes32>(_mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high)));
}
template <class V>
[[gnu::always_inline]] inline V MulAdd(V a, V b, V c) {
  return a * b + c;
}
[[gnu::always_inline]] inline Lanes32 AlphaTwice(Lanes32 p) {
  const Lanes32 a = p >> 24;
  return a | (a << 16);
}
[[gnu::always_inline]] inline Lanes32 GreenByte(Lanes32 p) { return (p >> 8) & 0xffu; }
[[gnu::always_inline]] inline LanesReal AtLeast(LanesReal v, float floor) { return _mm_max_ps(v, _mm_set1_ps(floor)); }
[[gnu::always_inline]] inline Lanes32 Min15(Lanes32 a, Lanes32 b) {
  return reinterpret_cast<Lanes32>(_mm_min_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
}
[[gnu::always_inline]] inline bool NoLane(LanesInt v) { return _mm_movemask_epi8(reinterpret_cast<__m128i>(v)) == 0; }
// Shifts alone cut out the fields (masks would be constants to keep).
[[gnu::always_inline]] inline Lanes32 PackFields(Lanes32 a, Lanes32 r, Lanes32 g, Lanes32 b) {
  const auto top = [&](Lanes32 x) { return x >> kQuickFraction << 24; };
  return top(a) | top(r) >> 8 | top(g) >> 16 | top(b) >> 24;
}
#endif

// The lanes above define kWidth (Pixels per vector, a
// divisor of kLanes) and the vector types Lanes32, LanesInt, Lanes16 and
// LanesReal of kWidth lanes and HalfReal of kWidth / 2, and provides
// ToReal (the low or high half of a LanesInt in double), Truncated (two such
// halves truncated back), MulAdd (a * b + c, fused or not: the sums it forms
// are exact integers, or within the error bounds below, either way),
// AtLeast (max(v, floor) by lane), Min15 (the minimum by lane of values
// below 2^15), NoLane (whether no lane of a comparison is true), PackFields
// (the Pixels whose channels are the bytes from bit kQuickFraction up of four
// vectors), AlphaTwice (a | a << 16 of each Pixel) and GreenByte (its green
// byte).

// One lane sum per channel: alpha, and each colour times alpha.
struct LaneSums {
  LanesInt alpha{}, red{}, green{}, blue{};

  LaneSums& operator+=(const LaneSums& t) {
    alpha += t.alpha, red += t.red, green += t.green, blue += t.blue;
    return *this;
  }
  LaneSums& operator-=(const LaneSums& t) {
    alpha -= t.alpha, red -= t.red, green -= t.green, blue -= t.blue;
    return *this;
  }
};

template <class V>
[[gnu::always_inline]] inline V Load(const Pixel* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void Store(Pixel* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// The premultiplied channels of kWidth Pixels. Every product of two bytes
// fits 16 bits, so blue and red are multiplied as the two halves of one
// 32-bit lane, [b, r] * [a, a], and green as [g, 0] * [a, a].
struct Premultiplied16 {
  Lanes32 blueRed, green;

  [[gnu::always_inline]] explicit Premultiplied16(Lanes32 p) {
    const Lanes16 alphas = reinterpret_cast<Lanes16>(AlphaTwice(p));
    blueRed = reinterpret_cast<Lanes32>(reinterpret_cast<Lanes16>(p & 0x00ff00ffu) * alphas);
    green = reinterpret_cast<Lanes32>(reinterpret_cast<Lanes16>(GreenByte(p)) * alphas);
  }
};

[[gnu::always_inline]] inline LaneSums PremultipliedLanes(Lanes32 p) {
  const Premultiplied16 products(p);
  return {reinterpret_cast<LanesInt>(p >> 24), reinterpret_cast<LanesInt>(products.blueRed >> 16),
          reinterpret_cast<LanesInt>(products.green), reinterpret_cast<LanesInt>(products.blueRed & 0xffffu)};
}

// v - 0 is v for every v (0 + v is not, at v = -0), so these compile to a
// plain broadcast.
[[gnu::always_inline]] inline HalfReal Broadcast(double v) { return v - HalfReal{}; }
[[gnu::always_inline]] inline LanesReal BroadcastSingle(float v) { return v - LanesReal{}; }

// Settles the rounded means of kWidth windows, exactly, from their inner
// and edge sums and estimates N that are each the mean or one above it:
// alpha's mean is S_a / W, each colour's S_c / S_a, rounded half up, where
// S = 255 * inner + e * edges and W is the weight sum. A mean v = S / D is
// below N exactly when v + 0.5 < N, that is 2S + D < 2N * D. In double all
// of these are exact integers: S_c <= 255 * S_a, S_a <= 65025 *
// kMaxVectorLine < 2^32, so 2N * D < 2^49. A window without alpha has S = 0
// and N = 0 throughout, and stays the Pixel 0.
[[gnu::always_inline]] inline Lanes32 SettleMeanLanes(const LaneSums& inner, const LaneSums& edges, double e,
                                                      double weight, Lanes32 estimate) {
  const HalfReal full = Broadcast(255.0), edge = Broadcast(e), w = Broadcast(weight);
  const HalfReal one = Broadcast(1.0), two = Broadcast(2.0);
  const auto half = [&](bool high) __attribute__((always_inline)) {
    const auto sum = [&](LanesInt in, LanesInt ed) { return MulAdd(ToReal(in, high), full, ToReal(ed, high) * edge); };
    // 1 where the estimate in the byte at `shift` is one above the mean of s / d.
    const auto over = [&](HalfReal s, HalfReal d, int shift) {
      const HalfReal twiceN = ToReal(reinterpret_cast<LanesInt>((estimate >> shift & 0xffu) << 1), high);
      const auto below = MulAdd(s, two, d) < twiceN * d;
      using Mask = std::remove_const_t<decltype(below)>;
      return reinterpret_cast<HalfReal>(below & reinterpret_cast<Mask>(one));
    };
    const HalfReal alpha = sum(inner.alpha, edges.alpha);
    struct Over {
      HalfReal alpha, red, green, blue;
    };
    return Over{over(alpha, w, 24), over(sum(inner.red, edges.red), alpha, 16),
                over(sum(inner.green, edges.green), alpha, 8), over(sum(inner.blue, edges.blue), alpha, 0)};
  };
  const auto low = half(false), high = half(true);
  return estimate - ((Truncated(low.alpha, high.alpha) << 24) | (Truncated(low.red, high.red) << 16) |
                     (Truncated(low.green, high.green) << 8) | Truncated(low.blue, high.blue));
}

// The same means from single-precision estimates, checked, made a channel at
// a time from the run of each channel (the inner run together with the
// sample entering it), the leading edge that leaves it and the trailing edge
// that enters the next run, so that few values are live at once; each run
// moves on to the next output's. With share = e / 255 rounded, s = inner +
// share * edges estimates S / 255 for each channel, to within 4 roundings
// relative (conversions, share, product, sum; fewer when fused), and the
// common factor leaves the colours' means S_c / S_a alone; alpha's is
// s_a * 255 / W. A mean v <= 255 is formed as x = s * (2^F / s_a or
// 255 * 2^F / W) + 2^23 + 2^(F-1) + 2 (F = kQuickFraction), one more rounding
// each for the reciprocal and the product: 10 * 2^-24 * 256 * 2^F < 1.3 off
// 2^F * (v + 0.5) + 2 before x rounds to an integer (x < 2^24, so the
// float's low 23 bits hold x - 2^23), 1.8 after. For N = floor(v + 0.5),
// x - 2^23 thus lies in 2^F * N + 1 .. 2^F * (N + 1) + 3, and its bits from F
// up are N wherever its F fraction bits are 4 or more; a lane with less in
// any channel returns false, and the double sums must decide (about 4 in
// 2^F); every estimate is then the mean or one above it, and never 256 (x
// stays below 2^F * 255.5 + 4). A window without alpha has s = 0: the floor below its smallest
// positive s_a (1 / 255) gives it the Pixel 0.
[[gnu::always_inline]] inline bool QuickMeanLanes(LaneSums& runs, Lanes32 lead, Lanes32 trail, LanesReal share,
                                                  LanesReal alphaScale, Lanes32& out) {
  constexpr uint32_t kF = kQuickFraction, kDoubt = (1u << kF) - 4;
  static_assert(256 << kF < 1 << 22);
  const LanesReal offset = BroadcastSingle(static_cast<float>((1 << 23) + (1 << (kF - 1)) + 2));
  const auto step = [&](LanesInt& run, Lanes32 leading, Lanes32 trailing) {
    const LanesInt inner = run - reinterpret_cast<LanesInt>(leading);
    run = inner + reinterpret_cast<LanesInt>(trailing);
    const LanesInt edges = reinterpret_cast<LanesInt>(leading + trailing);
    return MulAdd(__builtin_convertvector(edges, LanesReal), share, __builtin_convertvector(inner, LanesReal));
  };
  const auto fixed = [&](LanesReal s, LanesReal scale) { return reinterpret_cast<Lanes32>(MulAdd(s, scale, offset)); };

  const LanesReal alpha = step(runs.alpha, lead >> 24, trail >> 24);
  const LanesReal perAlpha = BroadcastSingle(1 << kF) / AtLeast(alpha, 0x1p-9f);
  const Lanes32 a = fixed(alpha, alphaScale);
  Lanes32 doubt = a & kDoubt;
  const Premultiplied16 leading(lead), trailing(trail);
  const Lanes32 r = fixed(step(runs.red, leading.blueRed >> 16, trailing.blueRed >> 16), perAlpha);
  doubt = Min15(doubt, r & kDoubt);
  const Lanes32 b = fixed(step(runs.blue, leading.blueRed & 0xffffu, trailing.blueRed & 0xffffu), perAlpha);
  doubt = Min15(doubt, b & kDoubt);
  const Lanes32 g = fixed(step(runs.green, leading.green, trailing.green), perAlpha);
  doubt = Min15(doubt, g & kDoubt);
  out = PackFields(a, r, g, b);
  return NoLane(doubt == 0);
}

// SettleMeanLanes for the window whose run has moved on to `runs`, its edges
// at lead and trail. Rare, and out of line: its sums are made again from
// memory, so that none of QuickMeanLanes' values need to be kept for it.
[[gnu::noinline]] Lanes32 ExactMeanLanes(const LaneSums& runs, const Pixel* lead, const Pixel* trail,
                                         int32_t edgeWeight, double weight, Lanes32 estimate) {
  const LaneSums trailSums = PremultipliedLanes(Load<Lanes32>(trail));
  LaneSums inner = runs, edges = PremultipliedLanes(Load<Lanes32>(lead));
  inner -= trailSums;
  edges += trailSums;
  return SettleMeanLanes(inner, edges, edgeWeight, weight, estimate);
}

// The outputs of `vectors` runs whose windows have no edges within the line.
// Out of line, so that the main loop is compiled as if alone.
[[gnu::noinline]] void WholeLineOutputs(LaneSums* runs, int32_t vectors, LanesReal share, LanesReal alphaScale,
                                        int32_t edgeWeight, double weight, Pixel* out) {
  for (int32_t g = 0; g < vectors; ++g) {
    Lanes32 means;
    if (!QuickMeanLanes(runs[g], Lanes32{}, Lanes32{}, share, alphaScale, means))
      means = ExactMeanLanes(runs[g], kNoPixels, kNoPixels, edgeWeight, weight, means);
    Store(out + g * kWidth, means);
  }
}

// FilterLines<kLanes> with the lanes in vectors, for `groups` <= kMaxGroups
// groups of kLanes side by side: lane j's samples are in[j + i * inStride],
// its outputs out[j + k * outStride], and perWeight[k] holds output k's
// weight sum and its scaled reciprocal. Same window, same results; n <=
// kMaxVectorLine.
// Each output position is made for every group in turn, so that neighbouring
// columns are read and written a row at a time.
void FilterLanes(const Pixel* in, ptrdiff_t inStride, Pixel* out, ptrdiff_t outStride, ptrdiff_t n, int64_t reach,
                 int32_t edgeWeight, int32_t groups, const PerWeight* perWeight) {
  const ptrdiff_t r = static_cast<ptrdiff_t>(std::min<int64_t>(reach, static_cast<int64_t>(n) + 1));
  constexpr int32_t kPerGroup = kLanes / kWidth;
  static_assert(kPerGroup * kWidth == kLanes);
  const int32_t vectors = groups * kPerGroup;
  // Each vector's inner run of the next output together with the sample that
  // enters it (the trailing edge of the output before): one set of sums to
  // keep instead of two. A subset of a line, so it fits int32 as the line does.
  LaneSums runs[kMaxGroups * kPerGroup];
  // Row by row, so that the columns of a strip are read a row at a time.
  for (ptrdiff_t i = 0; i < std::min(n, r); ++i)
    for (int32_t g = 0; g < vectors; ++g) runs[g] += PremultipliedLanes(Load<Lanes32>(in + g * kWidth + i * inStride));

  const LanesReal share = BroadcastSingle(static_cast<float>(edgeWeight / 255.0));
  for (ptrdiff_t k = 0; k < n; ++k) {
    // Positions beyond the line read transparent Pixels, whose sums are 0:
    // one loop without branches, at the cost of their products near the ends.
    const ptrdiff_t leaving = k - r + 1, trailing = k + r;
    const LanesReal alphaScale = BroadcastSingle(perWeight[k].quick);
    Pixel* const outputs = out + k * outStride;
    if (leaving < 0 && trailing >= n) {
      // A window wider than the line: both edges are beyond it (everywhere
      // once R > n), so there are no products to make at all.
      WholeLineOutputs(runs, vectors, share, alphaScale, edgeWeight, perWeight[k].weight, outputs);
      continue;
    }
    const Pixel* const leading = leaving >= 0 ? in + leaving * inStride : kNoPixels;
    const Pixel* const trailingRow = trailing < n ? in + trailing * inStride : kNoPixels;
    for (int32_t g = 0; g < vectors; ++g) {
      const Lanes32 lead = Load<Lanes32>(leading + g * kWidth), trail = Load<Lanes32>(trailingRow + g * kWidth);
      Lanes32 means;
      if (!QuickMeanLanes(runs[g], lead, trail, share, alphaScale, means))
        means = ExactMeanLanes(runs[g], leading + g * kWidth, trailingRow + g * kWidth, edgeWeight,
                               perWeight[k].weight, means);
      Store(outputs + g * kWidth, means);
    }
  }
}

// Transposes the 4 x 4 block of Pixels in a, b, c, d.
[[gnu::always_inline]] inline void Transpose(Quad& a, Quad& b, Quad& c, Quad& d) {
  const Quad ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const Quad cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
  b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
  c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
  d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// to[c * toStride + r] = from[r * fromStride + c] for the rows x columns
// Pixels of `from`, in 4 x 4 blocks.
void Transpose(const Pixel* from, ptrdiff_t fromStride, Pixel* to, ptrdiff_t toStride, ptrdiff_t rows,
               ptrdiff_t columns) {
  ptrdiff_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    ptrdiff_t c = 0;
    // Four named vectors rather than an array with loops, which the compiler
    // keeps on the stack.
    for (; c + 4 <= columns; c += 4) {
      const Pixel* const block = from + r * fromStride + c;
      Quad a = Load<Quad>(block), b = Load<Quad>(block + fromStride);
      Quad c2 = Load<Quad>(block + 2 * fromStride), d = Load<Quad>(block + 3 * fromStride);
      Transpose(a, b, c2, d);
      Pixel* const target = to + c * toStride + r;
      Store(target, a);
      Store(target + toStride, b);
      Store(target + 2 * toStride, c2);
      Store(target + 3 * toStride, d);
    }
    for (; c < columns; ++c)
      for (ptrdiff_t t = r; t < r + 4; ++t) to[c * toStride + t] = from[t * fromStride + c];
  }
  for (; r < rows; ++r)
    for (ptrdiff_t c = 0; c < columns; ++c) to[c * toStride + r] = from[r * fromStride + c];
}

}  // namespace

extern const QuickPasses kQuickPasses = {FilterLanes, Transpose};

}  // namespace VFX_LANES_PATH
