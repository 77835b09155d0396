// The vector passes of contrast and brightness, one text for every
// instruction set (see tonecontrast_lanes.h).
#include "tonecontrast_lanes.h"

#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

using namespace lanes;

// Each 32-bit lane adds red and blue in its two 16-bit halves, and green (and
// alpha) in another, for 256 Pixels per lane at most before the halves are
// moved into the 64-bit totals.
size_t SumChannels(const Pixel* pixels, size_t first, size_t count, ChannelSums& sums) {
  constexpr size_t kBlock = 256 * kWidth;
  const Ints mask = Splat32(0x00ff00ff);
  size_t start = first;
  for (; count - start >= kBlock; start += kBlock) {
    Ints redBlue = ZeroInts(), alphaGreen = ZeroInts();
    for (size_t i = start; i < start + kBlock; i += kWidth) {
      const Ints v = LoadInts(pixels + i);
      redBlue = Add32(redBlue, And(v, mask));
      alphaGreen = Add32(alphaGreen, And(ShiftRight32(v, 8), mask));
    }
    uint32_t rb[kWidth], ag[kWidth];
    StoreInts(rb, redBlue);
    StoreInts(ag, alphaGreen);
    for (int i = 0; i < kWidth; ++i) {
      sums.red += rb[i] >> 16;
      sums.blue += rb[i] & 0xffffu;
      sums.green += ag[i] & 0xffffu;
    }
  }
  return start;
}

struct Curve {
  Ints midpoint, limit, negativeLimit, high, low2, raise, lower;
};

// The four lanes of a Pixel's channels, repeated across the vector.
Ints PixelLanes(const int16_t (&lanes)[4]) {
  int16_t repeated[2 * kWidth];
  for (int i = 0; i < 2 * kWidth; ++i) repeated[i] = lanes[i % 4];
  return LoadInts(repeated);
}

Ints PixelBytes(const uint8_t (&lanes)[4]) {
  return Splat32(static_cast<int32_t>(uint32_t{lanes[0]} | uint32_t{lanes[1]} << 8 | uint32_t{lanes[2]} << 16 |
                                      uint32_t{lanes[3]} << 24));
}

[[gnu::always_inline]] inline Ints Stretch(Ints v, const Curve& c) {
  Ints d = Sub16(v, c.midpoint);
  d = Max16(Min16(d, c.limit), c.negativeLimit);
  const Ints scaled = Add16(MulLow16(d, c.high), MulHighSigned16(ShiftLeft16(d, 7), c.low2));
  return Add16(scaled, c.midpoint);
}

size_t ContrastRow(const CurveLanes& lanes, Pixel* row, size_t first, size_t length) {
  const Ints limit = PixelLanes(lanes.limit);
  const Curve c = {PixelLanes(lanes.midpoint), limit, Sub16(ZeroInts(), limit), PixelLanes(lanes.high),
                   PixelLanes(lanes.low2),     PixelBytes(lanes.raise),          PixelBytes(lanes.lower)};
  const Ints zero = ZeroInts();
  size_t i = first;
  for (; i + kWidth <= length; i += kWidth) {
    const Ints v = LoadInts(row + i);
    const Ints stretched =
        PackUnsigned16To8(Stretch(InterleaveLow8(v, zero), c), Stretch(InterleaveHigh8(v, zero), c));
    StoreInts(row + i, SaturatingSubUnsigned8(SaturatingAddUnsigned8(stretched, c.raise), c.lower));
  }
  return i;
}

}  // namespace

extern const ContrastPasses kContrastPasses = {SumChannels, ContrastRow};

}  // namespace VFX_LANES_PATH
