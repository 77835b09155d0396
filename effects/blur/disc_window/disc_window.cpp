#include "disc_window.h"

#include <cmath>
#include <limits>
#include <new>

#include "bounded.h"
#include "disc_transform.h"
#include "kernel_paths.h"

namespace {

// The largest colour-times-alpha value of one tap.
constexpr uint64_t kMaxWeightedTap = 255 * 255;
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

using AddWindowRowFn = void (*)(const uint32_t* rowSum, size_t width, size_t half, size_t begin, size_t end,
                                uint32_t* sums);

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

DiscWindow::DiscWindow(const Pixel* source, int32_t height, int32_t width, int32_t radius, Method method)
    : source_(source), height_(height), width_(width), radius_(radius), baselineOnly_(method == Method::Baseline) {
  if (method == Method::Direct || height <= 0 || width <= 0 || radius <= 0) return;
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
  if (reach * kMaxWeightedTap > kMax32 || windowRows * reach > kMax32) return;
  if (windowRows * reach * kMaxWeightedTap > kMax32)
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
  std::fill_n(taps, width, 0u);
  for (int32_t d = -std::min(reach, to); d <= std::min(reach, height - 1 - to); ++d)
    AddDiscRowTaps(taps, width, halfWidths[d < 0 ? -d : d], true);
}

// Running sums of row `row`: entry i holds the sums over columns 0 .. i - 1
// of alpha and of each colour times alpha, modulo 2^32 (a difference of two
// entries is a window row's sum, which stays below 2^32).
void DiscWindow::ComputeRowSums(int32_t row) {
  uint32_t* out = rowSums_.get() + static_cast<size_t>(row % ringRows_) * (static_cast<size_t>(width_) + 1) * 4;
  const Pixel* in = source_ + static_cast<size_t>(row) * static_cast<size_t>(width_);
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

// Adds one window row of half-width h to the sums of columns begin .. end - 1
// (sums points at column 0's): column x takes the row's pixels
// max(0, x - h) .. min(width, x + h + 1) - 1, the difference of two running
// sums. Integer work only, so every instruction set gives the same bits.
[[gnu::always_inline]] inline void AddWindowRowTo(const uint32_t* __restrict rowSum, size_t width, size_t half,
                                                  size_t begin, size_t end, uint32_t* __restrict sums) {
  // Windows end inside the row before column `inside` and start after
  // column 0 from column `half` on.
  const size_t inside = half < width ? width - half : 0;
  const size_t clippedLeft = std::min(half, inside);
  const uint32_t* ahead = rowSum + (half + 1) * 4;
  for (size_t i = begin * 4; i < std::min(clippedLeft, end) * 4; ++i) sums[i] += ahead[i];
  if (half < inside) {
    const uint32_t* behind = rowSum - half * 4;
    for (size_t i = std::max(half, begin) * 4; i < std::min(inside, end) * 4; ++i) sums[i] += ahead[i] - behind[i];
  }
  const uint32_t* total = rowSum + width * 4;
  for (size_t x = std::max(inside, begin); x < end; ++x) {
    const uint32_t* start = x >= half ? rowSum + (x - half) * 4 : rowSum;
    for (size_t c = 0; c < 4; ++c) sums[x * 4 + c] += total[c] - start[c];
  }
}

void AddWindowRowBaseline(const uint32_t* rowSum, size_t width, size_t half, size_t begin, size_t end,
                          uint32_t* sums) {
  AddWindowRowTo(rowSum, width, half, begin, end, sums);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same loops eight lanes wide on processors that have AVX2.
[[gnu::target("avx2")]] void AddWindowRowAvx2(const uint32_t* rowSum, size_t width, size_t half, size_t begin,
                                               size_t end, uint32_t* sums) {
  AddWindowRowTo(rowSum, width, half, begin, end, sums);
}

AddWindowRowFn ChooseAddWindowRow() {
  static const AddWindowRowFn best = [] {
    __builtin_cpu_init();  // the module's constructors may not have run it yet
    return __builtin_cpu_supports("avx2") ? AddWindowRowAvx2 : AddWindowRowBaseline;
  }();
  return best;
}
#else
AddWindowRowFn ChooseAddWindowRow() { return AddWindowRowBaseline; }
#endif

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
  const AddWindowRowFn addWindowRow = baselineOnly_ ? AddWindowRowBaseline : ChooseAddWindowRow();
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
      for (int32_t out = from; out < to; ++out) {
        const size_t b = static_cast<size_t>(out - blockStart_);
        addWindowRow(rowSum, width, static_cast<size_t>(halfWidths_[row >= out ? row - out : out - row]), begin,
                     stripEnd, sums32_.get() + b * width * 4);
        if (rowsPerFlush_ > 0 && ++rowsSinceFlush[b] == rowsPerFlush_) flush(b);
      }
    }
  }
  if (rowsPerFlush_ > 0)
    for (size_t b = 0; b < blockRows; ++b) flush(b);
}
