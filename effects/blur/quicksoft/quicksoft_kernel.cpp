#include "quicksoft_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr int32_t kInnerWeight = 255;

// A tap's contribution before weighting: its alpha and each colour times alpha.
struct Premultiplied {
  int64_t alpha, red, green, blue;
};

inline Premultiplied Premultiply(Pixel p) {
  const int64_t a = AlphaOf(p);
  return {a, a * RedOf(p), a * GreenOf(p), a * BlueOf(p)};
}

// Unweighted sums over the run of inner taps. Every inner tap weighs the same,
// so the weighted sums are these times 255, exactly.
struct RunSums {
  int64_t count = 0, alpha = 0, red = 0, green = 0, blue = 0;

  void Add(Pixel p) {
    const Premultiplied t = Premultiply(p);
    ++count;
    alpha += t.alpha;
    red += t.red;
    green += t.green;
    blue += t.blue;
  }
  void Remove(Pixel p) {
    const Premultiplied t = Premultiply(p);
    --count;
    alpha -= t.alpha;
    red -= t.red;
    green -= t.green;
    blue -= t.blue;
  }
};

// Mean rounded half up: both operands are non-negative.
inline uint32_t RoundedMean(int64_t sum, int64_t divisor) {
  return static_cast<uint32_t>((sum + divisor / 2) / divisor);
}

// Runs the window along a line of n samples `stride` apart. Output k weighs
// the positions k - R + 2 .. k + R - 1 with 255 and the two positions
// k - R + 1 and k + R with e; positions outside the line are dropped.
// (A line fits in memory, so 2n + 1 fits ptrdiff_t.)
void FilterLine(const Pixel* in, Pixel* out, ptrdiff_t n, ptrdiff_t stride, int64_t reach,
                int32_t edgeWeight) {
  // From n + 1 on, every window covers the whole line with no edge tap inside.
  const ptrdiff_t r = static_cast<ptrdiff_t>(std::min<int64_t>(reach, static_cast<int64_t>(n) + 1));
  const int64_t e = edgeWeight;

  // Inner run of the output before the first: positions 0 .. R - 2.
  RunSums inner;
  for (ptrdiff_t i = 0; i < std::min(n, r - 1); ++i) inner.Add(in[i * stride]);

  for (ptrdiff_t k = 0; k < n; ++k) {
    const ptrdiff_t entering = k + r - 1;
    const ptrdiff_t leaving = k - r + 1;
    if (entering < n) inner.Add(in[entering * stride]);
    if (leaving >= 0) inner.Remove(in[leaving * stride]);

    int64_t weight = kInnerWeight * inner.count;
    int64_t alpha = kInnerWeight * inner.alpha;
    int64_t red = kInnerWeight * inner.red;
    int64_t green = kInnerWeight * inner.green;
    int64_t blue = kInnerWeight * inner.blue;
    for (const ptrdiff_t edge : {leaving, k + r}) {
      if (edge < 0 || edge >= n) continue;
      const Premultiplied t = Premultiply(in[edge * stride]);
      weight += e;
      alpha += e * t.alpha;
      red += e * t.red;
      green += e * t.green;
      blue += e * t.blue;
    }

    out[k * stride] = alpha == 0 ? Pixel{0}
                                 : MakePixel(RoundedMean(alpha, weight), RoundedMean(red, alpha),
                                             RoundedMean(green, alpha), RoundedMean(blue, alpha));
  }
}

}  // namespace

BoxWindow BoxWindowFor(float blurFactor, int32_t height, int32_t width) {
  const int64_t sumOfSquares = static_cast<int64_t>(width) * width + static_cast<int64_t>(height) * height;
  const float radius = static_cast<float>(std::sqrt(static_cast<double>(sumOfSquares)) *
                                          static_cast<double>(blurFactor) * static_cast<double>(0.01f));
  const int64_t reachCap = static_cast<int64_t>(std::max(std::max(width, height), 0)) + 1;
  const double r = radius;
  if (!(r <= static_cast<double>(reachCap))) return {radius, reachCap, 0};

  BoxWindow window{radius, static_cast<int64_t>(std::ceil(r)),
                   static_cast<int32_t>((r - std::floor(r)) * 255.0 + 0.5)};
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
    FilterLine(source + y * rowLength, destination + y * rowLength, rowLength, 1, window.reach,
               window.edgeWeight);
  }
  const ptrdiff_t columnLength = height > 0 ? height : 0;
  for (int32_t x = 0; x < width; ++x) {
    ReportProgress(progress, height + x, steps);
    if (AbortRequested(testAbort)) return 0;
    FilterLine(destination + x, source + x, columnLength, rowLength, window.reach, window.edgeWeight);
  }
  std::copy_n(source, pixels, destination);
  return 1;
}
