#include "disc_window.h"

#include <cmath>
#include <limits>
#include <new>

#include "bounded.h"
#include "disc_transform.h"
#include "kernel_paths.h"
#include "disc_lanes.h"


namespace {

// The largest colour-times-alpha value of one tap.
constexpr uint64_t kMaxWeightedTap = 255 * 255;
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

template <class T>
std::unique_ptr<T[]> TryAllocate(uint64_t count) {
  if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

}  // namespace

int32_t DiagonalPercentRadius(float percent, int32_t height, int32_t width) {
  return SaturatingInt32(FrameDiagonal(height, width) * static_cast<double>(percent) * static_cast<double>(0.01f));
}

int32_t DiscHalfWidth(int32_t radius, int32_t offset) {
  const int64_t squares = int64_t{radius} * radius - int64_t{offset} * offset;
  return static_cast<int32_t>(std::sqrt(ToDouble(static_cast<uint64_t>(squares))));
}

bool TurningPays(int32_t height, int32_t width, int32_t radius) {
  return height > width && width > 0 && 2 * int64_t{radius} + 1 > width;
}

std::unique_ptr<Pixel[]> TurnedCopy(const Pixel* source, int32_t height, int32_t width, int32_t radius) {
  if (!TurningPays(height, width, radius)) return nullptr;
  auto turned = TryAllocate<Pixel>(static_cast<uint64_t>(SizeProduct(height, width)));
  if (!turned) return nullptr;
  // Tiles of 64 x 64 keep both sides of the copy in the cache.
  constexpr size_t kTile = 64;
  const size_t rows = static_cast<size_t>(height), columns = static_cast<size_t>(width);
  for (size_t y0 = 0; y0 < rows; y0 += kTile)
    for (size_t x0 = 0; x0 < columns; x0 += kTile)
      for (size_t y = y0; y < std::min(rows, y0 + kTile); ++y)
        for (size_t x = x0; x < std::min(columns, x0 + kTile); ++x) turned[x * rows + y] = source[y * columns + x];
  return turned;
}

DiscWindow::DiscWindow(const Pixel* source, int32_t height, int32_t width, int32_t radius, Method method,
                       disc_transform::SharedSpectra* shared, const Pixel* turned)
    : source_(source), height_(height), width_(width), radius_(radius), baselineOnly_(method == Method::Baseline) {
  if (method == Method::Direct || height <= 0 || width <= 0 || radius <= 0) return;
  if (turned != nullptr) {
    auto means = TryAllocate<Pixel>(static_cast<uint64_t>(SizeProduct(height, width)));
    if (means) {
      DiscWindow onSide(turned, width, height, radius, method, shared);
      const size_t columns = static_cast<size_t>(width);
      Pixel* out = means.get();
      for (int32_t x = 0; x < width; ++x)
        onSide.ForEachMean(x, [out, columns, x](int32_t y, Pixel mean) {
          out[static_cast<size_t>(y) * columns + static_cast<size_t>(x)] = mean;
        });
      means_ = std::move(means);
      return;
    }
    shared = nullptr;  // its transforms are the turned frame's
  }
  if ((method == Method::Automatic || method == Method::Transform) && shared && shared->Takes(radius)) {
    auto means = TryAllocate<Pixel>(static_cast<uint64_t>(SizeProduct(height, width)));
    if (means && shared->WindowMeans(radius, means.get())) {
      means_ = std::move(means);
      return;
    }
  }
  if (method == Method::Transform || (method == Method::Automatic && disc_transform::Cheaper(height, width, radius))) {
    auto means = TryAllocate<Pixel>(static_cast<uint64_t>(SizeProduct(height, width)));
    if (means && disc_transform::WindowMeans(source, height, width, radius, ActiveKernelPath() == KernelPath::kAvx2,
                                             means.get())) {
      means_ = std::move(means);
      return;
    }
  }
  const uint64_t span = 2 * uint64_t{static_cast<uint32_t>(radius)} + 1;
  const uint64_t windowRows = std::min<uint64_t>(span, static_cast<uint64_t>(height));
  const uint64_t reach = std::min<uint64_t>(span, static_cast<uint64_t>(width));
  // One window row's sum must stay below 2^32, and so must the tap count.
  // The whole window stays in 32 bits only while its colour sums plus half
  // its alpha sum (the rounding of the means) do: 255 * 255 + 128 a tap.
  if (reach * kMaxWeightedTap > kMax32 || windowRows * reach > kMax32) return;
  if (windowRows * reach * (kMaxWeightedTap + 128) > kMax32)
    rowsPerFlush_ = static_cast<int32_t>(kMax32 / (reach * kMaxWeightedTap));

  const uint64_t rows = std::min<uint64_t>(span + kBlockRows - 1, static_cast<uint64_t>(height));
  const uint64_t columns = static_cast<uint64_t>(width);
  auto rowSums = TryAllocate<uint32_t>(rows * (columns + 1) * 4);
  auto halfWidths = TryAllocate<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(radius), rows) + 1);
  auto taps = TryAllocate<uint32_t>(kBlockRows * columns);
  auto rowTaps = TryAllocate<uint32_t>(columns);
  auto sums32 = TryAllocate<uint32_t>(kBlockRows * columns * 4);
  std::unique_ptr<uint64_t[]> sums64;
  if (rowsPerFlush_ > 0) sums64 = TryAllocate<uint64_t>(kBlockRows * columns * 4);
  if (!rowSums || !halfWidths || !taps || !rowTaps || !sums32 || (rowsPerFlush_ > 0 && !sums64)) {
    rowsPerFlush_ = 0;
    return;
  }
  // Offsets beyond the frame's rows are never asked for.
  const int32_t maxOffset = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(radius), rows));
  for (int32_t d = 0; d <= maxOffset; ++d) halfWidths[d] = DiscHalfWidth(radius, d);
  ringRows_ = static_cast<int32_t>(rows);
  rowSums_ = std::move(rowSums);
  halfWidths_ = std::move(halfWidths);
  taps_ = std::move(taps);
  rowTaps_ = std::move(rowTaps);
  sums32_ = std::move(sums32);
  sums64_ = std::move(sums64);
  // Without it the means are made pixel by pixel, as the baseline makes them.
  if (rowsPerFlush_ == 0 && !baselineOnly_) rowMeans_ = TryAllocate<Pixel>(columns);
}

void AddDiscRowTaps(uint32_t* taps, int32_t width, int32_t half, bool add) {
  const int64_t h = half;
  for (int32_t x = 0; x < width; ++x) {
    const auto length = static_cast<uint32_t>(std::min<int64_t>(x + h, width - 1) - std::max<int64_t>(x - h, 0) + 1);
    taps[x] = add ? taps[x] + length : taps[x] - length;
  }
}

void StepRowTaps(uint32_t* taps, const int32_t* halfWidths, int32_t reach, int32_t height, int32_t width, int32_t from,
                 int32_t to) {
  if (from >= 0 && from + 1 == to) {
    if (to <= reach) AddDiscRowTaps(taps, width, halfWidths[to], true);
    if (height - to <= reach) AddDiscRowTaps(taps, width, halfWidths[height - to], false);
    return;
  }
  // From nothing: a disc row of half-width h gives column x min(x + h, W - 1)
  // - max(x - h, 0) + 1 = 2h + 1 - F_h(x) - F_h(W - 1 - x) taps, F_h(t) being
  // max(0, h - t). The sum over the rows of F_h(t), for every t in turn, takes
  // one walk up the half-widths, which fall as the offset grows: a cost of
  // width + reach instead of width x reach. Sums modulo 2^64 keep the low 32
  // bits the row by row additions give.
  const int32_t above = std::min(reach, to), below = std::min(reach, height - 1 - to);
  const int32_t both = std::min(above, below);
  int32_t d = std::max(above, below);  // the rows at offset d, or -d, or both
  const auto rowsAt = [&](int32_t offset) -> uint64_t { return offset == 0 || offset > both ? 1 : 2; };
  const auto halfAt = [&](int32_t offset) { return static_cast<uint64_t>(static_cast<uint32_t>(halfWidths[offset])); };
  uint64_t whole = 0, count = 0, halves = 0;  // over the rows with h > t: their number and sum of h
  for (int32_t offset = 0; offset <= d; ++offset) {
    const uint64_t n = rowsAt(offset), h = halfAt(offset);
    whole += n * (2 * h + 1), count += n, halves += n * h;
  }
  std::fill_n(taps, width, static_cast<uint32_t>(whole));
  for (int32_t t = 0; t < width; ++t) {
    for (; d >= 0 && halfAt(d) <= static_cast<uint64_t>(t); --d) count -= rowsAt(d), halves -= rowsAt(d) * halfAt(d);
    const auto clipped = static_cast<uint32_t>(halves - static_cast<uint64_t>(t) * count);
    taps[t] -= clipped;
    taps[width - 1 - t] -= clipped;
  }
}

// Running sums of row `row`: entry i holds the sums over columns 0 .. i - 1
// of alpha and of each colour times alpha, modulo 2^32 (a difference of two
// entries is a window row's sum, which stays below 2^32).
void DiscWindow::ComputeRowSums(int32_t row) {
  uint32_t* out = rowSums_.get() + static_cast<size_t>(row % ringRows_) * (static_cast<size_t>(width_) + 1) * 4;
  const Pixel* in = source_ + static_cast<size_t>(row) * static_cast<size_t>(width_);
  // Every band's window starts by summing the rows in reach: in lanes that
  // costs a fraction of the loop below.
  if (!baselineOnly_ && ActiveKernelPath() != KernelPath::kPlain) {
    sse2::kDiscPasses.rowSums(in, static_cast<size_t>(width_), out);
    return;
  }
  uint32_t a = 0, r = 0, g = 0, b = 0;
  out[0] = out[1] = out[2] = out[3] = 0;
  for (int32_t i = 0; i < width_; ++i) {
    const Pixel p = in[i];
    const uint32_t alpha = AlphaOf(p);
    a += alpha;
    r += RedOf(p) * alpha;
    g += GreenOf(p) * alpha;
    b += BlueOf(p) * alpha;
    uint32_t* entry = out + (static_cast<size_t>(i) + 1) * 4;
    entry[0] = a, entry[1] = r, entry[2] = g, entry[3] = b;
  }
}

namespace {

// One source row into `count` consecutive output rows' sums: the active
// path's pass, or the baseline's (the SSE2 text).
AddWindowRowsFn AddWindowRowsFor(bool baselineOnly) {
  if (!baselineOnly && ActiveKernelPath() == KernelPath::kAvx2) return avx2::kDiscPasses.addWindowRows;
  return sse2::kDiscPasses.addWindowRows;
}

}  // namespace

void DiscWindow::SumBlock(int32_t y) {
  blockStart_ = y;
  blockEnd_ = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + kBlockRows, height_));
  const int32_t first = static_cast<int32_t>(std::max<int64_t>(0, int64_t{y} - radius_));
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{blockEnd_} + radius_, height_));
  // The ring holds rows max(firstKept_, nextRow_ - ringRows_) .. nextRow_ - 1.
  if (first < std::max(firstKept_, nextRow_ - ringRows_) || first > nextRow_) firstKept_ = nextRow_ = first;
  for (; nextRow_ < end; ++nextRow_) ComputeRowSums(nextRow_);

  const size_t width = static_cast<size_t>(width_);
  const size_t blockRows = static_cast<size_t>(blockEnd_ - blockStart_);
  for (size_t b = 0; b < blockRows; ++b) {
    const int32_t row = blockStart_ + static_cast<int32_t>(b);
    StepRowTaps(rowTaps_.get(), halfWidths_.get(), std::min(radius_, height_ - 1), height_, width_, tapsRow_, row);
    tapsRow_ = row;
    std::copy_n(rowTaps_.get(), width, taps_.get() + b * width);
  }
  std::fill_n(sums32_.get(), blockRows * width * 4, 0u);
  if (rowsPerFlush_ > 0) std::fill_n(sums64_.get(), blockRows * width * 4, uint64_t{0});
  const AddWindowRowsFn addWindowRows = AddWindowRowsFor(baselineOnly_);
  int32_t rowsSinceFlush[kBlockRows] = {};
  auto flush = [&](size_t b) {
    uint64_t* wide = sums64_.get() + b * width * 4;
    uint32_t* narrow = sums32_.get() + b * width * 4;
    for (size_t i = 0; i < width * 4; ++i) wide[i] += narrow[i], narrow[i] = 0;
    rowsSinceFlush[b] = 0;
  };
  // Without the 64-bit stage the block's sums are made a strip of columns at
  // a time, so that the strip's sums stay in the first-level cache while
  // every window row passes over them.
  const size_t strip = rowsPerFlush_ > 0 ? width : kStripColumns;
  for (size_t begin = 0; begin < width; begin += strip) {
    const size_t stripEnd = std::min(width, begin + strip);
    for (int32_t row = first; row < end; ++row) {
      const uint32_t* rowSum = rowSums_.get() + static_cast<size_t>(row % ringRows_) * (width + 1) * 4;
      // Output rows of the block within reach of this row.
      const int32_t from =
          std::max<int32_t>(blockStart_, static_cast<int32_t>(std::max<int64_t>(0, int64_t{row} - radius_)));
      const int32_t to = static_cast<int32_t>(std::min<int64_t>(blockEnd_, int64_t{row} + radius_ + 1));
      size_t halves[kBlockRows];
      for (int32_t out = from; out < to; ++out)
        halves[out - from] = static_cast<size_t>(halfWidths_[row >= out ? row - out : out - row]);
      uint32_t* sums = sums32_.get() + static_cast<size_t>(from - blockStart_) * width * 4;
      if (rowsPerFlush_ == 0) {
        addWindowRows(rowSum, width, halves, static_cast<size_t>(to - from), begin, stripEnd, sums);
        continue;
      }
      for (int32_t out = from; out < to; ++out, sums += width * 4) {
        const size_t b = static_cast<size_t>(out - blockStart_);
        addWindowRows(rowSum, width, halves + (out - from), 1, begin, stripEnd, sums);
        if (++rowsSinceFlush[b] == rowsPerFlush_) flush(b);
      }
    }
  }
  if (rowsPerFlush_ > 0)
    for (size_t b = 0; b < blockRows; ++b) flush(b);
}

namespace {

void WindowMeans32Plain(const uint32_t* taps, const uint32_t* sums, size_t count, Pixel* out) {
  uint32_t lastTaps = 0;
  double perTap = 0.0;
  for (size_t x = 0; x < count; ++x, sums += 4) {
    if (taps[x] != lastTaps) lastTaps = taps[x], perTap = 1.0 / ToDouble(taps[x]);
    out[x] = WindowMean<uint32_t>(taps[x], perTap, sums[0], sums[1], sums[2], sums[3]);
  }
}


}  // namespace

WindowMeans32Fn ChooseWindowMeans32() {
  switch (ActiveKernelPath()) {
#if VFX_X86_PATHS
    case KernelPath::kAvx2: return avx2::kDiscPasses.windowMeans32;
    case KernelPath::kSse2: return sse2::kDiscPasses.windowMeans32;
#endif
    default: return WindowMeans32Plain;
  }
}
