#include "huebalance_kernel.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "kernel_paths.h"
#include "row_loop.h"

#if VFX_X86_PATHS
#include <immintrin.h>
#endif

namespace {

enum Channel { kRed, kGreen, kBlue };

// One axis: its primary, and how far it pushes (0 .. 255 of 256).
struct Axis {
  Channel primary;
  bool towardsPrimary;
  uint32_t strength;
};

// A value beyond -100 .. 100 (a curve edited past the dialog's range) is held
// there: a stronger push would carry a channel out of its byte.
Axis MakeAxis(Channel primary, int32_t value) {
  const int32_t held = std::clamp(value, -100, 100);
  return {primary, held > 0, static_cast<uint32_t>(std::abs(held) * 255 / 100)};
}

// Fixed-point moves towards 255 and towards 0; neither can leave 0 .. 255.
uint32_t Raise(uint32_t c, uint32_t k) { return c + (((255 - c) * k) >> 8); }
uint32_t Lower(uint32_t c, uint32_t k) { return c - ((k * c) >> 8); }

// Each stage moves every channel by its own value alone, so a channel's path
// through the three stages is one lookup, already shifted into its place.
std::array<uint32_t, 256> ChannelPath(Channel channel, const std::array<Axis, 3>& stages, int shift) {
  std::array<uint32_t, 256> path{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t c = v;
    for (const Axis& a : stages) {
      const bool up = (a.primary == channel) == a.towardsPrimary;
      c = up ? Raise(c, a.strength) : Lower(c, a.strength);
    }
    path[v] = c << shift;
  }
  return path;
}

using Paths = std::array<std::array<uint32_t, 256>, 3>;  // red, green, blue, each shifted into place

void BalanceRow(const Paths& paths, Pixel* row, size_t length) {
  std::transform(row, row + length, row, [&](Pixel px) {
    return (px & 0xff000000u) | paths[0][RedOf(px)] | paths[1][GreenOf(px)] | paths[2][BlueOf(px)];
  });
}

#if VFX_X86_PATHS
// The vector paths compute the three stages on 16-bit lanes instead of looking
// values up. Raising c is lowering its distance 255 - c to the top, so every
// stage is the same step v - ((v * k) >> 8) on each lane, taken in the form
// (c or 255 - c) that the lane's direction needs: a lane flips form (xor 255)
// where its direction changes, and flips back at the end. (v * k) >> 8 is the
// high half of v * (k << 8), one unsigned 16-bit multiply. The alpha lane has
// strength 0 and never flips.
struct LanePattern {
  int16_t flip[4][4];      // before stage 0, 1, 2, and after stage 2; lanes blue, green, red, alpha
  int16_t strength[3][4];  // per stage, shifted up by 8
};

LanePattern MakeLanePattern(const std::array<Axis, 3>& stages) {
  constexpr Channel kLaneChannels[3] = {kBlue, kGreen, kRed};
  LanePattern pattern{};
  for (int lane = 0; lane < 3; ++lane) {
    bool distanceForm = false;
    for (int s = 0; s < 3; ++s) {
      const Axis& a = stages[static_cast<size_t>(s)];
      const bool up = (a.primary == kLaneChannels[lane]) == a.towardsPrimary;
      pattern.flip[s][lane] = up != distanceForm ? 0xff : 0;
      pattern.strength[s][lane] = static_cast<int16_t>(a.strength << 8);
      distanceForm = up;
    }
    pattern.flip[3][lane] = distanceForm ? 0xff : 0;
  }
  return pattern;
}

// A pattern's constants, named so they stay in registers.
struct StagesSse2 {
  __m128i flip0, flip1, flip2, flip3, strength0, strength1, strength2;
};
struct StagesAvx2 {
  __m256i flip0, flip1, flip2, flip3, strength0, strength1, strength2;
};

__m128i Sse2Lanes(const int16_t (&lanes)[4]) {
  return _mm_setr_epi16(lanes[0], lanes[1], lanes[2], lanes[3], lanes[0], lanes[1], lanes[2], lanes[3]);
}

__m128i LowerSse2(__m128i v, __m128i flip, __m128i strength) {
  v = _mm_xor_si128(v, flip);
  return _mm_sub_epi16(v, _mm_mulhi_epu16(v, strength));
}

__m128i BalanceLanesSse2(__m128i v, const StagesSse2& c) {
  v = LowerSse2(v, c.flip0, c.strength0);
  v = LowerSse2(v, c.flip1, c.strength1);
  v = LowerSse2(v, c.flip2, c.strength2);
  return _mm_xor_si128(v, c.flip3);
}

void BalanceRowSse2(const LanePattern& pattern, const Paths& paths, Pixel* row, size_t length) {
  const StagesSse2 c = {Sse2Lanes(pattern.flip[0]),     Sse2Lanes(pattern.flip[1]),
                        Sse2Lanes(pattern.flip[2]),     Sse2Lanes(pattern.flip[3]),
                        Sse2Lanes(pattern.strength[0]), Sse2Lanes(pattern.strength[1]),
                        Sse2Lanes(pattern.strength[2])};
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(row + i);
    const __m128i v = _mm_loadu_si128(p);
    const __m128i low = BalanceLanesSse2(_mm_unpacklo_epi8(v, zero), c);
    const __m128i high = BalanceLanesSse2(_mm_unpackhi_epi8(v, zero), c);
    _mm_storeu_si128(p, _mm_packus_epi16(low, high));
  }
  BalanceRow(paths, row + i, length - i);
}

__attribute__((target("avx2"))) __m256i Avx2Lanes(const int16_t (&lanes)[4]) {
  return _mm256_setr_epi16(lanes[0], lanes[1], lanes[2], lanes[3], lanes[0], lanes[1], lanes[2], lanes[3],
                           lanes[0], lanes[1], lanes[2], lanes[3], lanes[0], lanes[1], lanes[2], lanes[3]);
}

__attribute__((target("avx2"))) __m256i LowerAvx2(__m256i v, __m256i flip, __m256i strength) {
  v = _mm256_xor_si256(v, flip);
  return _mm256_sub_epi16(v, _mm256_mulhi_epu16(v, strength));
}

__attribute__((target("avx2"))) __m256i BalanceLanesAvx2(__m256i v, const StagesAvx2& c) {
  v = LowerAvx2(v, c.flip0, c.strength0);
  v = LowerAvx2(v, c.flip1, c.strength1);
  v = LowerAvx2(v, c.flip2, c.strength2);
  return _mm256_xor_si256(v, c.flip3);
}

// Unpacking and packing work within each 128-bit half, so the pixels come
// back in their order.
__attribute__((target("avx2"))) void BalanceRowAvx2(const LanePattern& pattern, const Paths& paths, Pixel* row,
                                                     size_t length) {
  const StagesAvx2 c = {Avx2Lanes(pattern.flip[0]),     Avx2Lanes(pattern.flip[1]),
                        Avx2Lanes(pattern.flip[2]),     Avx2Lanes(pattern.flip[3]),
                        Avx2Lanes(pattern.strength[0]), Avx2Lanes(pattern.strength[1]),
                        Avx2Lanes(pattern.strength[2])};
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    auto* p = reinterpret_cast<__m256i*>(row + i);
    const __m256i v = _mm256_loadu_si256(p);
    const __m256i low = BalanceLanesAvx2(_mm256_unpacklo_epi8(v, zero), c);
    const __m256i high = BalanceLanesAvx2(_mm256_unpackhi_epi8(v, zero), c);
    _mm256_storeu_si256(p, _mm256_packus_epi16(low, high));
  }
  BalanceRowSse2(pattern, paths, row + i, length - i);
}
#endif

}  // namespace

int32_t ColorBalanceFrame(int32_t redCyan, int32_t greenMagenta, int32_t blueYellow, Pixel* frame,
                          int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress) {
  const std::array<Axis, 3> stages = {MakeAxis(kBlue, blueYellow), MakeAxis(kGreen, greenMagenta),
                                      MakeAxis(kRed, redCyan)};
  const Paths paths = {ChannelPath(kRed, stages, 16), ChannelPath(kGreen, stages, 8),
                       ChannelPath(kBlue, stages, 0)};
#if VFX_X86_PATHS
  const LanePattern pattern = MakeLanePattern(stages);
  const KernelPath path = ActiveKernelPath();
#endif
  const auto balanceRow = [&](Pixel* row, size_t length) {
#if VFX_X86_PATHS
    if (path == KernelPath::kAvx2) return BalanceRowAvx2(pattern, paths, row, length);
    if (path == KernelPath::kSse2) return BalanceRowSse2(pattern, paths, row, length);
#endif
    BalanceRow(paths, row, length);
  };

  const size_t rowLength = PixelCount(height, width) > 0 ? static_cast<size_t>(width) : 0;
  return RunFrameRows(height, testAbort, progress, [&](int32_t row) {
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    balanceRow(p, rowLength);
  });
}
