#include "tonecontrast_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kernel_paths.h"
#include "row_loop.h"
#include "tonecontrast_lanes.h"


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

// Exact channel sums, 64 bits wide: 32 bits would wrap past 16,843,009 white
// Pixels and give a wrong midpoint on very large frames. Within a block of 256 Pixels red and blue add up side by
// side in the two 16-bit halves of one word (255 * 256 < 2^16), as do green
// and alpha, so the inner loop is two masks and two adds per Pixel.
void SumChannels(const Pixel* pixels, size_t first, size_t count, ChannelSums& sums) {
  constexpr size_t kBlock = 256;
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
  size_t start = first;
  for (; count - start >= kBlock; start += kBlock) addBlock(pixels + start, kBlock);
  addBlock(pixels + start, count - start);
}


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

PathChain<ContrastPasses> ActiveChain() {
#if VFX_X86_PATHS
  return ChainFor(ActiveKernelPath(), sse2::kContrastPasses, avx2::kContrastPasses);
#else
  return {};
#endif
}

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

  const PathChain<ContrastPasses> chain = ActiveChain();
  int32_t midpoint = fixedMidpoint;
  if (automaticMidpoint != 0 && count > 0 && (red || green || blue)) {
    ChannelSums sums;
    const size_t done = chain.Run(size_t{0}, [&](const ContrastPasses& lanes, size_t at) {
      return lanes.sumChannels(frame, at, count, sums);
    });
    SumChannels(frame, done, count, sums);
    midpoint = MeasuredMidpoint(sums, red, green, blue, count);
  }

  const auto curve = ToneCurve(midpoint, gain, brightness);
  const Placed placed = {PlacedChannel(red, curve, 16), PlacedChannel(green, curve, 8),
                         PlacedChannel(blue, curve, 0)};
  const bool lanesFit = LanesFit(midpoint, gain, brightness);
  const CurveLanes lanes = MakeCurveLanes(red, green, blue, midpoint, gain, brightness);
  const PathChain<ContrastPasses> rowChain = lanesFit ? chain : PathChain<ContrastPasses>{};
  const auto contrastRow = [&](Pixel* row, size_t length) {
    const size_t done = rowChain.Run(size_t{0}, [&](const ContrastPasses& passes, size_t at) {
      return passes.contrastRow(lanes, row, at, length);
    });
    ContrastRow(placed, row + done, length - done);
  };

  const size_t rowLength = count > 0 ? static_cast<size_t>(width) : 0;
  return RunFrameRowBands(height, width, testAbort, progress, [&](int32_t row) {
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    contrastRow(p, rowLength);
  });
}
