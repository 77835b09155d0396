#include "paint_span.h"

#include <algorithm>

SpanPainter::SpanPainter() {
#if VFX_X86_PATHS
  chain_ = ChainFor(ActiveKernelPath(), sse2::kPaintPasses, avx2::kPaintPasses);
#endif
}

void SpanPainter::operator()(Pixel* from, Pixel* to, Pixel colour) const {
  if (to - from <= 0) return;
  from = chain_.Run(from, [&](const PaintPasses& lanes, Pixel* at) { return lanes.paint(at, to, colour); });
  std::fill(from, to, colour);
}
