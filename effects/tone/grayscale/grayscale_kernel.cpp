#include "grayscale_kernel.h"

#include <algorithm>

namespace {

Pixel Grey(Pixel p) {
  const uint32_t m = std::max(RedOf(p), std::max(GreenOf(p), BlueOf(p)));
  return (p & 0xff000000u) | (m << 16) | (m << 8) | m;
}

}  // namespace

int32_t GrayscaleFrame(Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                       ProgressIndicateFn progress) {
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  for (int32_t row = 0; row < height; ++row) {
    ReportProgress(progress, row, height);
    if (AbortRequested(testAbort)) return 0;
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    std::transform(p, p + rowLength, p, Grey);
  }
  ReportProgress(progress, height > 0 ? height : 0, height);
  return 1;
}
