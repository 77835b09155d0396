/*
 * Brightens or darkens a frame in place by one fixed step per colour channel. The signed level is
 * split once per frame into a direction, which selects a template instance, and a non-negative
 * step. RowFor then picks the row routine that the row loop calls for each row, and the vector
 * routine hands its leftover pixels to the scalar one, so both must clamp alike.
 */
#include "lighten_kernel.h"

#include <cstdlib>

#include "kernel_paths.h"
#include "row_loop.h"

#if VFX_X86_PATHS
#include <emmintrin.h>
#endif

namespace {

template <bool kBrighten>
Pixel Adjust(Pixel p, int32_t delta) {
  Pixel out = p & 0xff000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t c = static_cast<int32_t>((p >> shift) & 0xffu);
    const int32_t v = kBrighten ? (c + delta >= 255 ? 255 : c + delta) : (c - delta <= 0 ? 0 : c - delta);
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

template <bool kBrighten>
void AdjustRow(Pixel* row, size_t length, int32_t delta) {
  for (size_t i = 0; i < length; ++i) row[i] = Adjust<kBrighten>(row[i], delta);
}

#if VFX_X86_PATHS
// Saturating byte arithmetic does the clamp; a delta of 256 saturates as 255
// does, and the alpha byte of the step is 0.
template <bool kBrighten>
void AdjustRowSse2(Pixel* row, size_t length, int32_t delta) {
  // The cap keeps each byte of the step separate: 256 * 0x010101 is 0x01010100, which would leave
  // blue unchanged and alter alpha.
  const uint32_t d = static_cast<uint32_t>(delta > 255 ? 255 : delta);
  const __m128i step = _mm_set1_epi32(static_cast<int32_t>(d * 0x010101u));
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(row + i);
    const __m128i v = _mm_loadu_si128(p);
    _mm_storeu_si128(p, kBrighten ? _mm_adds_epu8(v, step) : _mm_subs_epu8(v, step));
  }
  // The last 0 to 3 pixels do not fill a vector.
  AdjustRow<kBrighten>(row + i, length - i, delta);
}
#endif

using RowFn = void (*)(Pixel*, size_t, int32_t);

template <bool kBrighten>
RowFn RowFor(KernelPath path) {
#if VFX_X86_PATHS
  if (path != KernelPath::kPlain) return AdjustRowSse2<kBrighten>;
#endif
  (void)path;
  return AdjustRow<kBrighten>;
}

}  // namespace

int32_t BrightnessFrame(int32_t level, Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                        ProgressIndicateFn progress) {
  // |level| * 255 in 64 bits: a curve edited far beyond the dialog's range
  // must not overflow; any delta above 255 saturates every channel anyway.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(level)) * 255 / 100;
  // Level 40 or -40 gives 102, and 101 gives 257, held at 256.
  const int32_t delta = magnitude > 255 ? 256 : static_cast<int32_t>(magnitude);
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  // Level 0 takes the darkening path with delta 0, which leaves pixels unchanged.
  const RowFn adjustRow = level > 0 ? RowFor<true>(ActiveKernelPath()) : RowFor<false>(ActiveKernelPath());
  return RunFrameRows(height, testAbort, progress, [&](int32_t row) {
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    adjustRow(p, rowLength, delta);
  });
}
