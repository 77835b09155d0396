#include "lighten_kernel.h"

#include <cstdlib>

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

}  // namespace

int32_t BrightnessFrame(int32_t level, Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                        ProgressIndicateFn progress) {
  // |level| * 255 in 64 bits: a curve edited far beyond the dialog's range
  // must not overflow; any delta above 255 saturates every channel anyway.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(level)) * 255 / 100;
  const int32_t delta = magnitude > 255 ? 256 : static_cast<int32_t>(magnitude);
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  for (int32_t row = 0; row < height; ++row) {
    ReportProgress(progress, row, height);
    if (AbortRequested(testAbort)) return 0;
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    if (level > 0) {
      AdjustRow<true>(p, rowLength, delta);
    } else {
      AdjustRow<false>(p, rowLength, delta);
    }
  }
  ReportProgress(progress, height > 0 ? height : 0, height);
  return 1;
}
