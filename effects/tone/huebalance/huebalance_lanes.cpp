// The vector pass of the colour correction, one text for every instruction
// set (see huebalance_lanes.h).
#include "huebalance_lanes.h"

#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

using namespace lanes;

// A pattern's constants, named so they stay in registers.
struct Stages {
  Ints flip0, flip1, flip2, flip3, strength0, strength1, strength2;
};

// The four lanes of a Pixel's channels, repeated across the vector.
Ints PixelLanes(const int16_t (&lanes)[4]) {
  int16_t repeated[2 * kWidth];
  for (int i = 0; i < 2 * kWidth; ++i) repeated[i] = lanes[i % 4];
  return LoadInts(repeated);
}

[[gnu::always_inline]] inline Ints Lower(Ints v, Ints flip, Ints strength) {
  v = Xor(v, flip);
  return Sub16(v, MulHighUnsigned16(v, strength));
}

[[gnu::always_inline]] inline Ints BalanceLanes(Ints v, const Stages& c) {
  v = Lower(v, c.flip0, c.strength0);
  v = Lower(v, c.flip1, c.strength1);
  v = Lower(v, c.flip2, c.strength2);
  return Xor(v, c.flip3);
}

size_t BalanceRow(const LanePattern& pattern, Pixel* row, size_t first, size_t length) {
  const Stages c = {PixelLanes(pattern.flip[0]),     PixelLanes(pattern.flip[1]),
                    PixelLanes(pattern.flip[2]),     PixelLanes(pattern.flip[3]),
                    PixelLanes(pattern.strength[0]), PixelLanes(pattern.strength[1]),
                    PixelLanes(pattern.strength[2])};
  const Ints zero = ZeroInts();
  // Counted from row[first]: the loop from a variable start measured slower.
  Pixel* const from = row + first;
  const size_t count = length - first;
  size_t i = 0;
  for (; i + kWidth <= count; i += kWidth) {
    const Ints v = LoadInts(from + i);
    const Ints low = BalanceLanes(InterleaveLow8(v, zero), c);
    const Ints high = BalanceLanes(InterleaveHigh8(v, zero), c);
    StoreInts(from + i, PackUnsigned16To8(low, high));
  }
  return first + i;
}

}  // namespace

extern const BalancePasses kBalancePasses = {BalanceRow};

}  // namespace VFX_LANES_PATH
