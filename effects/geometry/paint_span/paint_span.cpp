/*
 * Chooses the fill loop once, at construction: the active path's widest vector pass, or std::fill
 * without one.
 */
#include "paint_span.h"

#include <algorithm>

namespace {

void PaintPlain(Pixel* from, Pixel* to, Pixel colour) { std::fill(from, to, colour); }

}  // namespace

SpanPainter::SpanPainter() : paint_(PaintPlain) {
#if VFX_X86_PATHS
  if (const PaintPasses* lanes = ChainFor(ActiveKernelPath(), sse2::kPaintPasses, avx2::kPaintPasses).widest())
    paint_ = lanes->paint;
#endif
}
