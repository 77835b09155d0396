#include "tonecontrast_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kernel_paths.h"
#include "row_loop.h"

#if VFX_X86_PATHS
#include <immintrin.h>
#endif

namespace {

constexpr float kPercent = 0.01f;
// Above this contrast the gain grows exponentially, continuous at the start.
constexpr float kBoostStart = 10.0f;
constexpr float kBoostRate = 0.061525967f;

// Weights of the measured midpoint when all three channels count. They add up
// to 1.00001, so a uniform grey frame measures exactly its own value.
constexpr double kBlueWeight = 0.1065;
constexpr double kRedWeight = 0.31051;
constexpr double kGreenWeight = 0.583;

struct ChannelSums {
  uint64_t red = 0, green = 0, blue = 0;
};

// Exact channel sums, 64 bits wide: 32 bits would wrap past 16,843,009 white
// Pixels and give a wrong midpoint on very large frames. Within a block of 256 Pixels red and blue add up side by
// side in the two 16-bit halves of one word (255 * 256 < 2^16), as do green
// and alpha, so the inner loop is two masks and two adds per Pixel.
ChannelSums SumChannels(const Pixel* pixels, size_t count) {
  constexpr size_t kBlock = 256;
  ChannelSums sums;
  auto addBlock = [&sums](const Pixel* block, size_t length) {
    uint32_t redBlue = 0, alphaGreen = 0;
    for (size_t i = 0; i < length; ++i) {
      redBlue += block[i] & 0x00ff00ffu;
      alphaGreen += (block[i] >> 8) & 0x00ff00ffu;
    }
    sums.red += redBlue >> 16;
    sums.blue += redBlue & 0xffffu;
    sums.green += alphaGreen & 0xffffu;
  };
  size_t start = 0;
  for (; count - start >= kBlock; start += kBlock) addBlock(pixels + start, kBlock);
  addBlock(pixels + start, count - start);
  return sums;
}

#if VFX_X86_PATHS
// The same sums on the vector paths: each 32-bit lane adds red and blue in its
// two 16-bit halves, and green (and alpha) in another, for 256 Pixels per lane
// at most before the halves are moved into the 64-bit totals.
void AddLaneHalves(ChannelSums& sums, const uint32_t* redBlue, const uint32_t* alphaGreen, size_t lanes) {
  for (size_t i = 0; i < lanes; ++i) {
    sums.red += redBlue[i] >> 16;
    sums.blue += redBlue[i] & 0xffffu;
    sums.green += alphaGreen[i] & 0xffffu;
  }
}

ChannelSums SumChannelsSse2(const Pixel* pixels, size_t count) {
  constexpr size_t kBlock = 256 * 4;
  ChannelSums sums;
  const __m128i mask = _mm_set1_epi32(0x00ff00ff);
  size_t start = 0;
  for (; count - start >= kBlock; start += kBlock) {
    __m128i redBlue = _mm_setzero_si128(), alphaGreen = _mm_setzero_si128();
    for (size_t i = start; i < start + kBlock; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
      redBlue = _mm_add_epi32(redBlue, _mm_and_si128(v, mask));
      alphaGreen = _mm_add_epi32(alphaGreen, _mm_and_si128(_mm_srli_epi32(v, 8), mask));
    }
    alignas(16) uint32_t rb[4], ag[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(rb), redBlue);
    _mm_store_si128(reinterpret_cast<__m128i*>(ag), alphaGreen);
    AddLaneHalves(sums, rb, ag, 4);
  }
  const ChannelSums rest = SumChannels(pixels + start, count - start);
  return {sums.red + rest.red, sums.green + rest.green, sums.blue + rest.blue};
}

__attribute__((target("avx2"))) ChannelSums SumChannelsAvx2(const Pixel* pixels, size_t count) {
  constexpr size_t kBlock = 256 * 8;
  ChannelSums sums;
  const __m256i mask = _mm256_set1_epi32(0x00ff00ff);
  size_t start = 0;
  for (; count - start >= kBlock; start += kBlock) {
    __m256i redBlue = _mm256_setzero_si256(), alphaGreen = _mm256_setzero_si256();
    for (size_t i = start; i < start + kBlock; i += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
      redBlue = _mm256_add_epi32(redBlue, _mm256_and_si256(v, mask));
      alphaGreen = _mm256_add_epi32(alphaGreen, _mm256_and_si256(_mm256_srli_epi32(v, 8), mask));
    }
    alignas(32) uint32_t rb[8], ag[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(rb), redBlue);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ag), alphaGreen);
    AddLaneHalves(sums, rb, ag, 8);
  }
  const ChannelSums rest = SumChannelsSse2(pixels + start, count - start);
  return {sums.red + rest.red, sums.green + rest.green, sums.blue + rest.blue};
}
#endif

// Call only with at least one channel on and a non-empty frame.
int32_t MeasuredMidpoint(const ChannelSums& sums, bool redOn, bool greenOn, bool blueOn, size_t count) {
  if (redOn && greenOn && blueOn) {
    const double weighted = static_cast<double>(sums.blue) * kBlueWeight +
                            static_cast<double>(sums.red) * kRedWeight +
                            static_cast<double>(sums.green) * kGreenWeight;
    return static_cast<int32_t>(weighted / static_cast<double>(count));
  }
  const uint64_t channelsOn = uint64_t{redOn} + uint64_t{greenOn} + uint64_t{blueOn};
  const uint64_t total = (redOn ? sums.red : 0) + (greenOn ? sums.green : 0) + (blueOn ? sums.blue : 0);
  return static_cast<int32_t>(total / (channelsOn * count));
}

int32_t ToByte(int32_t v) { return std::clamp(v, 0, 255); }

// New value of a switched-on channel for every old value. Contrast is clamped
// before brightness is added; >> on a negative product floors, as intended.
std::array<uint8_t, 256> ToneCurve(int32_t midpoint, int32_t gain, int32_t brightness) {
  std::array<uint8_t, 256> curve{};
  for (int32_t v = 0; v < 256; ++v) {
    const int32_t stretched = ToByte((((v - midpoint) * gain) >> 8) + midpoint);
    curve[v] = static_cast<uint8_t>(ToByte(stretched + brightness));
  }
  return curve;
}

// One channel's lookup, already shifted into its place in a Pixel.
std::array<uint32_t, 256> PlacedChannel(bool on, const std::array<uint8_t, 256>& curve, int shift) {
  std::array<uint32_t, 256> placed{};
  for (uint32_t v = 0; v < 256; ++v) placed[v] = static_cast<uint32_t>(on ? curve[v] : v) << shift;
  return placed;
}

using Placed = std::array<std::array<uint32_t, 256>, 3>;  // red, green, blue lookups

void ContrastRow(const Placed& placed, Pixel* row, size_t length) {
  std::transform(row, row + length, row, [&](Pixel px) {
    return (px & 0xff000000u) | placed[0][RedOf(px)] | placed[1][GreenOf(px)] | placed[2][BlueOf(px)];
  });
}

#if VFX_X86_PATHS
// The vector paths compute the curve on 16-bit lanes. With d = v - midpoint
// and gain = high * 256 + low, (d * gain) >> 8 is d * high + ((d * 128) *
// (low * 2) >> 16), the second product exact in a high multiply. The curve
// clamps the stretched value to 0..255 and the midpoint lies in 0..255, so
// once |d * gain| >> 8 reaches 256 nothing changes: d is first held to
// +-limit, the smallest such d, which keeps d * high within 16 bits. The
// saturating pack is the clamp of the stretched value, and saturating byte
// arithmetic adds the brightness with its clamp. A lane left alone (channel
// off, or alpha) gets gain 256, midpoint 0 and no brightness: the identity.
struct CurveLanes {
  int16_t midpoint[4], limit[4], high[4], low2[4];  // lanes blue, green, red, alpha
  uint8_t raise[4], lower[4];                        // the brightness, split by sign
};

// Whether the lanes can give the curve: within the dialog's ranges they can.
bool LanesFit(int32_t midpoint, int32_t gain, int32_t brightness) {
  return midpoint >= 0 && midpoint <= 255 && gain >= 0 && gain <= 65535 && brightness >= -255 &&
         brightness <= 255;
}

CurveLanes MakeCurveLanes(bool redOn, bool greenOn, bool blueOn, int32_t midpoint, int32_t gain,
                          int32_t brightness) {
  int32_t limit = 255;
  if (gain > 0) limit = std::min<int32_t>(255, (65536 + gain - 1) / gain);
  const bool on[4] = {blueOn, greenOn, redOn, false};
  CurveLanes lanes{};
  for (int lane = 0; lane < 4; ++lane) {
    const int32_t g = on[lane] ? gain : 256;
    lanes.midpoint[lane] = static_cast<int16_t>(on[lane] ? midpoint : 0);
    lanes.limit[lane] = static_cast<int16_t>(on[lane] ? limit : 255);
    lanes.high[lane] = static_cast<int16_t>(g >> 8);
    lanes.low2[lane] = static_cast<int16_t>((g & 0xff) * 2);
    lanes.raise[lane] = static_cast<uint8_t>(on[lane] && brightness > 0 ? brightness : 0);
    lanes.lower[lane] = static_cast<uint8_t>(on[lane] && brightness < 0 ? -brightness : 0);
  }
  return lanes;
}

uint32_t PixelBytes(const uint8_t (&lanes)[4]) {
  return uint32_t{lanes[0]} | uint32_t{lanes[1]} << 8 | uint32_t{lanes[2]} << 16 | uint32_t{lanes[3]} << 24;
}

struct CurveSse2 {
  __m128i midpoint, limit, negativeLimit, high, low2, raise, lower;
};

__m128i Sse2Lanes(const int16_t (&lanes)[4]) {
  return _mm_setr_epi16(lanes[0], lanes[1], lanes[2], lanes[3], lanes[0], lanes[1], lanes[2], lanes[3]);
}

__m128i StretchSse2(__m128i v, const CurveSse2& c) {
  __m128i d = _mm_sub_epi16(v, c.midpoint);
  d = _mm_max_epi16(_mm_min_epi16(d, c.limit), c.negativeLimit);
  const __m128i scaled = _mm_add_epi16(_mm_mullo_epi16(d, c.high), _mm_mulhi_epi16(_mm_slli_epi16(d, 7), c.low2));
  return _mm_add_epi16(scaled, c.midpoint);
}

void ContrastRowSse2(const CurveLanes& lanes, const Placed& placed, Pixel* row, size_t length) {
  const __m128i limit = Sse2Lanes(lanes.limit);
  const CurveSse2 c = {Sse2Lanes(lanes.midpoint),
                       limit,
                       _mm_sub_epi16(_mm_setzero_si128(), limit),
                       Sse2Lanes(lanes.high),
                       Sse2Lanes(lanes.low2),
                       _mm_set1_epi32(static_cast<int32_t>(PixelBytes(lanes.raise))),
                       _mm_set1_epi32(static_cast<int32_t>(PixelBytes(lanes.lower)))};
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(row + i);
    const __m128i v = _mm_loadu_si128(p);
    const __m128i stretched =
        _mm_packus_epi16(StretchSse2(_mm_unpacklo_epi8(v, zero), c), StretchSse2(_mm_unpackhi_epi8(v, zero), c));
    _mm_storeu_si128(p, _mm_subs_epu8(_mm_adds_epu8(stretched, c.raise), c.lower));
  }
  ContrastRow(placed, row + i, length - i);
}

struct CurveAvx2 {
  __m256i midpoint, limit, negativeLimit, high, low2, raise, lower;
};

__attribute__((target("avx2"))) __m256i Avx2Lanes(const int16_t (&lanes)[4]) {
  return _mm256_setr_epi16(lanes[0], lanes[1], lanes[2], lanes[3], lanes[0], lanes[1], lanes[2], lanes[3],
                           lanes[0], lanes[1], lanes[2], lanes[3], lanes[0], lanes[1], lanes[2], lanes[3]);
}

__attribute__((target("avx2"))) __m256i StretchAvx2(__m256i v, const CurveAvx2& c) {
  __m256i d = _mm256_sub_epi16(v, c.midpoint);
  d = _mm256_max_epi16(_mm256_min_epi16(d, c.limit), c.negativeLimit);
  const __m256i scaled =
      _mm256_add_epi16(_mm256_mullo_epi16(d, c.high), _mm256_mulhi_epi16(_mm256_slli_epi16(d, 7), c.low2));
  return _mm256_add_epi16(scaled, c.midpoint);
}

// Unpacking and packing work within each 128-bit half, so the pixels come
// back in their order.
__attribute__((target("avx2"))) void ContrastRowAvx2(const CurveLanes& lanes, const Placed& placed, Pixel* row,
                                                      size_t length) {
  const __m256i limit = Avx2Lanes(lanes.limit);
  const CurveAvx2 c = {Avx2Lanes(lanes.midpoint),
                       limit,
                       _mm256_sub_epi16(_mm256_setzero_si256(), limit),
                       Avx2Lanes(lanes.high),
                       Avx2Lanes(lanes.low2),
                       _mm256_set1_epi32(static_cast<int32_t>(PixelBytes(lanes.raise))),
                       _mm256_set1_epi32(static_cast<int32_t>(PixelBytes(lanes.lower)))};
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    auto* p = reinterpret_cast<__m256i*>(row + i);
    const __m256i v = _mm256_loadu_si256(p);
    const __m256i stretched = _mm256_packus_epi16(StretchAvx2(_mm256_unpacklo_epi8(v, zero), c),
                                                  StretchAvx2(_mm256_unpackhi_epi8(v, zero), c));
    _mm256_storeu_si256(p, _mm256_subs_epu8(_mm256_adds_epu8(stretched, c.raise), c.lower));
  }
  ContrastRowSse2(lanes, placed, row + i, length - i);
}
#endif

}  // namespace

int32_t ContrastGain(float contrast) {
  float f = static_cast<float>((static_cast<double>(contrast) + 100.0) * static_cast<double>(kPercent));
  if (contrast > kBoostStart) {
    const double boost = std::exp((static_cast<double>(contrast) - static_cast<double>(kBoostStart)) *
                                  static_cast<double>(kBoostRate));
    f = static_cast<float>(static_cast<double>(f) + boost - 1.0);
  }
  return static_cast<int32_t>(f * 256.0f);
}

int32_t ContrastFrame(int32_t automaticMidpoint, int32_t redOn, int32_t greenOn, int32_t blueOn,
                      float contrast, int32_t brightness, int32_t fixedMidpoint, Pixel* frame,
                      int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress) {
  const bool red = redOn != 0, green = greenOn != 0, blue = blueOn != 0;
  const size_t count = PixelCount(height, width);
  const int32_t gain = ContrastGain(contrast);

  const KernelPath path = ActiveKernelPath();
  int32_t midpoint = fixedMidpoint;
  if (automaticMidpoint != 0 && count > 0 && (red || green || blue)) {
    ChannelSums sums;
#if VFX_X86_PATHS
    if (path == KernelPath::kAvx2) {
      sums = SumChannelsAvx2(frame, count);
    } else if (path == KernelPath::kSse2) {
      sums = SumChannelsSse2(frame, count);
    } else
#endif
    {
      sums = SumChannels(frame, count);
    }
    midpoint = MeasuredMidpoint(sums, red, green, blue, count);
  }

  const auto curve = ToneCurve(midpoint, gain, brightness);
  const Placed placed = {PlacedChannel(red, curve, 16), PlacedChannel(green, curve, 8),
                         PlacedChannel(blue, curve, 0)};
#if VFX_X86_PATHS
  const bool lanesFit = LanesFit(midpoint, gain, brightness);
  const CurveLanes lanes = MakeCurveLanes(red, green, blue, midpoint, gain, brightness);
#endif
  const auto contrastRow = [&](Pixel* row, size_t length) {
#if VFX_X86_PATHS
    if (lanesFit && path == KernelPath::kAvx2) return ContrastRowAvx2(lanes, placed, row, length);
    if (lanesFit && path == KernelPath::kSse2) return ContrastRowSse2(lanes, placed, row, length);
#endif
    ContrastRow(placed, row, length);
  };

  const size_t rowLength = count > 0 ? static_cast<size_t>(width) : 0;
  return RunFrameRows(height, testAbort, progress, [&](int32_t row) {
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    contrastRow(p, rowLength);
  });
}
