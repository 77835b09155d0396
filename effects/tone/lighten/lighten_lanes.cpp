// The vector passes of the brightness kernel, one text for every instruction
// set (see lighten_lanes.h).
#include "lighten_lanes.h"

#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

using namespace lanes;

// Saturating byte arithmetic does the clamp; a delta of 256 saturates as 255
// does, and the alpha byte of the step is 0.
template <bool kBrighten>
size_t AdjustRow(Pixel* row, size_t first, size_t length, int32_t delta) {
  const uint32_t d = static_cast<uint32_t>(delta > 255 ? 255 : delta);
  const Ints step = Splat32(static_cast<int32_t>(d * 0x010101u));
  // Counted from row[first]: the loop from a variable start measured slower.
  Pixel* const from = row + first;
  const size_t count = length - first;
  size_t i = 0;
  for (; i + kWidth <= count; i += kWidth) {
    const Ints v = LoadInts(from + i);
    StoreInts(from + i, kBrighten ? SaturatingAddUnsigned8(v, step) : SaturatingSubUnsigned8(v, step));
  }
  return first + i;
}

}  // namespace

extern const LightenPasses kLightenPasses = {AdjustRow<true>, AdjustRow<false>};

}  // namespace VFX_LANES_PATH
