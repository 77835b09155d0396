#include "displace_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "bounded.h"

namespace {

// Percentages scale by the single-precision 0.01, so whole-number products
// land just below and truncate one lower (width 100 x 3 x 0.01 gives 2).
constexpr double kPercent = 0.01f;

// Shift of a coordinate for each map channel value: 128 keeps it, 0 moves it
// by +reach, 255 by reach - floor(510 x reach / 256), about -reach. For
// wrapping only the remainder by the size matters, so the table keeps that:
// the pixel loop then needs one correction at most, for any reach.
using ShiftTable = std::array<int64_t, 256>;

ShiftTable MakeShifts(int32_t reach, int32_t size, bool wrap) {
  ShiftTable shifts{};
  for (int64_t value = 0; value < 256; ++value) {
    const int64_t shift = reach - ((value * 2 * reach) >> 8);
    shifts[value] = wrap ? (shift % size + size) % size : shift;
  }
  return shifts;
}

// Where a shifted coordinate lands inside the frame: repeating clamps it to
// the edge; wrapping gets 0 .. 2 x size - 2 from the reduced shifts above.
template <bool Wrap>
int64_t Land(int64_t coordinate, int64_t size) {
  if constexpr (Wrap) {
    return coordinate >= size ? coordinate - size : coordinate;
  } else {
    return std::clamp<int64_t>(coordinate, 0, size - 1);
  }
}

// Highlight factor S = (128 - blue) x HS per map blue value. HS is limited to
// +-32768: beyond that every channel saturates to 0 or 255 either way.
using HighlightTable = std::array<int32_t, 256>;

HighlightTable MakeHighlights(int32_t weight) {
  const int32_t limited = std::clamp(weight, -32768, 32768);
  HighlightTable factors{};
  for (int32_t blue = 0; blue < 256; ++blue) factors[blue] = (128 - blue) * limited;
  return factors;
}

// S >= 0 moves the channel toward 255, S < 0 toward 0, by S / 32768 of the way,
// rounding down. Within the parameter ranges the result stays in 0..255; the
// clamp keeps larger weights from spilling into the neighbouring channel.
uint32_t Highlight(int32_t channel, int32_t factor) {
  const int32_t room = factor >= 0 ? 255 - channel : channel;
  const int32_t moved = channel + ((room * factor) >> 15);
  return static_cast<uint32_t>(std::clamp(moved, 0, 255));
}

template <bool Wrap>
void DisplaceRow(const ShiftTable& shiftX, const ShiftTable& shiftY, const HighlightTable& highlights,
                 const Pixel* mapRow, const Pixel* image, Pixel* outRow, int32_t y, int32_t height, int32_t width) {
  const size_t stride = static_cast<size_t>(width);
  for (int32_t x = 0; x < width; ++x) {
    const Pixel a = mapRow[x];
    const int64_t sx = Land<Wrap>(x + shiftX[RedOf(a)], width);
    const int64_t sy = Land<Wrap>(y + shiftY[GreenOf(a)], height);
    const Pixel b = image[static_cast<size_t>(sy) * stride + static_cast<size_t>(sx)];
    const int32_t factor = highlights[BlueOf(a)];
    outRow[x] = (b & 0xff000000u) | (Highlight(static_cast<int32_t>(RedOf(b)), factor) << 16) |
                (Highlight(static_cast<int32_t>(GreenOf(b)), factor) << 8) |
                Highlight(static_cast<int32_t>(BlueOf(b)), factor);
  }
}

}  // namespace

int32_t DisplaceFrame(float maxX, float maxY, float highlight, bool wrap, const Pixel* map, const Pixel* image,
                      Pixel* output, int32_t height, int32_t width, TestAbortFn testAbort,
                      ProgressIndicateFn progress) {
  const bool hasPixels = width > 0 && height > 0;
  ShiftTable shiftX{}, shiftY{};
  HighlightTable highlights{};
  if (hasPixels) {
    const int32_t reachX = SaturatingInt32(static_cast<double>(width) * maxX * kPercent);
    const int32_t reachY = SaturatingInt32(static_cast<double>(height) * maxY * kPercent);
    const int32_t weight = SaturatingInt32(highlight * 255.0 * kPercent);
    shiftX = MakeShifts(reachX, width, wrap);
    shiftY = MakeShifts(reachY, height, wrap);
    highlights = MakeHighlights(weight);
  }

  for (int32_t y = 0; y < height; ++y) {
    ReportProgress(progress, y, height - 1);
    if (AbortRequested(testAbort)) return 0;
    if (!hasPixels) continue;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
    if (wrap) {
      DisplaceRow<true>(shiftX, shiftY, highlights, map + at, image, output + at, y, height, width);
    } else {
      DisplaceRow<false>(shiftX, shiftY, highlights, map + at, image, output + at, y, height, width);
    }
  }
  ReportProgress(progress, height > 0 ? height : 0, height);
  return 1;
}
