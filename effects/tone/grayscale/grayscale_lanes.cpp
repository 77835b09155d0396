// The vector pass of the black-and-white kernel, one text for every
// instruction set (see grayscale_lanes.h).
#include "grayscale_lanes.h"

#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

using namespace lanes;

// The low byte of each lane takes the largest of blue, green (shifted down by
// 8) and red (by 16); the bytes above it are then dropped and the maximum
// copied into the three colour bytes.
size_t GreyRow(Pixel* row, size_t first, size_t length) {
  const Ints low = Splat32(0xff);
  const Ints alpha = Splat32(static_cast<int32_t>(0xff000000u));
  // Counted from row[first]: the loop from a variable start measured slower.
  Pixel* const from = row + first;
  const size_t count = length - first;
  size_t i = 0;
  for (; i + kWidth <= count; i += kWidth) {
    const Ints v = LoadInts(from + i);
    const Ints most = MaxUnsigned8(v, MaxUnsigned8(ShiftRight32(v, 8), ShiftRight32(v, 16)));
    const Ints m = And(most, low);
    const Ints grey = Or(m, Or(ShiftLeft32(m, 8), ShiftLeft32(m, 16)));
    StoreInts(from + i, Or(grey, And(v, alpha)));
  }
  return first + i;
}

}  // namespace

extern const GrayscalePasses kGrayscalePasses = {GreyRow};

}  // namespace VFX_LANES_PATH
