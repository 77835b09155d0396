// The disc window's vector passes, compiled from disc_lanes.cpp once per
// instruction set, and what its vector means share, whether their sums come
// from sliding the window or from the transform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vfx.h"

#include <emmintrin.h>

// Quotients in lanes {blue, green, red, alpha}, each below 256, as one Pixel.
[[gnu::always_inline]] inline Pixel PackMeans(__m128i quotients) {
  const __m128i words = _mm_packs_epi32(quotients, quotients);
  return static_cast<Pixel>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

struct DiscPasses {
  // One source row into `count` consecutive output rows' sums (each width * 4
  // further on), the k-th taking the window row of half-width halves[k], for
  // columns begin .. end - 1.
  void (*addWindowRows)(const uint32_t* rowSum, size_t width, const size_t* halves, size_t count, size_t begin,
                        size_t end, uint32_t* sums);
  // The means of `count` windows from their tap counts and 32-bit sums
  // ({alpha, red, green, blue} each), as WindowMean gives them.
  void (*windowMeans32)(const uint32_t* taps, const uint32_t* sums, size_t count, Pixel* out);
  // The same from the transform's sums ({blue, green, red, alpha} each, as
  // whole doubles).
  void (*rowMeans)(const uint32_t* taps, const double* sums, size_t count, Pixel* out);
  // A row's running sums: out[i * 4 ..] = {alpha, red, green, blue times
  // alpha} summed over pixels 0 .. i - 1, for i = 0 .. width, modulo 2^32.
  void (*rowSums)(const Pixel* in, size_t width, uint32_t* out);
};

using AddWindowRowsFn = decltype(DiscPasses::addWindowRows);

namespace sse2 {
extern const DiscPasses kDiscPasses;
}
namespace avx2 {
extern const DiscPasses kDiscPasses;
}
