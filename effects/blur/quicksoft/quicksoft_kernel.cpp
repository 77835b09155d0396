#include "quicksoft_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr int32_t kInnerWeight = 255;

// A tap's contribution before weighting: its alpha and each colour times alpha.
struct Premultiplied {
  int64_t alpha, red, green, blue;

  explicit Premultiplied(Pixel p)
      : alpha(AlphaOf(p)), red(alpha * RedOf(p)), green(alpha * GreenOf(p)), blue(alpha * BlueOf(p)) {}
};

// Unweighted sums over a run of taps. Every inner tap weighs the same, so the
// weighted sums are these times 255, exactly.
struct RunSums {
  int64_t alpha = 0, red = 0, green = 0, blue = 0;

  void Add(Pixel p) {
    const Premultiplied t(p);
    alpha += t.alpha;
    red += t.red;
    green += t.green;
    blue += t.blue;
  }
  void Remove(Pixel p) {
    const Premultiplied t(p);
    alpha -= t.alpha;
    red -= t.red;
    green -= t.green;
    blue -= t.blue;
  }
  void AddWeighted(Pixel p, int64_t weight) {
    const Premultiplied t(p);
    alpha += weight * t.alpha;
    red += weight * t.red;
    green += weight * t.green;
    blue += weight * t.blue;
  }
};

// Mean rounded half up: both operands are non-negative.
inline uint32_t RoundedMean(int64_t sum, int64_t divisor) {
  return static_cast<uint32_t>((sum + divisor / 2) / divisor);
}

// Runs the window along `Lanes` neighbouring lines at once: lane j's samples
// are in[j + i * stride], i = 0 .. n - 1, and its outputs go to the same
// places in `out`. Output k weighs the positions k - R + 2 .. k + R - 1 with
// 255 and the two positions k - R + 1 and k + R with e; positions outside the
// line are dropped. All lanes share the positions, hence the weight sum.
// (A line fits in memory, so 2n + 1 fits ptrdiff_t.)
template <int Lanes>
void FilterLines(const Pixel* in, Pixel* out, ptrdiff_t n, ptrdiff_t stride, int64_t reach, int32_t edgeWeight) {
  // From n + 1 on, every window covers the whole line with no edge tap inside.
  const ptrdiff_t r = static_cast<ptrdiff_t>(std::min<int64_t>(reach, static_cast<int64_t>(n) + 1));
  const int64_t e = edgeWeight;

  // Inner run of the output before the first: positions 0 .. R - 2.
  RunSums inner[Lanes];
  int64_t innerCount = 0;
  for (ptrdiff_t i = 0; i < std::min(n, r - 1); ++i, ++innerCount)
    for (int j = 0; j < Lanes; ++j) inner[j].Add(in[i * stride + j]);

  for (ptrdiff_t k = 0; k < n; ++k) {
    const ptrdiff_t entering = k + r - 1, leaving = k - r + 1, trailing = k + r;
    if (entering < n) {
      ++innerCount;
      for (int j = 0; j < Lanes; ++j) inner[j].Add(in[entering * stride + j]);
    }
    if (leaving >= 0) {
      --innerCount;
      for (int j = 0; j < Lanes; ++j) inner[j].Remove(in[leaving * stride + j]);
    }
    const bool leadingEdge = leaving >= 0, trailingEdge = trailing < n;
    const int64_t weight = kInnerWeight * innerCount + e * (int64_t{leadingEdge} + int64_t{trailingEdge});

    for (int j = 0; j < Lanes; ++j) {
      RunSums sums;
      sums.alpha = kInnerWeight * inner[j].alpha;
      sums.red = kInnerWeight * inner[j].red;
      sums.green = kInnerWeight * inner[j].green;
      sums.blue = kInnerWeight * inner[j].blue;
      if (leadingEdge) sums.AddWeighted(in[leaving * stride + j], e);
      if (trailingEdge) sums.AddWeighted(in[trailing * stride + j], e);
      out[k * stride + j] = sums.alpha == 0
                                ? Pixel{0}
                                : MakePixel(RoundedMean(sums.alpha, weight), RoundedMean(sums.red, sums.alpha),
                                            RoundedMean(sums.green, sums.alpha), RoundedMean(sums.blue, sums.alpha));
    }
  }
}

// Columns are filtered this many at a time, so that every row visit reads
// neighbouring Pixels.
constexpr int kColumnLanes = 8;

}  // namespace

BoxWindow BoxWindowFor(float blurFactor, int32_t height, int32_t width) {
  const int64_t sumOfSquares = static_cast<int64_t>(width) * width + static_cast<int64_t>(height) * height;
  const float radius = static_cast<float>(std::sqrt(static_cast<double>(sumOfSquares)) *
                                          static_cast<double>(blurFactor) * static_cast<double>(0.01f));
  const int64_t reachCap = static_cast<int64_t>(std::max(std::max(width, height), 0)) + 1;
  const double r = radius;
  if (!(r <= static_cast<double>(reachCap))) return {radius, reachCap, 0};

  BoxWindow window{radius, static_cast<int64_t>(std::ceil(r)), static_cast<int32_t>((r - std::floor(r)) * 255.0 + 0.5)};
  // At exactly r = 1 both taps would weigh 0 and every output would be empty;
  // radii on either side converge to the sample and its successor at equal
  // weight, so r = 1 takes that window.
  if (window.reach == 1 && window.edgeWeight == 0) window.edgeWeight = kInnerWeight;
  return window;
}

int32_t BoxBlurFrame(float blurFactor, Pixel* source, Pixel* destination, int32_t height, int32_t width,
                     TestAbortFn testAbort, ProgressIndicateFn progress) {
  const size_t pixels = PixelCount(height, width);
  const BoxWindow window = BoxWindowFor(blurFactor, height, width);
  if (!(window.radius > 0.5f)) {
    std::copy_n(source, pixels, destination);
    return 1;
  }

  const int32_t steps = height + width;
  const ptrdiff_t rowLength = width > 0 ? width : 0;
  for (int32_t y = 0; y < height; ++y) {
    ReportProgress(progress, y, steps);
    if (AbortRequested(testAbort)) return 0;
    FilterLines<1>(source + y * rowLength, destination + y * rowLength, rowLength, 1, window.reach, window.edgeWeight);
  }

  // Columns go in groups of kColumnLanes: a group's columns get their progress
  // reports and abort tests in order, then the group is filtered. An abort
  // first finishes the columns before it, so the calls and the frame left
  // behind are those of filtering one column after another.
  const ptrdiff_t columnLength = height > 0 ? height : 0;
  const auto filterColumns = [&](int32_t first, int32_t end) {
    int32_t x = first;
    for (; end - x >= kColumnLanes; x += kColumnLanes)
      FilterLines<kColumnLanes>(destination + x, source + x, columnLength, rowLength, window.reach, window.edgeWeight);
    for (; x < end; ++x)
      FilterLines<1>(destination + x, source + x, columnLength, rowLength, window.reach, window.edgeWeight);
  };
  for (int32_t group = 0; group < width; group += kColumnLanes) {
    const int32_t groupEnd = std::min(width - group, kColumnLanes) + group;
    for (int32_t x = group; x < groupEnd; ++x) {
      ReportProgress(progress, height + x, steps);
      if (AbortRequested(testAbort)) {
        filterColumns(group, x);
        return 0;
      }
    }
    filterColumns(group, groupEnd);
  }
  std::copy_n(source, pixels, destination);
  return 1;
}
