// The vector pass of SpanPainter, one text for every instruction set (see
// paint_span.h).
#include "lanes.h"
#include "paint_span.h"

namespace VFX_LANES_PATH {
namespace {

using namespace lanes;

// Whole vectors, then the rest one Pixel at a time.
void Paint(Pixel* from, Pixel* to, Pixel colour) {
  const Ints all = Splat32(static_cast<int32_t>(colour));
  for (; to - from >= kWidth; from += kWidth) StoreInts(from, all);
  for (; from < to; ++from) *from = colour;
}

}  // namespace

extern const PaintPasses kPaintPasses = {Paint};

}  // namespace VFX_LANES_PATH
