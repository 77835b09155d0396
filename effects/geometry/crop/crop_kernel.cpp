/*
 * Turns two sets of edge percentages into pixel rectangles up front, then visits the rows and
 * zeroes what lies outside the rectangle chosen for each row. Kept pixels are never written, which
 * is what lets the crop work in place.
 */
#include "crop_kernel.h"

#include <algorithm>

#include "../edge_position.h"
#include "row_loop.h"

void FillPixels(Pixel* pixels, uint32_t value, int32_t count) {
  if (count > 0) std::fill(pixels, pixels + count, value);
}

namespace {

struct CropRect {
  int32_t xMin, xMax, yMin, yMax;
};

// Sorting comes before limiting, so either edge may be the larger. Limiting to 0..width keeps both
// column fills inside the row.
CropRect MakeCropRect(float left, float top, float right, float bottom, int32_t height, int32_t width) {
  const int32_t l = EdgePosition(left, width);
  const int32_t r = EdgePosition(right, width);
  const int32_t t = EdgePosition(top, height);
  const int32_t b = EdgePosition(bottom, height);
  return {LimitToFrame(std::min(l, r), width), LimitToFrame(std::max(l, r), width),
          LimitToFrame(std::min(t, b), height), LimitToFrame(std::max(t, b), height)};
}

}  // namespace

int32_t CropFrame(float left2, float left1, float top2, float top1, float right2, float right1,
                  float bottom2, float bottom1, int32_t fields, Pixel* image, int32_t height, int32_t width,
                  TestAbortFn /*testAbort*/, ProgressIndicateFn progress) {
  const CropRect first = MakeCropRect(left1, top1, right1, bottom1, height, width);
  const CropRect second = MakeCropRect(left2, top2, right2, bottom2, height, width);
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;

  // Cropping is quick: the host is not asked whether to stop.
  return RunFrameRowBands(height, width, nullptr, progress, [&](int32_t y) {
    const CropRect& rect = fields != 0 && y % 2 == 0 ? second : first;
    Pixel* row = image + static_cast<size_t>(y) * rowLength;
    // yMax is itself kept, so equal top and bottom positions inside the frame leave one row; equal
    // left and right positions leave nothing.
    if (y < rect.yMin || y > rect.yMax) {
      FillPixels(row, 0, width);
    } else {
      FillPixels(row, 0, rect.xMin);
      FillPixels(row + rect.xMax, 0, width - rect.xMax);
    }
  });
}
