// The disc window's vector passes, one text for every instruction set (see
// disc_lanes.h): the sliding window's row additions (integer loops the
// compiler widens for the set) and the means of both ways of summing.
#include <algorithm>

#include "disc_lanes.h"
#include "disc_window.h"
#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

// Adds one window row of half-width h to the sums of columns begin .. end - 1
// (sums points at column 0's): column x takes the row's pixels
// max(0, x - h) .. min(width, x + h + 1) - 1, the difference of two running
// sums. Integer work only, so every instruction set gives the same bits.
[[gnu::always_inline]] inline void AddWindowRowTo(const uint32_t* __restrict rowSum, size_t width, size_t half,
                                                  size_t begin, size_t end, uint32_t* __restrict sums) {
  // Windows end inside the row before column `inside` and start after
  // column 0 from column `half` on.
  const size_t inside = half < width ? width - half : 0;
  const size_t clippedLeft = std::min(half, inside);
  const uint32_t* ahead = rowSum + (half + 1) * 4;
  for (size_t i = begin * 4; i < std::min(clippedLeft, end) * 4; ++i) sums[i] += ahead[i];
  if (half < inside) {
    const uint32_t* behind = rowSum - half * 4;
    for (size_t i = std::max(half, begin) * 4; i < std::min(inside, end) * 4; ++i) sums[i] += ahead[i] - behind[i];
  }
  const uint32_t* total = rowSum + width * 4;
  for (size_t x = std::max(inside, begin); x < end; ++x) {
    const uint32_t* start = x >= half ? rowSum + (x - half) * 4 : rowSum;
    for (size_t c = 0; c < 4; ++c) sums[x * 4 + c] += total[c] - start[c];
  }
}

// One source row into `count` consecutive output rows' sums (each width * 4
// further on), the k-th taking the window row of half-width halves[k]. The
// loop over output rows sits inside, as a call per output row and strip
// would cost as much as the strip's own additions.
// Aligned: its speed otherwise depends on where the linker places it.
[[gnu::aligned(64)]] void AddWindowRows(const uint32_t* rowSum, size_t width, const size_t* halves, size_t count,
                                        size_t begin, size_t end, uint32_t* sums) {
  for (size_t k = 0; k < count; ++k, sums += width * 4) AddWindowRowTo(rowSum, width, halves[k], begin, end, sums);
}

// One window's numerators and divisors in lanes {blue, green, red, alpha},
// the order in which the quotients pack into a Pixel. The numerators are
// added modulo 2^32 as the 32-bit scalar sums add them.
[[gnu::always_inline]] inline void MeanOperands(uint32_t taps, const uint32_t* sums, __m128i& numerators,
                                                __m128i& divisors) {
  const uint32_t alpha = sums[0], half = alpha / 2;
  const __m128i s = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)), _MM_SHUFFLE(0, 1, 2, 3));
  numerators = _mm_add_epi32(s, _mm_set_epi32(static_cast<int32_t>(taps / 2), static_cast<int32_t>(half),
                                              static_cast<int32_t>(half), static_cast<int32_t>(half)));
  // Tap counts and alpha sums of 32-bit windows are below 2^31 (a window
  // holds at most 2^32 / 255^2 taps), so a signed conversion takes them.
  divisors = _mm_set_epi32(static_cast<int32_t>(taps), static_cast<int32_t>(alpha), static_cast<int32_t>(alpha),
                           static_cast<int32_t>(alpha));
}

// Each quotient is floor(n / d) for integers n, d < 2^32 with n / d < 256,
// which is the truncated correctly rounded division: where n / d is an
// integer the division gives it exactly; otherwise n / d lies at least 1 / d
// > 2^-32 below the next integer, while the rounding moves it by at most half
// an ulp of a value below 256, 2^-46, and never past an integer, which a
// double holds exactly. So the lanes give the scalar quotients bit for bit.
void WindowMeans32(const uint32_t* taps, const uint32_t* sums, size_t count, Pixel* out) {
  for (size_t x = 0; x < count; ++x, sums += 4) {
    if (sums[0] == 0) {
      out[x] = 0;
      continue;
    }
    __m128i n, d;
    MeanOperands(taps[x], sums, n, d);
    out[x] = PackMeans(lanes::DivideUnsignedTruncate4(n, d));
  }
}

// The lanes divide n = s + d / 2 by d, d the tap count for alpha and the
// alpha sum for the colours, and truncate. That is WindowMean's
// floor((s + floor(d / 2)) / d): for odd d, 2s + d is odd, so no multiple of
// 2d, and floor((2s + d) / 2d) = floor((2s + d - 1) / 2d). The quotient is
// below 256 and d below 2^33, so where it is not an integer it lies at least
// 1 / 2d > 2^-46 below the next one, farther than the division's rounding
// (half an ulp below 256, 2^-46) can move it.

// One window's numerators s + d / 2 and divisors d, in lanes {blue, green}
// and {red, alpha}. A window of no alpha has colour sums of 0 too: dividing
// them by 1 instead gives its Pixel 0 without dividing by zero.
[[gnu::always_inline]] inline void RowMeanOperands(const double* sums, uint32_t taps, __m128d* numerators,
                                                   __m128d* divisors) {
  const double alpha = sums[3], t = ToDouble(taps), perAlpha = alpha == 0 ? 1.0 : alpha;
  numerators[0] = _mm_add_pd(_mm_loadu_pd(sums), _mm_set1_pd(0.5 * alpha));
  numerators[1] = _mm_add_pd(_mm_loadu_pd(sums + 2), _mm_set_pd(0.5 * t, 0.5 * alpha));
  divisors[0] = _mm_set1_pd(perAlpha), divisors[1] = _mm_set_pd(t, perAlpha);
}

void RowMeans(const uint32_t* taps, const double* sums, size_t count, Pixel* out) {
  for (size_t x = 0; x < count; ++x, sums += 4) {
    __m128d n[2], d[2];
    RowMeanOperands(sums, taps[x], n, d);
    out[x] = PackMeans(lanes::DivideTruncate4(n[0], n[1], d[0], d[1]));
  }
}

// A row's running sums, two pixels at a time: each pixel's bytes widened to
// 16-bit lanes {b, g, r, a} and multiplied by {a, a, a, 1} (every product
// fits 16 bits), widened again, turned to {a, r * a, g * a, b * a} and added
// on. Modulo 2^32 as the plain loop.
void RowSums(const Pixel* in, size_t width, uint32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0), ones = _mm_set_epi16(1, 0, 0, 0, 1, 0, 0, 0);
  const auto premultiplied = [&](__m128i two) {
    const __m128i bytes = _mm_unpacklo_epi8(two, zero);
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(bytes, 0xff), 0xff);
    return _mm_mullo_epi16(bytes, _mm_or_si128(_mm_andnot_si128(alphaLanes, alpha), ones));
  };
  const auto turned = [](__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)); };
  __m128i sum = zero;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sum);
  size_t i = 0;
  for (; i + 2 <= width; i += 2) {
    const __m128i products = premultiplied(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
    sum = _mm_add_epi32(sum, turned(_mm_unpacklo_epi16(products, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i + 1) * 4), sum);
    sum = _mm_add_epi32(sum, turned(_mm_unpackhi_epi16(products, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i + 2) * 4), sum);
  }
  if (i < width) {
    const __m128i products = premultiplied(_mm_cvtsi32_si128(static_cast<int32_t>(in[i])));
    sum = _mm_add_epi32(sum, turned(_mm_unpacklo_epi16(products, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i + 1) * 4), sum);
  }
}

}  // namespace

extern const DiscPasses kDiscPasses = {AddWindowRows, WindowMeans32, RowMeans, RowSums};

}  // namespace VFX_LANES_PATH
