// Painting a run of pixels with one colour, shared by border and softmask.
// std::fill stores one pixel at a time when the colour is not a constant
// byte pattern, and a zero fill becomes a call to the C runtime's memset,
// which the win32 build takes from the system and has been measured slower
// there than a plain vector loop; the vector paths store 16 or 32 bytes at a
// time instead (paint_lanes.cpp).
#pragma once

#include "kernel_paths.h"
#include "vfx.h"

// Paints [from, to) with `colour`.
using PaintFn = void (*)(Pixel* from, Pixel* to, Pixel colour);

struct PaintPasses {
  PaintFn paint;
};

namespace sse2 {
extern const PaintPasses kPaintPasses;
}
namespace avx2 {
extern const PaintPasses kPaintPasses;
}

// The painter of the path active when it is made. Called through the
// pointer, so the colour stays a run-time value and the loops are never
// turned back into memset.
class SpanPainter {
 public:
  SpanPainter();
  void operator()(Pixel* from, Pixel* to, Pixel colour) const { paint_(from, to, colour); }

 private:
  PaintFn paint_;
};
