#include "quicksoft_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "bounded.h"

namespace {

constexpr int32_t kInnerWeight = 255;

// Alpha and each colour times alpha, of one tap or summed over taps.
struct Premultiplied {
  int64_t alpha = 0, red = 0, green = 0, blue = 0;

  static Premultiplied Of(Pixel p) {
    const int64_t a = AlphaOf(p);
    return {a, a * RedOf(p), a * GreenOf(p), a * BlueOf(p)};
  }
  Premultiplied& operator+=(const Premultiplied& t) {
    alpha += t.alpha;
    red += t.red;
    green += t.green;
    blue += t.blue;
    return *this;
  }
  Premultiplied& operator-=(const Premultiplied& t) {
    alpha -= t.alpha;
    red -= t.red;
    green -= t.green;
    blue -= t.blue;
    return *this;
  }
};

// Mean rounded half up: both operands are non-negative.
inline uint32_t RoundedMean(int64_t sum, int64_t divisor) {
  return static_cast<uint32_t>((sum + divisor / 2) / divisor);
}

// Runs the window along `Lanes` neighbouring lines at once: lane j's samples
// are in[j + i * stride], i = 0 .. n - 1, and its outputs go to the same
// places in `out`. Output k weighs the positions k - R + 2 .. k + R - 1 (the
// inner run) with 255 and the two edge positions k - R + 1 and k + R with e;
// positions outside the line are dropped. All lanes share the positions,
// hence the weight sum. The sums are exact integers, so keeping the inner run
// unweighted and weighting at each output gives the same sums as weighting
// every tap. (A line fits in memory, so 2n + 1 fits ptrdiff_t.)
template <int Lanes>
void FilterLines(const Pixel* in, Pixel* out, ptrdiff_t n, ptrdiff_t stride, int64_t reach, int32_t edgeWeight) {
  // From n + 1 on, every window covers the whole line with no edge tap inside.
  const ptrdiff_t r = static_cast<ptrdiff_t>(std::min<int64_t>(reach, static_cast<int64_t>(n) + 1));
  const int64_t e = edgeWeight;

  // Inner run of the output before the first: positions 0 .. R - 2.
  Premultiplied inner[Lanes];
  int64_t innerCount = 0;
  for (ptrdiff_t i = 0; i < std::min(n, r - 1); ++i, ++innerCount)
    for (int j = 0; j < Lanes; ++j) inner[j] += Premultiplied::Of(in[i * stride + j]);

  // Position k + R - 1 joins the inner run at output k; it was the trailing
  // edge of output k - 1, and the leading edge of output k is the position
  // that leaves the run. Each sample is thus read twice per line, not four times.
  Premultiplied entering[Lanes];
  if (r - 1 < n)
    for (int j = 0; j < Lanes; ++j) entering[j] = Premultiplied::Of(in[(r - 1) * stride + j]);

  for (ptrdiff_t k = 0; k < n; ++k) {
    const ptrdiff_t leaving = k - r + 1, trailing = k + r;
    const bool enters = k + r - 1 < n, leaves = leaving >= 0, trails = trailing < n;
    innerCount += int64_t{enters} - int64_t{leaves};
    const int64_t weight = kInnerWeight * innerCount + e * (int64_t{leaves} + int64_t{trails});

    for (int j = 0; j < Lanes; ++j) {
      Premultiplied edges;
      if (enters) inner[j] += entering[j];
      if (leaves) {
        const Premultiplied lead = Premultiplied::Of(in[leaving * stride + j]);
        inner[j] -= lead;
        edges += lead;
      }
      entering[j] = trails ? Premultiplied::Of(in[trailing * stride + j]) : Premultiplied{};
      edges += entering[j];

      const int64_t alpha = kInnerWeight * inner[j].alpha + e * edges.alpha;
      if (alpha == 0) {
        out[k * stride + j] = 0;
        continue;
      }
      out[k * stride + j] = MakePixel(RoundedMean(alpha, weight),
                                      RoundedMean(kInnerWeight * inner[j].red + e * edges.red, alpha),
                                      RoundedMean(kInnerWeight * inner[j].green + e * edges.green, alpha),
                                      RoundedMean(kInnerWeight * inner[j].blue + e * edges.blue, alpha));
    }
  }
}

// Columns are filtered this many at a time, so that every row visit reads
// neighbouring Pixels.
constexpr int kColumnLanes = 8;

}  // namespace

BoxWindow BoxWindowFor(float blurFactor, int32_t height, int32_t width) {
  const float radius = static_cast<float>(FrameDiagonal(height, width) * static_cast<double>(blurFactor) *
                                          static_cast<double>(0.01f));
  const int64_t reachCap = static_cast<int64_t>(std::max(std::max(width, height), 0)) + 1;
  const double r = radius;
  // Past the longer side every window is a whole line, so a larger reach (an
  // infinite one too) changes nothing. A NaN radius also lands here; it is
  // not above 0.5, so the frame is copied.
  if (!(r <= static_cast<double>(reachCap))) return {radius, reachCap, 0};

  // A radius far below 0 (only ever copied) saturates instead of leaving the
  // int64 range; at -inf the fraction is NaN and weighs 0.
  BoxWindow window{radius, SaturatingTrunc<int64_t>(std::ceil(r)), SaturatingInt32((r - std::floor(r)) * 255.0 + 0.5)};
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

  // Two sides far below 0 render nothing; their sum only must not overflow.
  const int32_t steps = SaturatingInt32(int64_t{height} + width);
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
    if (columnLength == 0) return;  // no rows: nothing to filter, and the buffers may be null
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
