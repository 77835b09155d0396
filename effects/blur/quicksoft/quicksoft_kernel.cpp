#include "quicksoft_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "bounded.h"
#include "kernel_paths.h"
#include "quicksoft_lanes.h"
#include "row_loop.h"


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

// Both builds give exactly (sum + divisor / 2) / divisor. The 32-bit build
// divides 64-bit integers in a library call, so there the quotient is
// estimated in double and settled by the remainder instead.
#if UINTPTR_MAX > 0xffffffffu
struct Divisor {
  explicit Divisor(int64_t v) : value(v) {}
  int64_t value;
};

// Mean rounded half up: sum >= 0, the divisor > 0.
inline uint32_t RoundedMean(int64_t sum, Divisor divisor) {
  return static_cast<uint32_t>((sum + divisor.value / 2) / divisor.value);
}
#else
// A non-negative sum in double, rounded once. There is no SSE2 conversion of a
// 64-bit integer here (it would go through x87): the two halves convert
// exactly, as int32 offset by 2^31, and only their sum rounds.
inline double Real(uint64_t v) {
  const auto half = [](uint32_t h) { return static_cast<double>(static_cast<int32_t>(h ^ 0x80000000u)) + 2147483648.0; };
  return half(static_cast<uint32_t>(v >> 32)) * 4294967296.0 + half(static_cast<uint32_t>(v));
}

// The divisors stay below 2^53, so Real holds them exactly and the
// reciprocal rounds once.
struct Divisor {
  explicit Divisor(int64_t v) : value(static_cast<uint64_t>(v)), reciprocal(1.0 / Real(value)) {}
  uint64_t value;
  double reciprocal;
};

// Mean rounded half up, sum >= 0 and divisor > 0, where the mean is a channel
// value (at most 255). The numerator, the reciprocal and their product each
// round once, so the estimate is within 3 * 2^-53 * 256 < 2^-43 of the
// quotient and its truncation is off by at most one, which the remainder
// settles.
inline uint32_t RoundedMean(int64_t sum, Divisor divisor) {
  const uint64_t d = divisor.value, n = static_cast<uint64_t>(sum) + d / 2;
  uint64_t q = static_cast<uint32_t>(static_cast<int32_t>(Real(n) * divisor.reciprocal));
  const uint64_t product = q * d;
  if (product > n)
    --q;
  else if (n - product >= d)
    ++q;
  return static_cast<uint32_t>(q);
}
#endif

// Runs the window along `Lanes` neighbouring lines at once: lane j's samples
// are in[j + i * inStride], i = 0 .. n - 1, and its outputs go to
// out[j + i * outStride]. Output k weighs the positions k - R + 2 .. k + R - 1 (the
// inner run) with 255 and the two edge positions k - R + 1 and k + R with e;
// positions outside the line are dropped. All lanes share the positions,
// hence the weight sum. The sums are exact integers, so keeping the inner run
// unweighted and weighting at each output gives the same sums as weighting
// every tap. (A line fits in memory, so 2n + 1 fits ptrdiff_t.)
template <int Lanes>
void FilterLines(const Pixel* in, ptrdiff_t inStride, Pixel* out, ptrdiff_t outStride, ptrdiff_t n, int64_t reach,
                 int32_t edgeWeight) {
  // From n + 1 on, every window covers the whole line with no edge tap inside.
  const ptrdiff_t r = static_cast<ptrdiff_t>(std::min<int64_t>(reach, static_cast<int64_t>(n) + 1));
  const int64_t e = edgeWeight;

  // Inner run of the output before the first: positions 0 .. R - 2.
  Premultiplied inner[Lanes];
  int64_t innerCount = 0;
  for (ptrdiff_t i = 0; i < std::min(n, r - 1); ++i, ++innerCount)
    for (int j = 0; j < Lanes; ++j) inner[j] += Premultiplied::Of(in[i * inStride + j]);

  // Position k + R - 1 joins the inner run at output k; it was the trailing
  // edge of output k - 1, and the leading edge of output k is the position
  // that leaves the run. Each sample is thus read twice per line, not four times.
  Premultiplied entering[Lanes];
  if (r - 1 < n)
    for (int j = 0; j < Lanes; ++j) entering[j] = Premultiplied::Of(in[(r - 1) * inStride + j]);

  for (ptrdiff_t k = 0; k < n; ++k) {
    const ptrdiff_t leaving = k - r + 1, trailing = k + r;
    const bool enters = k + r - 1 < n, leaves = leaving >= 0, trails = trailing < n;
    innerCount += int64_t{enters} - int64_t{leaves};
    const int64_t weight = kInnerWeight * innerCount + e * (int64_t{leaves} + int64_t{trails});
    const Divisor byWeight(weight);

    for (int j = 0; j < Lanes; ++j) {
      Premultiplied edges;
      if (enters) inner[j] += entering[j];
      if (leaves) {
        const Premultiplied lead = Premultiplied::Of(in[leaving * inStride + j]);
        inner[j] -= lead;
        edges += lead;
      }
      entering[j] = trails ? Premultiplied::Of(in[trailing * inStride + j]) : Premultiplied{};
      edges += entering[j];

      const int64_t alpha = kInnerWeight * inner[j].alpha + e * edges.alpha;
      if (alpha == 0) {
        out[k * outStride + j] = 0;
        continue;
      }
      const Divisor byAlpha(alpha);
      out[k * outStride + j] = MakePixel(RoundedMean(alpha, byWeight),
                                      RoundedMean(kInnerWeight * inner[j].red + e * edges.red, byAlpha),
                                      RoundedMean(kInnerWeight * inner[j].green + e * edges.green, byAlpha),
                                      RoundedMean(kInnerWeight * inner[j].blue + e * edges.blue, byAlpha));
    }
  }
}

// perWeight[k] for the outputs k = 0 .. n - 1 of a line of n samples. The
// weight sum is the same for every line of a frame side, and away from the
// ends of the line for every output; it is at most 255 * (n + 2) and never 0
// (an inner run holds its own sample from R = 2 on, and at R = 1 e > 0).
void FillPerWeight(ptrdiff_t n, int64_t reach, int32_t edgeWeight, PerWeight* perWeight) {
  const ptrdiff_t r = static_cast<ptrdiff_t>(std::min<int64_t>(reach, static_cast<int64_t>(n) + 1));
  int32_t lastWeight = 0;
  PerWeight last{};
  for (ptrdiff_t k = 0; k < n; ++k) {
    // Inner run k - R + 2 .. k + R - 1 and edges k - R + 1, k + R, within the line.
    const auto innerCount = static_cast<int32_t>(std::min(n - 1, k + r - 1) - std::max<ptrdiff_t>(0, k - r + 2) + 1);
    const int32_t weight = kInnerWeight * innerCount + edgeWeight * (int32_t{k - r + 1 >= 0} + int32_t{k + r < n});
    if (weight != lastWeight)
      lastWeight = weight, last = {static_cast<double>(weight), static_cast<float>(kInnerWeight * double{1 << kQuickFraction} / weight)};
    perWeight[k] = last;
  }
}

// The vector path taken now; null on the plain path. The AVX2 code also
// uses fused multiply-adds.
const QuickPasses* ActiveVectorPath() {
#if VFX_X86_PATHS
  switch (ActiveKernelPath()) {
    case KernelPath::kSse2: return &sse2::kQuickPasses;
    case KernelPath::kAvx2: return __builtin_cpu_supports("fma") ? &avx2::kQuickPasses : &sse2::kQuickPasses;
    default: return nullptr;
  }
#else
  return nullptr;
#endif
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

// Columns filtered in place are copied out this many at a time, a strip of
// a frame's height staying within a core's second-level cache at 1080 rows.
constexpr int32_t kStripColumns = 8 * kLanes;
static_assert(kStripColumns % kLanes == 0 && kStripColumns <= kLanes * kMaxGroups);

// What the vector filters work with besides the frame, for the lines of one
// frame side: two blocks of kRowGroups groups of lines (n * kLanes *
// kRowGroups Pixels each) and the weight sums of their outputs.
struct LineScratch {
  Pixel* gathered;
  Pixel* filtered;
  const PerWeight* perWeight;
};

// Filters `count` lines of n samples with a vector filter: line j's sample i
// is from[j * lineStride + i * fromStride], its output goes to to[j *
// lineStride + i * toStride]. Neighbouring columns are filtered straight
// from `from`, up to kMaxGroups groups of kLanes at once; up to kRowGroups
// groups of kLanes rows are transposed into `gathered` side by side,
// filtered into `filtered` and transposed back. Fewer lines than a group are
// copied there one Pixel at a time, the unused lanes holding transparent
// Pixels whose outputs are dropped.
void FilterGroups(const QuickPasses& path, const Pixel* from, ptrdiff_t fromStride, Pixel* to, ptrdiff_t toStride,
                  int32_t count, ptrdiff_t lineStride, ptrdiff_t n, const BoxWindow& window,
                  const LineScratch& scratch) {
  const auto filter = [&](const Pixel* in, ptrdiff_t inStride, Pixel* out, ptrdiff_t outStride, int32_t groups) {
    path.filter(in, inStride, out, outStride, n, window.reach, window.edgeWeight, groups, scratch.perWeight);
  };
  if (lineStride == 1 && count >= kLanes) {
    const int32_t groups = count / kLanes;
    filter(from, fromStride, to, toStride, groups);
    from += groups * kLanes, to += groups * kLanes, count -= groups * kLanes;
  }
  if (fromStride == 1 && toStride == 1 && count >= kLanes) {
    const int32_t groups = std::min(count / kLanes, kRowGroups);
    const ptrdiff_t width = ptrdiff_t{groups} * kLanes;
    for (int32_t g = 0; g < groups; ++g)
      path.transpose(from + g * kLanes * lineStride, lineStride, scratch.gathered + g * kLanes, width, kLanes, n);
    filter(scratch.gathered, width, scratch.filtered, width, groups);
    for (int32_t g = 0; g < groups; ++g)
      path.transpose(scratch.filtered + g * kLanes, width, to + g * kLanes * lineStride, lineStride, n, kLanes);
    from += width * lineStride, to += width * lineStride, count -= static_cast<int32_t>(width);
  }
  if (count == 0) return;
  for (ptrdiff_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < kLanes; ++j)
      scratch.gathered[i * kLanes + j] = j < count ? from[j * lineStride + i * fromStride] : 0;
  filter(scratch.gathered, kLanes, scratch.filtered, kLanes, 1);
  for (ptrdiff_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < count; ++j) to[j * lineStride + i * toStride] = scratch.filtered[i * kLanes + j];
}

// The working memory of one band of lines: the vector filter's line buffers
// (none on the plain path, or without their memory: the plain code then
// gives the same bytes) and, for columns filtered in place, the strip they
// are copied into.
struct BandMemory {
  std::unique_ptr<Pixel[]> lines;
  std::unique_ptr<Pixel[]> strip;
};

// What the passes over one frame share: the window, the vector path and the
// weight sums of the side at work.
class FrameFilter {
 public:
  FrameFilter(float blurFactor, int32_t height, int32_t width)
      : window_(BoxWindowFor(blurFactor, height, width)),
        rowLength_(width > 0 ? width : 0),
        columnLength_(height > 0 ? height : 0),
        longest_(std::max(rowLength_, columnLength_)) {
    // The vector filters need room for two groups of the longer lines and
    // their weights; without it, and for lines too long for their sums, the
    // plain path does the work.
    vectorPath_ = rowLength_ > 0 && columnLength_ > 0 ? ActiveVectorPath() : nullptr;
    if (vectorPath_ && longest_ <= kMaxVectorLine)
      perWeight_.reset(new (std::nothrow) PerWeight[static_cast<size_t>(longest_)]);
    // Without the caller's buffers every band takes the plain path.
    callerLines_ = Lines();
    if (!callerLines_) perWeight_.reset();
  }

  const BoxWindow& window() const { return window_; }
  ptrdiff_t rowLength() const { return rowLength_; }
  ptrdiff_t columnLength() const { return columnLength_; }
  const std::unique_ptr<Pixel[]>& callerLines() const { return callerLines_; }

  // The line buffers a band filters its groups of lines in; null on the
  // plain path or without the memory.
  std::unique_ptr<Pixel[]> Lines() const {
    if (!perWeight_) return nullptr;
    return std::unique_ptr<Pixel[]>(new (std::nothrow) Pixel[static_cast<size_t>(2 * kLanes * kRowGroups * longest_)]);
  }
  // A strip of kStripColumns columns to copy columns out into.
  std::unique_ptr<Pixel[]> Strip() const {
    return std::unique_ptr<Pixel[]>(new (std::nothrow) Pixel[static_cast<size_t>(kStripColumns * columnLength_)]);
  }
  LineScratch ScratchOf(const std::unique_ptr<Pixel[]>& lines) const {
    return lines ? LineScratch{lines.get(), lines.get() + kLanes * kRowGroups * longest_, perWeight_.get()}
                 : LineScratch{};
  }

  // The weight sums of the lines along the rows, then of those down the columns.
  void StartSide(ptrdiff_t n) {
    if (perWeight_) FillPerWeight(n, window_.reach, window_.edgeWeight, perWeight_.get());
  }

  // Rows first .. end - 1 of `from` filtered into the same rows of `to`.
  void Rows(const LineScratch& scratch, const Pixel* from, Pixel* to, int32_t first, int32_t end) const {
    from += first * rowLength_, to += first * rowLength_;
    if (scratch.gathered) {
      FilterGroups(*vectorPath_, from, 1, to, 1, end - first, rowLength_, rowLength_, window_, scratch);
      return;
    }
    for (int32_t y = 0; y < end - first; ++y)
      FilterLines<1>(from + y * rowLength_, 1, to + y * rowLength_, 1, rowLength_, window_.reach, window_.edgeWeight);
  }

  // `count` neighbouring columns: sample i of column j is from[j + i *
  // fromStride], its output goes to to[j + i * rowLength].
  void Columns(const LineScratch& scratch, const Pixel* from, ptrdiff_t fromStride, Pixel* to, int32_t count) const {
    if (columnLength_ == 0) return;  // no rows: nothing to filter, and the buffers may be null
    if (scratch.gathered) {
      FilterGroups(*vectorPath_, from, fromStride, to, rowLength_, count, 1, columnLength_, window_, scratch);
      return;
    }
    int32_t x = 0;
    for (; count - x >= kLanes; x += kLanes)
      FilterLines<kLanes>(from + x, fromStride, to + x, rowLength_, columnLength_, window_.reach, window_.edgeWeight);
    for (; x < count; ++x)
      FilterLines<1>(from + x, fromStride, to + x, rowLength_, columnLength_, window_.reach, window_.edgeWeight);
  }

  // Columns first .. end - 1 of `frame` filtered in place, a strip at a
  // time copied out into `strip`.
  void ColumnsInPlace(const LineScratch& scratch, Pixel* strip, Pixel* frame, int32_t first, int32_t end) const {
    if (columnLength_ == 0) return;  // no rows: the frame may be null
    for (int32_t x = first; x < end; x += kStripColumns) {
      const int32_t count = std::min(end - x, kStripColumns);
      for (ptrdiff_t i = 0; i < columnLength_; ++i)
        std::copy_n(frame + i * rowLength_ + x, count, strip + i * kStripColumns);
      Columns(scratch, strip, kStripColumns, frame + x, count);
    }
  }

 private:
  BoxWindow window_;
  ptrdiff_t rowLength_, columnLength_, longest_;
  const QuickPasses* vectorPath_ = nullptr;
  std::unique_ptr<PerWeight[]> perWeight_;
  std::unique_ptr<Pixel[]> callerLines_;
};

// work(memory, first, end) over the lines 0 .. lines - 1 of `lineLength`
// samples, in groups of groupSize, in bands at once on the installed
// runner: a band alone on the frame works in `caller`, any other in memory
// of its own made by make(memory). Where make fails, the band's groups
// follow in `caller`, once the other bands are done. Every line is filtered
// on its own, so the bytes are those of one group after another.
template <class Make, class Work>
void GroupsInBands(int32_t lines, int32_t groupSize, int64_t lineLength, BandMemory& caller, Make&& make,
                   Work&& work) {
  const int64_t groups = lines > 0 ? (int64_t{lines} + groupSize - 1) / groupSize : 0;
  const int64_t grain = std::max<int64_t>(1, kBandPixels / std::max<int64_t>(1, groupSize * lineLength));
  const auto groupsOf = [&](BandMemory& memory, int64_t firstGroup, int64_t endGroup) {
    for (int64_t g = firstGroup; g < endGroup; ++g) {
      const int64_t first = g * groupSize, end = std::min<int64_t>(first + groupSize, lines);
      work(memory, static_cast<int32_t>(first), static_cast<int32_t>(end));
    }
  };
  const std::unique_ptr<bool[]> left(groups > 1 ? new (std::nothrow) bool[static_cast<size_t>(groups)]() : nullptr);
  if (!left) return groupsOf(caller, 0, groups);
  RunBands(groups, grain, [&](int64_t firstGroup, int64_t endGroup) {
    if (firstGroup == 0 && endGroup == groups) return groupsOf(caller, firstGroup, endGroup);
    BandMemory own;
    if (make(own)) return groupsOf(own, firstGroup, endGroup);
    std::fill(left.get() + firstGroup, left.get() + endGroup, true);
  });
  for (int64_t g = 0; g < groups; ++g)
    if (left[g]) groupsOf(caller, g, g + 1);
}

}  // namespace

int32_t BoxBlurFrame(float blurFactor, Pixel* source, Pixel* destination, int32_t height, int32_t width,
                     TestAbortFn testAbort, ProgressIndicateFn progress) {
  const size_t pixels = PixelCount(height, width);
  FrameFilter blur(blurFactor, height, width);
  if (!(blur.window().radius > 0.5f)) {
    std::copy_n(source, pixels, destination);
    return 1;
  }

  // Two sides far below 0 render nothing; their sum only must not overflow.
  const int32_t steps = SaturatingInt32(int64_t{height} + width);
  const ptrdiff_t rowLength = blur.rowLength();
  BandMemory caller;
  const LineScratch callerScratch = blur.ScratchOf(blur.callerLines());
  // Progress counts the rows, then the columns, out of both. Without
  // callbacks, bands of whole groups of lines run at once, each with line
  // buffers of its own (or on the plain path, which needs none).
  const auto aborted = [&](int32_t lines, int32_t groupSize, int32_t before, int64_t lineLength, auto&& filter) {
    if constexpr (kRowBandsBuilt) {
      if (testAbort == nullptr && progress == nullptr) {
        const auto lineBuffers = [&](BandMemory& own) {
          own.lines = blur.Lines();
          return true;
        };
        GroupsInBands(lines, groupSize, lineLength, caller, lineBuffers,
                      [&](const BandMemory& memory, int32_t first, int32_t end) {
                        filter(&memory == &caller ? callerScratch : blur.ScratchOf(memory.lines), first, end);
                      });
        return false;
      }
    }
    return RunRowGroups(RowRange{0, lines}, groupSize, RowNumbering{before, steps}, testAbort, progress,
                        [&](int32_t first, int32_t end) { filter(callerScratch, first, end); }) < lines;
  };
  blur.StartSide(rowLength);
  const auto filterRows = [&](const LineScratch& scratch, int32_t first, int32_t end) {
    blur.Rows(scratch, source, destination, first, end);
  };
  if (aborted(height, kLanes * kRowGroups, 0, rowLength, filterRows)) return 0;

  blur.StartSide(blur.columnLength());
  const auto filterColumns = [&](const LineScratch& scratch, int32_t first, int32_t end) {
    if (blur.columnLength() == 0) return;  // no rows: the frames may be null
    blur.Columns(scratch, destination + first, rowLength, source + first, end - first);
  };
  if (aborted(width, kLanes * kMaxGroups, height, blur.columnLength(), filterColumns)) return 0;
  CopyPixelsInBands(source, destination, pixels);
  return 1;
}

bool BoxBlurInto(float blurFactor, const Pixel* source, Pixel* destination, int32_t height, int32_t width) {
  const size_t pixels = PixelCount(height, width);
  FrameFilter blur(blurFactor, height, width);
  if (!(blur.window().radius > 0.5f)) {
    CopyPixelsInBands(source, destination, pixels);
    return true;
  }
  BandMemory caller;
  caller.strip = blur.Strip();
  if (!caller.strip) return false;

  const ptrdiff_t rowLength = blur.rowLength();
  const LineScratch callerScratch = blur.ScratchOf(blur.callerLines());
  const auto scratchOf = [&](const BandMemory& memory) {
    return &memory == &caller ? callerScratch : blur.ScratchOf(memory.lines);
  };
  blur.StartSide(rowLength);
  GroupsInBands(
      height, kLanes * kRowGroups, rowLength, caller,
      [&](BandMemory& own) {
        own.lines = blur.Lines();
        return true;
      },
      [&](const BandMemory& memory, int32_t first, int32_t end) {
        blur.Rows(scratchOf(memory), source, destination, first, end);
      });

  blur.StartSide(blur.columnLength());
  GroupsInBands(
      width, kStripColumns, blur.columnLength(), caller,
      [&](BandMemory& own) {
        own.lines = blur.Lines();
        own.strip = blur.Strip();
        return own.strip != nullptr;
      },
      [&](const BandMemory& memory, int32_t first, int32_t end) {
        blur.ColumnsInPlace(scratchOf(memory), memory.strip.get(), destination, first, end);
      });
  return true;
}
