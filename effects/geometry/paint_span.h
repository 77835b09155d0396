// Painting a run of pixels with one colour, shared by border and softmask.
// std::fill stores one pixel at a time when the colour is not a constant
// byte pattern, and a zero fill becomes a call to the C runtime's memset,
// which the win32 build takes from the system and has been measured slower
// there than a plain vector loop; the vector paths store 16 or 32 bytes at a
// time instead. Header-only, so each module compiles its own copy.
#pragma once

#include <algorithm>

#include "kernel_paths.h"
#include "vfx.h"

#if VFX_X86_PATHS
#include <immintrin.h>
#endif

// Paints [from, to) with `colour`.
using PaintFn = void (*)(Pixel* from, Pixel* to, Pixel colour);

inline void PaintPlain(Pixel* from, Pixel* to, Pixel colour) { std::fill(from, to, colour); }

#if VFX_X86_PATHS
inline void PaintSse2(Pixel* from, Pixel* to, Pixel colour) {
  const __m128i four = _mm_set1_epi32(static_cast<int32_t>(colour));
  for (; to - from >= 4; from += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(from), four);
  std::fill(from, to, colour);
}

__attribute__((target("avx2"))) inline void PaintAvx2(Pixel* from, Pixel* to, Pixel colour) {
  const __m256i eight = _mm256_set1_epi32(static_cast<int32_t>(colour));
  for (; to - from >= 8; from += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(from), eight);
  std::fill(from, to, colour);
}
#endif

// Called through the pointer, so the colour stays a run-time value and the
// loops are never turned back into memset.
inline PaintFn PaintFor(KernelPath path) {
#if VFX_X86_PATHS
  if (path == KernelPath::kAvx2) return PaintAvx2;
  if (path == KernelPath::kSse2) return PaintSse2;
#endif
  (void)path;
  return PaintPlain;
}
