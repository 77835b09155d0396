// The vector pass of the crop matte, one text for every instruction set (see
// softmask_lanes.h).
#include "softmask_lanes.h"

#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

// The fade four columns at a time, in 128-bit lanes on every path: the triangle rule as masks, the later
// choices overriding the earlier ones in the reverse of the rule's order.
// kNoFade becomes 256, which gives back alpha unchanged: (a * 256) >> 8 = a.
// alpha * fade < 2^16 fits the low half of a 32-bit lane, so shifting that
// half up by 16 leaves (alpha * fade) >> 8 in the top byte.
int32_t FadeColumns(Pixel* row, const FadeColumnsOf& m, int32_t y, int32_t belowFade, int32_t aboveFade,
                    int32_t from, int32_t to) {
  const __m128i rowY = _mm_set1_epi32(y);
  const __m128i below = _mm_set1_epi32(belowFade);
  const __m128i above = _mm_set1_epi32(aboveFade);
  const __m128i noFadeToWhole = _mm_set1_epi32(256 - kNoFade);
  const __m128i alphaByte = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
  const auto blend = [](__m128i mask, __m128i chosen, __m128i other) {
    return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, other));
  };
  const int32_t left = m.left, right = m.right;
  const DiagonalRows* const diagonals = m.diagonals;
  const int32_t* const side = m.sideFade;
  int32_t x = from;
  for (; x + 4 <= to; x += 4) {
    const auto* d = reinterpret_cast<const float*>(diagonals + (x - left - 1));
    const __m128 first = _mm_loadu_ps(d), second = _mm_loadu_ps(d + 4);
    const __m128i mains = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i antis = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i aboveEither = _mm_or_si128(_mm_cmpgt_epi32(rowY, mains), _mm_cmpgt_epi32(rowY, antis));
    const __m128i fromLeft = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side + (x - left)));
    const __m128i fromRight = _mm_shuffle_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(side + (right - x - 3))), _MM_SHUFFLE(0, 1, 2, 3));
    __m128i fade = above;
    fade = blend(_mm_cmpgt_epi32(antis, rowY), fromLeft, fade);
    fade = blend(_mm_cmpgt_epi32(mains, rowY), fromRight, fade);
    fade = blend(aboveEither, fade, below);
    fade = _mm_add_epi32(fade, _mm_and_si128(_mm_srai_epi32(fade, 31), noFadeToWhole));

    auto* p = reinterpret_cast<__m128i*>(row + x);
    const __m128i v = _mm_loadu_si128(p);
    const __m128i alpha = _mm_and_si128(_mm_slli_epi32(_mm_mullo_epi16(_mm_srli_epi32(v, 24), fade), 16), alphaByte);
    _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(alphaByte, v), alpha));
  }
  return x;
}

}  // namespace

extern const MattePasses kMattePasses = {FadeColumns};

}  // namespace VFX_LANES_PATH
