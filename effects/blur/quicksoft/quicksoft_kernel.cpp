#include "quicksoft_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "bounded.h"
#include "kernel_paths.h"

#if VFX_X86_PATHS
#include <immintrin.h>
#endif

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

// Lines are filtered in groups of this many: the plain path takes columns
// this many at a time so that every row visit reads neighbouring Pixels, and
// the vector paths run one lane per line.
constexpr int kLanes = 8;

// The vector paths keep each lane's running sums in int32: a line of n
// samples sums at most n * 255 * 255 per channel, which stays below 2^31 up
// to this length. Longer lines take the plain path.
constexpr ptrdiff_t kMaxVectorLine = 33025;
static_assert(kMaxVectorLine * 255 * 255 <= INT32_MAX && (kMaxVectorLine + 1) * 255 * 255 > INT32_MAX);

#if VFX_X86_PATHS
using Lanes32 = uint32_t __attribute__((vector_size(4 * kLanes)));
using LanesInt = int32_t __attribute__((vector_size(4 * kLanes)));
using Lanes16 = uint16_t __attribute__((vector_size(4 * kLanes)));
using HalfInt = int32_t __attribute__((vector_size(2 * kLanes)));
using HalfReal = double __attribute__((vector_size(4 * kLanes)));
using Quad = uint32_t __attribute__((vector_size(16)));

// The vector filter, compiled once for each instruction set from the same
// text, so with the same results.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // the wide vectors never cross a call: all is inlined
namespace sse2 {
[[gnu::always_inline]] inline HalfReal ToReal(HalfInt v) {
  using Pair = double __attribute__((vector_size(16)));
  const Pair low = _mm_cvtepi32_pd(reinterpret_cast<__m128i>(v));
  const Pair high = _mm_cvtepi32_pd(_mm_shuffle_epi32(reinterpret_cast<__m128i>(v), 0xee));
  return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline HalfReal MulAdd(HalfReal a, HalfReal b, HalfReal c) { return a * b + c; }
#include "quicksoft_lanes.inc"
}  // namespace sse2

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
[[gnu::always_inline]] inline HalfReal ToReal(HalfInt v) { return _mm256_cvtepi32_pd(reinterpret_cast<__m128i>(v)); }
[[gnu::always_inline]] inline HalfReal MulAdd(HalfReal a, HalfReal b, HalfReal c) { return _mm256_fmadd_pd(a, b, c); }
#include "quicksoft_lanes.inc"
}  // namespace avx2
#pragma GCC pop_options
#pragma GCC diagnostic pop
#endif

// A vector path's filter and block transpose.
struct VectorPath {
  void (*filter)(const Pixel* in, ptrdiff_t inStride, Pixel* out, ptrdiff_t outStride, ptrdiff_t n, int64_t reach,
                 int32_t edgeWeight);
  void (*transpose)(const Pixel* from, ptrdiff_t fromStride, Pixel* to, ptrdiff_t toStride, ptrdiff_t rows,
                    ptrdiff_t columns);
};

// The vector path taken now; null on the plain path. The AVX2 code also
// uses fused multiply-adds.
const VectorPath* ActiveVectorPath() {
#if VFX_X86_PATHS
  static constexpr VectorPath kSse2{sse2::FilterLanes, sse2::Transpose};
  static constexpr VectorPath kAvx2{avx2::FilterLanes, avx2::Transpose};
  switch (ActiveKernelPath()) {
    case KernelPath::kSse2: return &kSse2;
    case KernelPath::kAvx2: return __builtin_cpu_supports("fma") ? &kAvx2 : &kSse2;
    default: return nullptr;
  }
#else
  return nullptr;
#endif
}

// Runs `filter(first, end)` over count lines in groups of kLanes, reporting
// progress (base + line, steps) and asking testAbort before each line. A
// group's lines get their calls in order, then the group is filtered; an
// abort first finishes the lines before it, so the calls and the frame left
// behind are those of filtering one line after another. False on abort.
template <class Filter>
bool RunLineGroups(int32_t count, int32_t base, int32_t steps, TestAbortFn testAbort, ProgressIndicateFn progress,
                   Filter&& filter) {
  for (int32_t group = 0; group < count; group += kLanes) {
    const int32_t groupEnd = std::min(count - group, kLanes) + group;
    for (int32_t i = group; i < groupEnd; ++i) {
      ReportProgress(progress, base + i, steps);
      if (AbortRequested(testAbort)) {
        filter(group, i);
        return false;
      }
    }
    filter(group, groupEnd);
  }
  return true;
}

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

namespace {

// Filters `count` <= kLanes lines of n samples with a vector filter: line j's
// sample i is from[j * lineStride + i * sampleStride], its output goes to the
// same place in `to`. kLanes neighbouring columns are filtered in place; whole
// groups of rows are transposed into `gathered`, filtered into `filtered`
// (n * kLanes each) and transposed back. Other groups are copied there one
// Pixel at a time, the unused lanes holding transparent Pixels whose outputs
// are dropped.
void FilterGroup(const VectorPath& path, const Pixel* from, Pixel* to, int32_t count, ptrdiff_t lineStride,
                 ptrdiff_t sampleStride, ptrdiff_t n, const BoxWindow& window, Pixel* gathered, Pixel* filtered) {
  if (count == kLanes && lineStride == 1) {
    path.filter(from, sampleStride, to, sampleStride, n, window.reach, window.edgeWeight);
    return;
  }
  if (count == kLanes && sampleStride == 1) {
    path.transpose(from, lineStride, gathered, kLanes, kLanes, n);
    path.filter(gathered, kLanes, filtered, kLanes, n, window.reach, window.edgeWeight);
    path.transpose(filtered, kLanes, to, lineStride, n, kLanes);
    return;
  }
  for (ptrdiff_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < kLanes; ++j) gathered[i * kLanes + j] = j < count ? from[j * lineStride + i * sampleStride] : 0;
  path.filter(gathered, kLanes, filtered, kLanes, n, window.reach, window.edgeWeight);
  for (ptrdiff_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < count; ++j) to[j * lineStride + i * sampleStride] = filtered[i * kLanes + j];
}

}  // namespace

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
  const ptrdiff_t columnLength = height > 0 ? height : 0;

  // The vector filters need room for two groups of the longer lines; without
  // it, and for lines too long for their sums, the plain path does the work.
  const VectorPath* const vectorPath = pixels > 0 ? ActiveVectorPath() : nullptr;
  const ptrdiff_t longest = std::max(rowLength, columnLength);
  std::unique_ptr<Pixel[]> scratch;
  if (vectorPath) scratch.reset(new (std::nothrow) Pixel[static_cast<size_t>(2 * kLanes * longest)]);
  Pixel* const gathered = scratch.get();
  Pixel* const filtered = gathered + kLanes * longest;

  const auto filterRows = [&](int32_t first, int32_t end) {
    if (scratch && rowLength <= kMaxVectorLine) {
      FilterGroup(*vectorPath, source + first * rowLength, destination + first * rowLength, end - first, rowLength,
                  1, rowLength, window, gathered, filtered);
      return;
    }
    for (int32_t y = first; y < end; ++y)
      FilterLines<1>(source + y * rowLength, destination + y * rowLength, rowLength, 1, window.reach,
                     window.edgeWeight);
  };
  if (!RunLineGroups(height, 0, steps, testAbort, progress, filterRows)) return 0;

  const auto filterColumns = [&](int32_t first, int32_t end) {
    if (columnLength == 0) return;  // no rows: nothing to filter, and the buffers may be null
    if (scratch && columnLength <= kMaxVectorLine) {
      FilterGroup(*vectorPath, destination + first, source + first, end - first, 1, rowLength, columnLength, window,
                  gathered, filtered);
      return;
    }
    int32_t x = first;
    for (; end - x >= kLanes; x += kLanes)
      FilterLines<kLanes>(destination + x, source + x, columnLength, rowLength, window.reach, window.edgeWeight);
    for (; x < end; ++x)
      FilterLines<1>(destination + x, source + x, columnLength, rowLength, window.reach, window.edgeWeight);
  };
  if (!RunLineGroups(width, height, steps, testAbort, progress, filterColumns)) return 0;
  std::copy_n(source, pixels, destination);
  return 1;
}
