#include "huebalance_kernel.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "huebalance_lanes.h"
#include "kernel_paths.h"
#include "row_loop.h"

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

// The lane pattern of the vector pass (huebalance_lanes.h).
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

PathChain<BalancePasses> ActiveChain() {
#if VFX_X86_PATHS
  return ChainFor(ActiveKernelPath(), sse2::kBalancePasses, avx2::kBalancePasses);
#else
  return {};
#endif
}

}  // namespace

int32_t ColorBalanceFrame(int32_t redCyan, int32_t greenMagenta, int32_t blueYellow, Pixel* frame,
                          int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress) {
  const std::array<Axis, 3> stages = {MakeAxis(kBlue, blueYellow), MakeAxis(kGreen, greenMagenta),
                                      MakeAxis(kRed, redCyan)};
  const Paths paths = {ChannelPath(kRed, stages, 16), ChannelPath(kGreen, stages, 8),
                       ChannelPath(kBlue, stages, 0)};
  const LanePattern pattern = MakeLanePattern(stages);
  const PathChain<BalancePasses> chain = ActiveChain();
  const auto balanceRow = [&](Pixel* row, size_t length) {
    const size_t done = chain.Run(size_t{0}, [&](const BalancePasses& lanes, size_t at) {
      return lanes.balanceRow(pattern, row, at, length);
    });
    BalanceRow(paths, row + done, length - done);
  };

  const size_t rowLength = PixelCount(height, width) > 0 ? static_cast<size_t>(width) : 0;
  return RunFrameRowBands(height, width, testAbort, progress, [&](int32_t row) {
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    balanceRow(p, rowLength);
  });
}
