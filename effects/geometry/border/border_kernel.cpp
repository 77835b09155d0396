#include "border_kernel.h"

#include <algorithm>

#include "paint_span.h"
#include "row_loop.h"

namespace {

// A band thickness in rows or columns: size * percent * 0.005f, rounded to
// single precision.
float BandThickness(int32_t size, float percent) {
  return static_cast<float>(static_cast<double>(size) * static_cast<double>(percent) *
                            static_cast<double>(0.005f));
}

// Which rows (or columns) of `size` fall into a band: index < thickness from
// the start, index >= size - thickness from the end.
struct Bands {
  int32_t startEnd;  // indices below this belong to the first band
  int32_t endStart;  // indices from this on belong to the last band

  Bands(int32_t size, float thickness) {
    const double fromEnd = static_cast<double>(size) - static_cast<double>(thickness);
    startEnd = 0;
    while (startEnd < size && static_cast<double>(startEnd) < static_cast<double>(thickness)) ++startEnd;
    endStart = std::max(size, 0);
    while (endStart > startEnd && static_cast<double>(endStart - 1) >= fromEnd) --endStart;
  }
  bool Contains(int32_t index) const { return index < startEnd || index >= endStart; }
};

void PaintRow(Pixel* row, Pixel colour, const Bands& columns, int32_t width, bool wholeRow,
              const SpanPainter& paintSpan) {
  if (wholeRow) {
    paintSpan(row, row + width, colour);
    return;
  }
  paintSpan(row, row + columns.startEnd, colour);
  paintSpan(row + columns.endStart, row + width, colour);
}

}  // namespace

int32_t BorderFrame(int32_t red, int32_t green, int32_t blue, int32_t alpha, float horizontalWidth,
                    float verticalWidth, Pixel* image, int32_t height, int32_t width, TestAbortFn testAbort,
                    ProgressIndicateFn progress, int32_t fields) {
  const Pixel colour = MakePixel(static_cast<uint32_t>(alpha) & 0xffu, static_cast<uint32_t>(red) & 0xffu,
                                 static_cast<uint32_t>(green) & 0xffu, static_cast<uint32_t>(blue) & 0xffu);
  const Bands rows(height, BandThickness(height, horizontalWidth));
  const Bands columns(width, BandThickness(width, verticalWidth));
  const int32_t columnCount = std::max(width, 0);
  const size_t rowLength = static_cast<size_t>(columnCount);
  const SpanPainter paintSpan;

  // Paints row `index` when the row or some columns lie in a band.
  const auto paint = [&](int32_t index) {
    Pixel* row = image + static_cast<size_t>(index) * rowLength;
    PaintRow(row, colour, columns, columnCount, rows.Contains(index), paintSpan);
  };

  const auto aborted = [&](RowRange range, RowNumbering numbers, auto&& work) {
    return RunRowBands(range, numbers, testAbort, progress, columnCount, work) < range.count();
  };
  // The row the counter stands at once every row is done.
  int64_t end = 0;
  if (fields == 0) {
    if (aborted(RowRange{0, height}, RowNumbering{0, height}, paint)) return 0;
    end = std::max(height, 0);
  } else {
    const RowRange evenRows{0, height, 2};
    if (aborted(evenRows, RowNumbering{0, height}, paint)) return 0;
    // The odd rows: the counter steps as in the first pass, and each row
    // below it is tested with its own index, so both fields get the bands of
    // a frame-mode render.
    if (aborted(evenRows, RowNumbering{height / 2, height}, [&](int32_t y) {
          if (y + 1 < height) paint(y + 1);
        }))
      return 0;
    end = 2 * evenRows.count();
  }
  ReportProgress(progress, static_cast<int32_t>(end), height);
  return 1;
}
