/*
 * Blurs a frame by sliding a disc-shaped window down its rows and writing each mean it yields. The
 * window also gets a turned copy of the source, which is made only once the radius is known to be
 * nonzero.
 */
#include "discsoft_kernel.h"

#include <algorithm>

#include "disc_window.h"
#include "row_loop.h"

int32_t CircleBlurFrame(float blurFactor, const Pixel* source, Pixel* destination, int32_t height, int32_t width,
                        TestAbortFn testAbort, ProgressIndicateFn progress) {
  const int32_t radius = DiagonalPercentRadius(blurFactor, height, width);
  if (radius == 0) {
    std::copy_n(source, PixelCount(height, width), destination);
    return 1;
  }
  const std::unique_ptr<Pixel[]> turned = TurnedCopy(source, height, width, radius);
  DiscWindow window(source, height, width, radius, DiscWindow::Method::Automatic, nullptr, turned.get());
  const RowRange rows{0, height};
  const int64_t done = RunWindowRows(window, rows, RowNumbering{0, height}, width, testAbort, progress,
                                     [&](DiscWindow& w, int32_t y) {
    // Clamping keeps a negative width from wrapping to a huge row offset.
    Pixel* row = destination + static_cast<size_t>(y) * static_cast<size_t>(std::max(width, 0));
    w.ForEachMean(y, [row](int32_t x, Pixel mean) { row[x] = mean; });
  });
  // Fewer rows done than height means an abort stopped the loop.
  return done < height ? 0 : 1;
}
