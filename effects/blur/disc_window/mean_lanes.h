// What the disc window's vector means share, whether their sums come from
// sliding the window or from the transform.
#pragma once

#include "kernel_paths.h"
#include "vfx.h"

#if VFX_X86_PATHS
#include <immintrin.h>

// Quotients in lanes {blue, green, red, alpha}, each below 256, as one Pixel.
[[gnu::always_inline]] inline Pixel PackMeans(__m128i quotients) {
  const __m128i words = _mm_packs_epi32(quotients, quotients);
  return static_cast<Pixel>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}
#endif
