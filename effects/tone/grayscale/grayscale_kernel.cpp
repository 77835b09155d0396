#include "grayscale_kernel.h"

#include <algorithm>

#include "kernel_paths.h"
#include "row_loop.h"

#if VFX_X86_PATHS
#include <emmintrin.h>
#endif

namespace {

Pixel Grey(Pixel p) {
  const uint32_t m = std::max(RedOf(p), std::max(GreenOf(p), BlueOf(p)));
  return (p & 0xff000000u) | (m << 16) | (m << 8) | m;
}

void GreyRow(Pixel* row, size_t length) { std::transform(row, row + length, row, Grey); }

#if VFX_X86_PATHS
// The low byte of each lane takes the largest of blue, green (shifted down by
// 8) and red (by 16); the bytes above it are then dropped and the maximum
// copied into the three colour bytes.
void GreyRowSse2(Pixel* row, size_t length) {
  const __m128i low = _mm_set1_epi32(0xff);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(row + i);
    const __m128i v = _mm_loadu_si128(p);
    const __m128i most = _mm_max_epu8(v, _mm_max_epu8(_mm_srli_epi32(v, 8), _mm_srli_epi32(v, 16)));
    const __m128i m = _mm_and_si128(most, low);
    const __m128i grey = _mm_or_si128(m, _mm_or_si128(_mm_slli_epi32(m, 8), _mm_slli_epi32(m, 16)));
    _mm_storeu_si128(p, _mm_or_si128(grey, _mm_and_si128(v, alpha)));
  }
  GreyRow(row + i, length - i);
}
#endif

using RowFn = void (*)(Pixel*, size_t);

RowFn RowFor(KernelPath path) {
#if VFX_X86_PATHS
  if (path != KernelPath::kPlain) return GreyRowSse2;
#endif
  (void)path;
  return GreyRow;
}

}  // namespace

int32_t GrayscaleFrame(Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                       ProgressIndicateFn progress) {
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  const RowFn greyRow = RowFor(ActiveKernelPath());
  return RunFrameRows(height, testAbort, progress, [&](int32_t row) {
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    greyRow(p, rowLength);
  });
}
