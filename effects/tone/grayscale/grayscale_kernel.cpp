/*
 * Turns a frame grey in place, row by row: the vector passes of the active kernel path go first,
 * and Grey finishes the pixels they leave over.
 */
#include "grayscale_kernel.h"

#include <algorithm>

#include "grayscale_lanes.h"
#include "kernel_paths.h"
#include "row_loop.h"

namespace {

// 0x80102030 has 0x30 as its largest channel and becomes 0x80303030.
Pixel Grey(Pixel p) {
  const uint32_t m = std::max(RedOf(p), std::max(GreenOf(p), BlueOf(p)));
  return (p & 0xff000000u) | (m << 16) | (m << 8) | m;
}

PathChain<GrayscalePasses> ActiveChain() {
#if VFX_X86_PATHS
  return ChainFor(ActiveKernelPath(), sse2::kGrayscalePasses, avx2::kGrayscalePasses);
#else
  return {};
#endif
}

}  // namespace

int32_t GrayscaleFrame(Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                       ProgressIndicateFn progress) {
  // A negative width would turn into a huge size_t, so it counts as 0.
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  const PathChain<GrayscalePasses> chain = ActiveChain();
  return RunFrameRowBands(height, width, testAbort, progress, [&](int32_t row) {
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    const size_t done =
        chain.Run(size_t{0}, [&](const GrayscalePasses& lanes, size_t at) { return lanes.greyRow(p, at, rowLength); });
    std::transform(p + done, p + rowLength, p + done, Grey);
  });
}
