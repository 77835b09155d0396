// The vector passes of the glow, one text for every instruction set (see
// haloedge_lanes.h).
#include "haloedge_lanes.h"

#include <cstring>

#include "haloedge_shading.h"
#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

using namespace lanes;

[[gnu::always_inline]] inline Ints Abs32(Ints v) {
  const Ints sign = ShiftRightSigned32(v, 31);
  return Sub32(Xor(v, sign), sign);
}

// SobelAt for kWidth columns at a time.
int32_t SobelRow(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t first, int32_t width,
                 Pixel* out) {
  int32_t x = first;
  for (; x + kWidth < width; x += kWidth) {
    const Ints ul = LoadInts(up + x - 1), ux = LoadInts(up + x), ur = LoadInts(up + x + 1);
    const Ints ml = LoadInts(mid + x - 1), mr = LoadInts(mid + x + 1);
    const Ints dl = LoadInts(down + x - 1), dx = LoadInts(down + x), dr = LoadInts(down + x + 1);
    const Ints gy = Sub32(Add32(Add32(dl, dr), Add32(dx, dx)), Add32(Add32(ul, ur), Add32(ux, ux)));
    const Ints gx = Sub32(Add32(Add32(ul, dl), Add32(ml, ml)), Add32(Add32(ur, dr), Add32(mr, mr)));
    StoreInts(out + x, Add32(Abs32(gy), Abs32(gx)));
  }
  return x;
}

size_t FoldRows(const uint32_t* up, const uint32_t* down, uint32_t* out, size_t from, size_t to) {
  size_t i = from;
  for (; i + kWidth <= to; i += kWidth) StoreInts(out + i, Add32(LoadInts(up + i), LoadInts(down + i)));
  return i;
}

size_t AddPrefixRow(const uint32_t* row, uint32_t* sum, size_t from, size_t length, bool add) {
  size_t i = from;
  for (; i + kWidth <= length; i += kWidth) {
    const Ints s = LoadInts(sum + i), r = LoadInts(row + i);
    StoreInts(sum + i, add ? Add32(s, r) : Sub32(s, r));
  }
  return i;
}

// Lanes of 32-bit sums as the compiler's generic vectors, whose products keep
// the low 32 bits, as the sums modulo 2^32 want. The uint32_t they cover are
// not aligned to the vector, so they move through memcpy, which every
// compiler turns into unaligned loads and stores.
using Sums = uint32_t __attribute__((vector_size(4 * kWidth)));

[[gnu::always_inline]] inline Sums At(const uint32_t* p) {
  Sums v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Four vectors of columns from each x0 on.
void AddRow(const RowSteps& row, ptrdiff_t first, ptrdiff_t last, uint32_t* sums) {
  constexpr int n = kWidth;
  for (ptrdiff_t x0 = first; x0 <= last; x0 += 4 * n) {
    uint32_t* out = sums + x0;
    Sums a0 = At(out), a1 = At(out + n), a2 = At(out + 2 * n), a3 = At(out + 3 * n);
    const uint32_t* c = row.p0 + x0;
    int32_t s = 0;
    for (; s < row.unitCount; ++s) {
      const uint32_t* p = c + row.steps[s].reach + 1;
      const uint32_t* m = c - row.steps[s].reach;
      a0 += At(p) - At(m);
      a1 += At(p + n) - At(m + n);
      a2 += At(p + 2 * n) - At(m + 2 * n);
      a3 += At(p + 3 * n) - At(m + 3 * n);
    }
    for (; s < row.count; ++s) {
      const uint32_t* p = c + row.steps[s].reach + 1;
      const uint32_t* m = c - row.steps[s].reach;
      const uint32_t delta = row.steps[s].delta;
      a0 += (At(p) - At(m)) * delta;
      a1 += (At(p + n) - At(m + n)) * delta;
      a2 += (At(p + 2 * n) - At(m + 2 * n)) * delta;
      a3 += (At(p + 3 * n) - At(m + 3 * n)) * delta;
    }
    std::memcpy(out, &a0, sizeof a0);
    std::memcpy(out + n, &a1, sizeof a1);
    std::memcpy(out + 2 * n, &a2, sizeof a2);
    std::memcpy(out + 3 * n, &a3, sizeof a3);
  }
}

// GlowPixel<true> for two pixels (alpha `a`, sums `sum`, colours `own` in
// the low two 32-bit lanes), the same operations in the same order.
struct GlowLanes {
  __m128i alpha, red, green, blue;  // low two lanes
};

inline __m128i ChannelLanes(__m128d own, __m128d tint, __m128d keep, __m128d take, __m128d cap) {
  const __m128d value = _mm_div_pd(_mm_add_pd(_mm_mul_pd(own, keep), _mm_mul_pd(tint, take)), cap);
  return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(value, _mm_setzero_pd()), _mm_set1_pd(255.0)));
}

inline GlowLanes GlowTwo(__m128i a, __m128i sum, __m128i red, __m128i green, __m128i blue, const Glow& glow) {
  const __m128d cap = _mm_set1_pd(glow.capValue), oneIn255 = _mm_set1_pd(kOneIn255);
  const __m128d alpha = _mm_cvtepi32_pd(a);
  const __m128d v = _mm_min_pd(_mm_cvtepi32_pd(sum), cap);
  const __m128d share = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(_mm_set1_pd(255.0), alpha), cap), oneIn255),
                                   _mm_mul_pd(_mm_mul_pd(alpha, v), oneIn255));
  const __m128d take = _mm_cvtepi32_pd(_mm_cvttpd_epi32(share));
  const __m128d keep = _mm_sub_pd(cap, take);
  GlowLanes out;
  out.alpha = _mm_add_epi32(a, _mm_cvttpd_epi32(_mm_mul_pd(_mm_div_pd(v, cap), _mm_set1_pd(255.0))));
  out.red = ChannelLanes(_mm_cvtepi32_pd(red), _mm_set1_pd(glow.red), keep, take, cap);
  out.green = ChannelLanes(_mm_cvtepi32_pd(green), _mm_set1_pd(glow.green), keep, take, cap);
  out.blue = ChannelLanes(_mm_cvtepi32_pd(blue), _mm_set1_pd(glow.blue), keep, take, cap);
  return out;
}

// The blend with window sums for a narrow cap, four pixels at a time in
// 128-bit lanes on every path.
int32_t GlowRow(const Pixel* in, Pixel* out, const uint32_t* sums, int32_t first, int32_t width, const Glow& glow) {
  const __m128i byte = _mm_set1_epi32(0xff), zero = _mm_setzero_si128();
  auto high = [](__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)); };
  int32_t x = first;
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    const __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x));
    const __m128i a = _mm_srli_epi32(pixels, 24);
    // Far from edges an opaque or a clear pixel stays as it is.
    const __m128i untouched = _mm_and_si128(
        _mm_cmpeq_epi32(sum, zero), _mm_or_si128(_mm_cmpeq_epi32(a, zero), _mm_cmpeq_epi32(a, byte)));
    if (_mm_movemask_epi8(untouched) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), pixels);
      continue;
    }
    const __m128i r = _mm_and_si128(_mm_srli_epi32(pixels, 16), byte);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(pixels, 8), byte);
    const __m128i b = _mm_and_si128(pixels, byte);
    const GlowLanes lo = GlowTwo(a, sum, r, g, b, glow);
    const GlowLanes hi = GlowTwo(high(a), high(sum), high(r), high(g), high(b), glow);
    // Alpha limited to 0 .. 255 by saturating packs.
    const __m128i alpha16 = _mm_packs_epi32(_mm_unpacklo_epi64(lo.alpha, hi.alpha), zero);
    const __m128i alpha = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_packus_epi16(alpha16, zero), zero), zero);
    const __m128i glowed = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi32(alpha, 24), _mm_slli_epi32(_mm_unpacklo_epi64(lo.red, hi.red), 16)),
        _mm_or_si128(_mm_slli_epi32(_mm_unpacklo_epi64(lo.green, hi.green), 8), _mm_unpacklo_epi64(lo.blue, hi.blue)));
    // A pixel whose alpha comes out 0 keeps its colours.
    const __m128i clear = _mm_cmpeq_epi32(alpha, zero);
    const __m128i result = _mm_or_si128(_mm_andnot_si128(clear, glowed),
                                        _mm_and_si128(clear, _mm_and_si128(pixels, _mm_set1_epi32(0x00ffffff))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_andnot_si128(untouched, result), _mm_and_si128(untouched, pixels)));
  }
  return x;
}

}  // namespace

extern const GlowPasses kGlowPasses = {SobelRow, FoldRows, AddPrefixRow, AddRow, 4 * kWidth, GlowRow};

}  // namespace VFX_LANES_PATH
