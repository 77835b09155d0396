// The lanes of one instruction set, for a kernel's vector text: that text is
// written once and compiled once per set by vfx_kernel_paths() (cmake/), which
// gives it the compiler's flags for the set and defines VFX_LANES_PATH as the
// set's name (sse2 or avx2). Everything here lives in that namespace, so the
// copies of two sets never meet at link time, and the text puts its own code
// in it too (see kernel_paths.h for how a kernel picks a path's table).
//
// Each lane computes what scalar code would, operation for operation: no
// contraction into fused products, so every width gives the same bits. The
// unpacking and packing operations work within each 128-bit half, as the
// instructions do; a text that pairs them keeps Pixels in their order.
#pragma once

#ifndef VFX_LANES_PATH
#error "lanes.h is for a text compiled per instruction set by vfx_kernel_paths()"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace VFX_LANES_PATH {
namespace lanes {

#if defined(__AVX2__)
using Ints = __m256i;    // 32-bit integers, or 16- or 8-bit ones by operation
using Floats = __m256;   // single precision
using Doubles = __m256d;
inline constexpr int kWidth = 8;  // 32-bit lanes
#define VFX_LANE(name) _mm256_##name
#define VFX_LANE_SI(name) _mm256_##name##_si256
#else
using Ints = __m128i;
using Floats = __m128;
using Doubles = __m128d;
inline constexpr int kWidth = 4;
#define VFX_LANE(name) _mm_##name
#define VFX_LANE_SI(name) _mm_##name##_si128
#endif
inline constexpr int kDoubleWidth = kWidth / 2;
// The mask of MoveMask with every lane set.
inline constexpr int kAllLanes = (1 << kWidth) - 1;

#define VFX_ALWAYS [[gnu::always_inline]] inline

// Memory, unaligned.
VFX_ALWAYS Ints LoadInts(const void* p) { return VFX_LANE_SI(loadu)(static_cast<const Ints*>(p)); }
VFX_ALWAYS void StoreInts(void* p, Ints v) { VFX_LANE_SI(storeu)(static_cast<Ints*>(p), v); }
VFX_ALWAYS Floats LoadFloats(const float* p) { return VFX_LANE(loadu_ps)(p); }
VFX_ALWAYS void StoreFloats(float* p, Floats v) { VFX_LANE(storeu_ps)(p, v); }
VFX_ALWAYS Doubles LoadDoubles(const double* p) { return VFX_LANE(loadu_pd)(p); }
VFX_ALWAYS void StoreDoubles(double* p, Doubles v) { VFX_LANE(storeu_pd)(p, v); }

// Every lane the same.
VFX_ALWAYS Ints Splat32(int32_t v) { return VFX_LANE(set1_epi32)(v); }
VFX_ALWAYS Ints Splat16(int16_t v) { return VFX_LANE(set1_epi16)(v); }
VFX_ALWAYS Floats SplatFloat(float v) { return VFX_LANE(set1_ps)(v); }
VFX_ALWAYS Doubles SplatDouble(double v) { return VFX_LANE(set1_pd)(v); }
VFX_ALWAYS Ints ZeroInts() { return VFX_LANE_SI(setzero)(); }
VFX_ALWAYS Floats ZeroFloats() { return VFX_LANE(setzero_ps)(); }

// Bits.
VFX_ALWAYS Ints And(Ints a, Ints b) { return VFX_LANE_SI(and)(a, b); }
VFX_ALWAYS Ints AndNot(Ints a, Ints b) { return VFX_LANE_SI(andnot)(a, b); }  // ~a & b
VFX_ALWAYS Ints Or(Ints a, Ints b) { return VFX_LANE_SI(or)(a, b); }
VFX_ALWAYS Ints Xor(Ints a, Ints b) { return VFX_LANE_SI(xor)(a, b); }
VFX_ALWAYS Floats Xor(Floats a, Floats b) { return VFX_LANE(xor_ps)(a, b); }
// a where mask is set, else b.
VFX_ALWAYS Ints Select(Ints mask, Ints a, Ints b) { return Or(And(mask, a), AndNot(mask, b)); }
#if defined(__AVX2__)
VFX_ALWAYS Ints AsInts(Floats v) { return _mm256_castps_si256(v); }
VFX_ALWAYS Floats AsFloats(Ints v) { return _mm256_castsi256_ps(v); }
#else
VFX_ALWAYS Ints AsInts(Floats v) { return _mm_castps_si128(v); }
VFX_ALWAYS Floats AsFloats(Ints v) { return _mm_castsi128_ps(v); }
#endif
// Bit i is the sign of 32-bit lane i.
VFX_ALWAYS int MoveMask(Ints v) { return VFX_LANE(movemask_ps)(AsFloats(v)); }

// 32-bit integer lanes.
VFX_ALWAYS Ints Add32(Ints a, Ints b) { return VFX_LANE(add_epi32)(a, b); }
VFX_ALWAYS Ints Sub32(Ints a, Ints b) { return VFX_LANE(sub_epi32)(a, b); }
VFX_ALWAYS Ints Equal32(Ints a, Ints b) { return VFX_LANE(cmpeq_epi32)(a, b); }
VFX_ALWAYS Ints Greater32(Ints a, Ints b) { return VFX_LANE(cmpgt_epi32)(a, b); }
VFX_ALWAYS Ints ShiftLeft32(Ints a, int n) { return VFX_LANE(slli_epi32)(a, n); }
VFX_ALWAYS Ints ShiftRight32(Ints a, int n) { return VFX_LANE(srli_epi32)(a, n); }
VFX_ALWAYS Ints ShiftRightSigned32(Ints a, int n) { return VFX_LANE(srai_epi32)(a, n); }

// 16-bit integer lanes.
VFX_ALWAYS Ints Add16(Ints a, Ints b) { return VFX_LANE(add_epi16)(a, b); }
VFX_ALWAYS Ints Sub16(Ints a, Ints b) { return VFX_LANE(sub_epi16)(a, b); }
VFX_ALWAYS Ints MulLow16(Ints a, Ints b) { return VFX_LANE(mullo_epi16)(a, b); }
VFX_ALWAYS Ints MulHighUnsigned16(Ints a, Ints b) { return VFX_LANE(mulhi_epu16)(a, b); }
VFX_ALWAYS Ints MulHighSigned16(Ints a, Ints b) { return VFX_LANE(mulhi_epi16)(a, b); }
VFX_ALWAYS Ints Min16(Ints a, Ints b) { return VFX_LANE(min_epi16)(a, b); }
VFX_ALWAYS Ints Max16(Ints a, Ints b) { return VFX_LANE(max_epi16)(a, b); }
VFX_ALWAYS Ints SaturatingSubUnsigned16(Ints a, Ints b) { return VFX_LANE(subs_epu16)(a, b); }
VFX_ALWAYS Ints ShiftLeft16(Ints a, int n) { return VFX_LANE(slli_epi16)(a, n); }
VFX_ALWAYS Ints ShiftRight16(Ints a, int n) { return VFX_LANE(srli_epi16)(a, n); }
VFX_ALWAYS Ints ShiftRightSigned16(Ints a, int n) { return VFX_LANE(srai_epi16)(a, n); }
// Signed 16-bit lanes multiplied pairwise, each adjacent pair of products summed into a 32-bit lane.
VFX_ALWAYS Ints MulAddPairs16(Ints a, Ints b) { return VFX_LANE(madd_epi16)(a, b); }
// The four low (high) 16-bit lanes of each 64-bit half reordered by kPattern.
template <int kPattern>
VFX_ALWAYS Ints ShuffleLow16(Ints a) { return VFX_LANE(shufflelo_epi16)(a, kPattern); }
template <int kPattern>
VFX_ALWAYS Ints ShuffleHigh16(Ints a) { return VFX_LANE(shufflehi_epi16)(a, kPattern); }

// 8-bit integer lanes.
VFX_ALWAYS Ints MaxUnsigned8(Ints a, Ints b) { return VFX_LANE(max_epu8)(a, b); }
VFX_ALWAYS Ints SaturatingAddUnsigned8(Ints a, Ints b) { return VFX_LANE(adds_epu8)(a, b); }
VFX_ALWAYS Ints SaturatingSubUnsigned8(Ints a, Ints b) { return VFX_LANE(subs_epu8)(a, b); }

// Packing and unpacking, within each 128-bit half.
VFX_ALWAYS Ints PackSigned32To16(Ints a, Ints b) { return VFX_LANE(packs_epi32)(a, b); }
VFX_ALWAYS Ints PackUnsigned16To8(Ints a, Ints b) { return VFX_LANE(packus_epi16)(a, b); }
VFX_ALWAYS Ints InterleaveLow8(Ints a, Ints b) { return VFX_LANE(unpacklo_epi8)(a, b); }
VFX_ALWAYS Ints InterleaveHigh8(Ints a, Ints b) { return VFX_LANE(unpackhi_epi8)(a, b); }
VFX_ALWAYS Ints InterleaveLow16(Ints a, Ints b) { return VFX_LANE(unpacklo_epi16)(a, b); }
VFX_ALWAYS Ints InterleaveHigh16(Ints a, Ints b) { return VFX_LANE(unpackhi_epi16)(a, b); }
VFX_ALWAYS Ints InterleaveLow32(Ints a, Ints b) { return VFX_LANE(unpacklo_epi32)(a, b); }
VFX_ALWAYS Ints InterleaveHigh32(Ints a, Ints b) { return VFX_LANE(unpackhi_epi32)(a, b); }

// The two middle 64-bit quarters swapped (AVX2; 128-bit vectors have no middle):
// applied before interleaving or after packing, it keeps a row's order across
// the 128-bit halves.
#if defined(__AVX2__)
VFX_ALWAYS Ints SwapMiddleQuarters(Ints a) { return _mm256_permute4x64_epi64(a, 0xd8); }
#else
VFX_ALWAYS Ints SwapMiddleQuarters(Ints a) { return a; }
#endif

// Single precision.
VFX_ALWAYS Floats Add(Floats a, Floats b) { return VFX_LANE(add_ps)(a, b); }
VFX_ALWAYS Floats Sub(Floats a, Floats b) { return VFX_LANE(sub_ps)(a, b); }
VFX_ALWAYS Floats Mul(Floats a, Floats b) { return VFX_LANE(mul_ps)(a, b); }
VFX_ALWAYS Floats Div(Floats a, Floats b) { return VFX_LANE(div_ps)(a, b); }
// b where either is NaN.
VFX_ALWAYS Floats Max(Floats a, Floats b) { return VFX_LANE(max_ps)(a, b); }
VFX_ALWAYS Floats Sqrt(Floats a) { return VFX_LANE(sqrt_ps)(a); }
// The processor's estimate of 1 / sqrt(a): within a relative 1.5 x 2^-12 by
// the makers' manuals. Its bits differ between processors, so a text may only
// use it where its result does not depend on them.
VFX_ALWAYS Floats ReciprocalSqrtEstimate(Floats a) { return VFX_LANE(rsqrt_ps)(a); }
// All bits set where a < b (false for NaN).
#if defined(__AVX2__)
VFX_ALWAYS Ints Less(Floats a, Floats b) { return AsInts(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
#else
VFX_ALWAYS Ints Less(Floats a, Floats b) { return AsInts(_mm_cmplt_ps(a, b)); }
#endif
VFX_ALWAYS Floats ToFloats(Ints v) { return VFX_LANE(cvtepi32_ps)(v); }
// Toward zero; 0x80000000 where out of range.
VFX_ALWAYS Ints Truncate(Floats v) { return VFX_LANE(cvttps_epi32)(v); }

// Double precision.
VFX_ALWAYS Doubles Add(Doubles a, Doubles b) { return VFX_LANE(add_pd)(a, b); }
VFX_ALWAYS Doubles Sub(Doubles a, Doubles b) { return VFX_LANE(sub_pd)(a, b); }
VFX_ALWAYS Doubles Mul(Doubles a, Doubles b) { return VFX_LANE(mul_pd)(a, b); }

// Four quotients in double precision, truncated to int32 in one 128-bit
// vector: of unsigned 32-bit numerators by signed 32-bit divisors, or of
// doubles given as two halves. AVX2 divides all four at once.
VFX_ALWAYS __m128i DivideUnsignedTruncate4(__m128i n, __m128i d) {
  const __m128i flipped = _mm_xor_si128(n, _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
#if defined(__AVX2__)
  const __m256d numerators = _mm256_add_pd(_mm256_cvtepi32_pd(flipped), _mm256_set1_pd(2147483648.0));
  return _mm256_cvttpd_epi32(_mm256_div_pd(numerators, _mm256_cvtepi32_pd(d)));
#else
  const __m128d offset = _mm_set1_pd(2147483648.0);
  const __m128d low = _mm_div_pd(_mm_add_pd(_mm_cvtepi32_pd(flipped), offset), _mm_cvtepi32_pd(d));
  const __m128d high = _mm_div_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_srli_si128(flipped, 8)), offset),
                                  _mm_cvtepi32_pd(_mm_srli_si128(d, 8)));
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
#endif
}

VFX_ALWAYS __m128i DivideTruncate4(__m128d nLow, __m128d nHigh, __m128d dLow, __m128d dHigh) {
#if defined(__AVX2__)
  return _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_set_m128d(nHigh, nLow), _mm256_set_m128d(dHigh, dLow)));
#else
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_div_pd(nLow, dLow)), _mm_cvttpd_epi32(_mm_div_pd(nHigh, dHigh)));
#endif
}

// Lanes from an array of kWidth values.
VFX_ALWAYS Ints FromArray(const int32_t (&v)[kWidth]) { return LoadInts(v); }
// 0, 1, ... kWidth - 1.
VFX_ALWAYS Ints Iota32() {
  int32_t v[kWidth];
  for (int i = 0; i < kWidth; ++i) v[i] = i;
  return FromArray(v);
}

#if defined(__AVX2__)
// 32-bit operations that SSE2 lacks.
VFX_ALWAYS Ints MulLow32(Ints a, Ints b) { return _mm256_mullo_epi32(a, b); }
VFX_ALWAYS Ints Min32(Ints a, Ints b) { return _mm256_min_epi32(a, b); }
VFX_ALWAYS Ints Max32(Ints a, Ints b) { return _mm256_max_epi32(a, b); }
#endif

#undef VFX_ALWAYS
#undef VFX_LANE
#undef VFX_LANE_SI

}  // namespace lanes
}  // namespace VFX_LANES_PATH
