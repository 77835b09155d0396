#include "huebalance_kernel.h"

#include <algorithm>
#include <array>
#include <cstdlib>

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

}  // namespace

int32_t ColorBalanceFrame(int32_t redCyan, int32_t greenMagenta, int32_t blueYellow, Pixel* frame,
                          int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress) {
  const std::array<Axis, 3> stages = {MakeAxis(kBlue, blueYellow), MakeAxis(kGreen, greenMagenta),
                                      MakeAxis(kRed, redCyan)};
  const auto red = ChannelPath(kRed, stages, 16);
  const auto green = ChannelPath(kGreen, stages, 8);
  const auto blue = ChannelPath(kBlue, stages, 0);

  const size_t rowLength = PixelCount(height, width) > 0 ? static_cast<size_t>(width) : 0;
  for (int32_t row = 0; row < height; ++row) {
    ReportProgress(progress, row, height);
    if (AbortRequested(testAbort)) return 0;
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    std::transform(p, p + rowLength, p, [&](Pixel px) {
      return (px & 0xff000000u) | red[RedOf(px)] | green[GreenOf(px)] | blue[BlueOf(px)];
    });
  }
  ReportProgress(progress, height > 0 ? height : 0, height);
  return 1;
}
