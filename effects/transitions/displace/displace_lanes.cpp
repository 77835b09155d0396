// The vector passes of the displace transition, one text for every
// instruction set (see displace_lanes.h).
#include "displace_lanes.h"

#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

using namespace lanes;

// Factor lanes f f f 0 for each of the two pixels in a 16-bit-lane half, from
// 32-bit lanes (f, 0).
[[gnu::always_inline]] inline Ints SpreadFactors(Ints pairs) {
  constexpr int kPattern = _MM_SHUFFLE(1, 0, 0, 0);
  return ShuffleHigh16<kPattern>(ShuffleLow16<kPattern>(pairs));
}

[[gnu::always_inline]] inline Ints HighlightLanes(Ints c, Ints factor) {
  const Ints negative = ShiftRightSigned16(factor, 15);
  const Ints room = Xor(c, AndNot(negative, Splat16(0xff)));
  return Add16(c, MulHighSigned16(ShiftLeft16(room, 1), factor));
}

int32_t HighlightRow(int32_t weight, const Pixel* mapRow, const Pixel* samples, Pixel* outRow, int32_t first,
                     int32_t width) {
  const Ints w = Splat32(weight);
  const Ints zero = ZeroInts();
  int32_t x = first;
  for (; x + kWidth <= width; x += kWidth) {
    const Ints a = LoadInts(mapRow + x);
    const Ints darkness = Sub32(Splat32(128), And(a, Splat32(0xff)));
    const Ints factors = MulLow16(darkness, w);  // (f, 0) in each 32-bit lane
    const Ints b = LoadInts(samples + x);
    const Ints low = HighlightLanes(InterleaveLow8(b, zero), SpreadFactors(InterleaveLow32(factors, factors)));
    const Ints high = HighlightLanes(InterleaveHigh8(b, zero), SpreadFactors(InterleaveHigh32(factors, factors)));
    StoreInts(outRow + x, PackUnsigned16To8(low, high));
  }
  return x;
}

#if defined(__AVX2__)
// The shift of each value lane: reach - floor(value x 2 x reach / 256).
[[gnu::always_inline]] inline Ints Shifts(Ints values, int32_t reach) {
  return Sub32(Splat32(reach), ShiftRightSigned32(MulLow32(values, Splat32(2 * reach)), 8));
}

// The edge rule on each lane, for coordinates from -size + 1 to 2 x size - 2.
template <bool kWrap>
[[gnu::always_inline]] inline Ints Land(Ints coordinates, Ints size) {
  const Ints last = Sub32(size, Splat32(1));
  if constexpr (kWrap) {
    const Ints below = Greater32(ZeroInts(), coordinates);
    const Ints beyond = Greater32(coordinates, last);
    return Sub32(Add32(coordinates, And(below, size)), And(beyond, size));
  } else {
    return Min32(Max32(coordinates, ZeroInts()), last);
  }
}

template <bool kWrap>
int32_t ComputeOffsets(int32_t reachX, int32_t reachY, const Pixel* map, uint32_t* offsets, int32_t start,
                       int32_t first, int32_t count, int32_t y, int32_t height, int32_t width) {
  const Ints w = Splat32(width), h = Splat32(height);
  const Ints low = Splat32(0xff), row = Splat32(y);
  Ints column = Add32(Splat32(start + first), Iota32());
  int32_t i = first;
  for (; i + kWidth <= count; i += kWidth) {
    const Ints a = LoadInts(map + i);
    const Ints red = And(ShiftRight32(a, 16), low);
    const Ints green = And(ShiftRight32(a, 8), low);
    const Ints sx = Land<kWrap>(Add32(column, Shifts(red, reachX)), w);
    const Ints sy = Land<kWrap>(Add32(row, Shifts(green, reachY)), h);
    // sy x width + sx < 2^32 by the vector bounds: the low 32 bits are the offset.
    StoreInts(offsets + i, Add32(MulLow32(sy, w), sx));
    column = Add32(column, Splat32(kWidth));
  }
  return i;
}

constexpr DisplacePasses kPasses = {HighlightRow, {ComputeOffsets<false>, ComputeOffsets<true>}};
#else
// The 32-bit products and minima these need came with later sets.
constexpr DisplacePasses kPasses = {HighlightRow, {nullptr, nullptr}};
#endif

}  // namespace

extern const DisplacePasses kDisplacePasses = kPasses;

}  // namespace VFX_LANES_PATH
