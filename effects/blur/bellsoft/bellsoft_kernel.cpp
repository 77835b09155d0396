#include "bellsoft_kernel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "disc_transform.h"
#include "disc_window.h"
#include "kernel_paths.h"
#include "row_loop.h"

int64_t DiscArea(int32_t k) {
  int64_t area = 2 * int64_t{k} + 1;
  for (int64_t i = 1; i <= k; ++i) area += 4 * int64_t{DiscHalfWidth(k, static_cast<int32_t>(i))} + 2;
  return area;
}

// The bell g(k) = A exp(-k^2 / S) + 0.00001 with A = a + 0.5 and
// S = n^2 / ln(2A) is 0.5 + 0.00001 at k = n and A + 0.00001 at k = 0. The
// number of layers reaching radius k is g(k) rounded half up; each radius at
// which it grows gets a disc counting the growth. The 0.00001 keeps the
// outermost disc clear of the rounding edge. exp and log may differ in the
// last bit between run-time libraries, but for every height and every radius
// up to 2300 each g(k) lies more than 5e-11 (relative) away from the
// threshold it is compared with, so both builds draw the same discs.
DiscList MakeDiscList(int32_t n, int32_t blurHeight) {
  const double peak = blurHeight + 0.5;
  const double spread = static_cast<double>(n) * static_cast<double>(n) / std::log(2.0 * peak);
  DiscList list{};
  double threshold = 0.5;
  for (int32_t k = n; k >= 0 && list.count <= kMaxBlurHeight; --k) {
    const double kk = static_cast<double>(k) * static_cast<double>(k);
    const double g = peak * std::exp(-kk / spread) + 0.00001;
    if (g < threshold) continue;
    threshold += 1.0;
    int32_t layers = 1;
    while (threshold <= g) threshold += 1.0, ++layers;
    list.entries[list.count++] = {k, layers, DiscArea(k)};
  }
  return list;
}

namespace {

// (old * earlier + mean * weight) / total truncated, for every old and mean
// channel value (at [old * 256 + mean]): a pass blends every channel with the
// same weights, so 65536 quotients made once replace four per pixel.
std::unique_ptr<uint8_t[]> BlendTable(uint64_t earlier, uint64_t weight) {
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[256 * 256]);
  if (!table) return table;
  const uint64_t total = earlier + weight;
  const double perTotal = 1.0 / ToDouble(total);
  for (uint64_t o = 0; o < 256; ++o)
    for (uint64_t m = 0; m < 256; ++m)
      table[o * 256 + m] = static_cast<uint8_t>(SmallQuotient<uint64_t>(o * earlier + m * weight, total, perTotal));
  return table;
}

// The same quotient per channel, where the table could not be had.
Pixel Blend(Pixel old, Pixel mean, uint64_t earlier, uint64_t weight, uint64_t total, double perTotal) {
  auto channel = [&](int shift) {
    const uint64_t o = (old >> shift) & 0xffu, m = (mean >> shift) & 0xffu;
    return SmallQuotient<uint64_t>(o * earlier + m * weight, total, perTotal) << shift;
  };
  return channel(24) | channel(16) | channel(8) | channel(0);
}

}  // namespace

int32_t DiscBlurPass(int32_t index, int32_t discCount, int64_t earlierWeight, int64_t area, int32_t radius,
                     int32_t layerCount, const Pixel* source, Pixel* destination, int32_t height, int32_t width,
                     TestAbortFn testAbort, ProgressIndicateFn progress, disc_transform::SharedSpectra* shared,
                     const Pixel* turned) {
  const uint64_t earlier = static_cast<uint64_t>(earlierWeight);
  const uint64_t weight = static_cast<uint64_t>(layerCount) * static_cast<uint64_t>(area);
  const uint64_t total = earlier + weight;
  const double perTotal = 1.0 / ToDouble(total);
  const int32_t progressTotal = static_cast<int32_t>(int64_t{discCount} * height);
  DiscWindow window(source, height, width, radius, DiscWindow::Method::Automatic, shared, turned);
  const std::unique_ptr<uint8_t[]> table = earlier == 0 ? nullptr : BlendTable(earlier, weight);
  const uint8_t* blend = table.get();
  // Pass `index` of discCount: its rows counted on from those of the passes before.
  const RowRange rows{0, height};
  const RowNumbering numbers{int64_t{index} * height, progressTotal};
  const int64_t done = RunWindowRows(window, rows, numbers, width, testAbort, progress, [&](DiscWindow& w, int32_t y) {
    Pixel* row = destination + static_cast<size_t>(y) * static_cast<size_t>(std::max(width, 0));
    if (earlier == 0) {
      w.ForEachMean(y, [row](int32_t x, Pixel mean) { row[x] = mean; });
    } else if (blend) {
      w.ForEachMean(y, [row, blend](int32_t x, Pixel mean) {
        const Pixel old = row[x];
        row[x] = Pixel{blend[(old >> 24) << 8 | mean >> 24]} << 24 |
                 Pixel{blend[(old >> 16 & 0xffu) << 8 | (mean >> 16 & 0xffu)]} << 16 |
                 Pixel{blend[(old >> 8 & 0xffu) << 8 | (mean >> 8 & 0xffu)]} << 8 |
                 Pixel{blend[(old & 0xffu) << 8 | (mean & 0xffu)]};
      });
    } else {
      w.ForEachMean(y, [=](int32_t x, Pixel mean) { row[x] = Blend(row[x], mean, earlier, weight, total, perTotal); });
    }
  });
  if (done < rows.count()) return 0;
  return 1;
}

int32_t GaussianBlurFrame(float blurWidth, int32_t blurHeight, const Pixel* source, Pixel* destination,
                          int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress) {
  // The disc list costs time in proportion to the radius, so the radius stops
  // at the one the dialog's largest Blur Width (100 %) gives on this frame:
  // every window then covers the whole frame. A frame without Pixels has
  // nothing to blur at all.
  const int32_t widest = PixelCount(height, width) > 0 ? DiagonalPercentRadius(100.0f, height, width) : 0;
  const int32_t n = std::min(DiagonalPercentRadius(blurWidth, height, width), widest);
  const int32_t layers = std::min(blurHeight, kMaxBlurHeight);
  // A negative radius or height would give no disc at all: blur nothing.
  if (n <= 0 || layers <= 0) {
    std::copy_n(source, PixelCount(height, width), destination);
    return 1;
  }
  const DiscList discs = MakeDiscList(n, layers);
  // Every pass blurs the same source, turned on its side where the largest
  // disc makes that pay: passes that take the transform share its forward
  // transforms, made by the first of them before its first row.
  const std::unique_ptr<Pixel[]> turned = TurnedCopy(source, height, width, n);
  int32_t radii[kMaxBlurHeight + 1];
  for (int32_t j = 0; j < discs.count; ++j) radii[j] = discs.entries[j].radius;
  disc_transform::SharedSpectra shared(turned ? turned.get() : source, turned ? width : height,
                                       turned ? height : width, radii, discs.count,
                                       ActiveKernelPath() == KernelPath::kAvx2);
  int64_t earlier = 0;
  for (int32_t j = 0; j < discs.count; ++j) {
    const DiscEntry& disc = discs.entries[j];
    if (!DiscBlurPass(j, discs.count, earlier, disc.area, disc.radius, disc.layerCount, source, destination, height,
                      width, testAbort, progress, &shared, turned.get()))
      return 0;
    earlier += disc.layerCount * disc.area;
  }
  return 1;
}
