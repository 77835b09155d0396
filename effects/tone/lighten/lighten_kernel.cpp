/*
 * Turns a signed percentage into a direction and a step of 0 to 256, then applies that step to the
 * frame row by row. In each row the vector passes take whole groups of pixels first, and the plain
 * loop goes on from the index they return. Both clamp to 0 .. 255 and keep alpha, so the place
 * where one hands over to the other does not show.
 */
#include "lighten_kernel.h"

#include <cstdlib>

#include "kernel_paths.h"
#include "lighten_lanes.h"
#include "row_loop.h"

namespace {

template <bool kBrighten>
Pixel Adjust(Pixel p, int32_t delta) {
  Pixel out = p & 0xff000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t c = static_cast<int32_t>((p >> shift) & 0xffu);
    // Clamped before the shift, since a sum such as 200 + 76 = 276 would spill into the next
    // channel.
    const int32_t v = kBrighten ? (c + delta >= 255 ? 255 : c + delta) : (c - delta <= 0 ? 0 : c - delta);
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

template <bool kBrighten>
void AdjustRow(Pixel* row, size_t first, size_t length, int32_t delta) {
  for (size_t i = first; i < length; ++i) row[i] = Adjust<kBrighten>(row[i], delta);
}

PathChain<LightenPasses> ActiveChain() {
#if VFX_X86_PATHS
  return ChainFor(ActiveKernelPath(), sse2::kLightenPasses, avx2::kLightenPasses);
#else
  return {};
#endif
}

}  // namespace

int32_t BrightnessFrame(int32_t level, Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                        ProgressIndicateFn progress) {
  // |level| * 255 in 64 bits: a curve edited far beyond the dialog's range
  // must not overflow; any delta above 255 saturates every channel anyway.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(level)) * 255 / 100;
  const int32_t delta = magnitude > 255 ? 256 : static_cast<int32_t>(magnitude);
  // A negative width gives empty rows instead of wrapping to a huge size_t.
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  // Level 0 takes the darkening path with a delta of 0, which changes nothing.
  const bool brighten = level > 0;
  const PathChain<LightenPasses> chain = ActiveChain();
  return RunFrameRowBands(height, width, testAbort, progress, [&](int32_t row) {
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    const size_t done = chain.Run(size_t{0}, [&](const LightenPasses& lanes, size_t at) {
      return (brighten ? lanes.brightenRow : lanes.darkenRow)(p, at, rowLength, delta);
    });
    if (brighten) {
      AdjustRow<true>(p, done, rowLength, delta);
    } else {
      AdjustRow<false>(p, done, rowLength, delta);
    }
  });
}
