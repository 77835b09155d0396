// The glow kernel: its working memory and the passes over a frame. The edge
// map (haloedge_edges.cpp), the window sums (haloedge_sums.cpp) and the
// shading (haloedge_shading.cpp) each live apart, and their vector passes in
// one text compiled per instruction set (haloedge_lanes.cpp).
#include "haloedge_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>

#include "bounded.h"
#include "haloedge_edges.h"
#include "haloedge_shading.h"
#include "haloedge_sums.h"
#include "kernel_paths.h"
#include "row_loop.h"

namespace {

// Each of the edge map's two Sobel terms is at most 4 x 255.
constexpr int32_t kEdgeBound = 2040;
// Beyond this spread no window table could ever be allocated.
constexpr double kLargestSpread = 1073741824.0;  // 2^30
// Every weight beyond a distance of 85 is 0, so any window from this size on
// gives the same sums and weight total: larger ones are worked as this one.
constexpr int32_t kWidestEffectiveWindow = 2 * 85 + 1;
// Caps above this would lose integer exactness in the double blend.
constexpr int64_t kLargestCap = int64_t{1} << 53;

template <typename T>
std::unique_ptr<T[]> TryAllocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count > 0 ? count : 1]());
}
// For buffers written in full before any read: left as the heap gives them.
template <typename T>
std::unique_ptr<T[]> TryAllocateUnset(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count > 0 ? count : 1]);
}

void CopyFrame(const Pixel* source, Pixel* destination, size_t count) {
  if (count > 0) std::memcpy(destination, source, count * sizeof(Pixel));
}

double Spread(float thickness, int32_t height, int32_t width) {
  return FrameDiagonal(height, width) * static_cast<double>(thickness) * static_cast<double>(0.005f);
}

int32_t WindowSizeOfSpread(double spread) {
  if (!(spread > -1.0)) return 0;  // negative or NaN: no window
  if (spread >= kLargestSpread) return -1;
  const int32_t size = static_cast<int32_t>(spread);
  return size % 2 == 0 ? size + 1 : size;
}

GlowChain ActiveChain() {
#if VFX_X86_PATHS
  return ChainFor(ActiveKernelPath(), sse2::kGlowPasses, avx2::kGlowPasses);
#else
  return {};
#endif
}

bool FitsCount(int64_t a, int64_t b, size_t elementSize) {
  return a >= 0 && b >= 0 &&
         (a == 0 || static_cast<uint64_t>(b) <= std::numeric_limits<size_t>::max() / elementSize / static_cast<uint64_t>(a));
}

// Everything one call works in, taken from the heap.
struct WorkingMemory {
  std::unique_ptr<int32_t[]> weights;  // K x K
  std::unique_ptr<int32_t[]> planeRows;  // 3 x columns
  // For the window sums (K > 1):
  std::unique_ptr<Step[]> steps;
  std::unique_ptr<int32_t[]> rowStart, unitEnd, rowReach;
  std::unique_ptr<Run[]> runs;
  std::unique_ptr<int32_t[]> runCount;
  std::unique_ptr<uint32_t[]> ring, folded, boxRows;
  std::unique_ptr<uint8_t[]> slots;
  std::unique_ptr<int32_t[]> cover;
  std::unique_ptr<uint32_t[]> sums;
};

// False when any part cannot be had (nothing has been touched then).
bool Allocate(WorkingMemory& m, int32_t size, int32_t rows, int32_t columns) {
  if (size < 1 || !FitsCount(size, size, sizeof(int32_t)) || !FitsCount(3, columns, sizeof(int32_t))) return false;
  m.weights = TryAllocate<int32_t>(static_cast<size_t>(size) * static_cast<size_t>(size));
  m.planeRows = TryAllocateUnset<int32_t>(3 * static_cast<size_t>(columns));
  if (!m.weights || !m.planeRows) return false;
  if (size == 1) return true;
  const int64_t length = PrefixLength(size, columns);
  const size_t half = static_cast<size_t>(size / 2);
  if (!FitsCount(rows, static_cast<int64_t>(MaxRunsPerRow(columns)), sizeof(Run)) ||
      !FitsCount(size, length, sizeof(uint32_t)))
    return false;
  m.steps = TryAllocate<Step>(MaxSteps(size));
  m.rowStart = TryAllocate<int32_t>(half + 2);
  m.unitEnd = TryAllocate<int32_t>(half + 1);
  m.rowReach = TryAllocate<int32_t>(half + 1);
  m.runs = TryAllocateUnset<Run>(static_cast<size_t>(rows) * MaxRunsPerRow(columns));
  m.runCount = TryAllocateUnset<int32_t>(static_cast<size_t>(rows));
  m.ring = TryAllocateUnset<uint32_t>(static_cast<size_t>(size) * static_cast<size_t>(length));
  m.slots = TryAllocate<uint8_t>(static_cast<size_t>(size));
  m.folded = TryAllocate<uint32_t>(static_cast<size_t>(length));
  m.boxRows = TryAllocate<uint32_t>(static_cast<size_t>(length));
  m.cover = TryAllocate<int32_t>(static_cast<size_t>(columns) + 1);
  m.sums = TryAllocate<uint32_t>(static_cast<size_t>(columns) + kVectorColumns);
  return m.steps && m.rowStart && m.unitEnd && m.rowReach && m.runs && m.runCount && m.ring && m.slots && m.folded &&
         m.boxRows && m.cover && m.sums;
}

// The window sums' sliding state for a band of output rows from row
// `first` on: buffers of its own, its ring filled from the band's first
// window row. The sums are exact modulo 2^32 whichever rows came before, so
// a band gives the rows the frame's one pass gives.
struct BandSums {
  std::unique_ptr<uint32_t[]> ring, folded, boxRows, sums;
  std::unique_ptr<uint8_t[]> slots;
  std::unique_ptr<int32_t[]> cover;
  SumWork work;

  BandSums(const SumWork& frame, int64_t first) : work(frame) {
    ring = TryAllocateUnset<uint32_t>(static_cast<size_t>(frame.size) * frame.length);
    slots = TryAllocate<uint8_t>(static_cast<size_t>(frame.size));
    folded = TryAllocate<uint32_t>(frame.length);
    boxRows = TryAllocate<uint32_t>(frame.length);
    cover = TryAllocate<int32_t>(static_cast<size_t>(frame.width) + 1);
    sums = TryAllocate<uint32_t>(static_cast<size_t>(frame.width) + kVectorColumns);
    work.ring = ring.get(), work.slots = slots.get(), work.folded = folded.get(), work.boxRows = boxRows.get();
    work.cover = cover.get(), work.sums = sums.get();
    work.nextPrefix = std::max<int64_t>(0, first - frame.half);
    work.boxTop = work.nextPrefix;
    work.boxBottom = work.boxTop - 1;
  }
  bool ok() const { return ring && slots && folded && boxRows && cover && sums; }
};

// Without fields one pass over every row; with them the even rows from the
// first field's plane, then the odd rows from the second's. Progress counts
// 0 .. height - 1 across both.
struct Pass {
  int32_t own;
  RowRange rows;
  RowNumbering numbers;
};

struct Passes {
  Pass pass[2];
  int count;
};

Passes PassesOf(int32_t height, bool twoFields) {
  if (!twoFields) return {{{-1, RowRange{0, height}, RowNumbering{0, height}}}, 1};
  return {{{0, RowRange{0, height, 2}, RowNumbering{0, height}},
           {1, RowRange{1, height, 2}, RowNumbering{(int64_t{height} + 1) / 2, height}}},
          2};
}

// What a frame without Pixels does: no working memory, only the progress
// calls and abort tests of each row where a window wider than 1 has them, in
// the order of the passes. A window too large for any memory fails as its
// allocation would.
int32_t EmptyFrameProgress(int32_t size, int32_t height, bool twoFields, TestAbortFn testAbort,
                           ProgressIndicateFn progress) {
  if (size < 1) return 0;
  if (size > 1) {
    const Passes passes = PassesOf(height, twoFields);
    for (int n = 0; n < passes.count; ++n) {
      const Pass& pass = passes.pass[n];
      if (RunRows(pass.rows, pass.numbers, testAbort, progress, [](int32_t) {}) < pass.rows.count()) return 0;
    }
  }
  ReportProgress(progress, height, height);
  return 1;
}

// The rows of a pass in bands at once, each band with sliding sums of its
// own; rows whose band could not have its memory follow on the caller's
// thread with the frame's, in rising order (sliding on skips rows), once the
// bands are done. Returns the rows done: all of them, or 0 where the memory
// to mark the rows left could not be had (nothing done then).
template <class GlowRow>
int64_t GlowInBands(RowRange rows, int32_t width, SumWork& frameSums, bool sumRows, GlowRow&& glowRow) {
  const int64_t count = rows.count();
  if (count == 0) return 0;
  const std::unique_ptr<bool[]> left = TryAllocate<bool>(static_cast<size_t>(count));
  if (!left) return 0;
  RunBands(count, BandRows(width), [&](int64_t first, int64_t end) {
    const bool alone = first == 0 && end == count;
    BandSums band(alone || !sumRows ? SumWork{} : frameSums, rows.first + first * rows.step);
    if (!alone && sumRows && !band.ok()) {
      std::fill(left.get() + first, left.get() + end, true);
      return;
    }
    SumWork& w = alone || !sumRows ? frameSums : band.work;
    for (int64_t i = first; i < end; ++i) glowRow(w, static_cast<int32_t>(rows.first + i * rows.step));
  });
  for (int64_t i = 0; i < count; ++i)
    if (left[i]) glowRow(frameSums, static_cast<int32_t>(rows.first + i * rows.step));
  return count;
}

// The edge map in bands of rows at once, each band with three plane rows
// of its own, and with `runs` the runs of each band's rows; rows whose band
// could not have its plane rows follow on the caller's once the bands are
// done.
void EdgeMapInBands(const GlowChain& chain, const AlphaPlane& plane, int32_t* callerRows, Pixel* edges,
                    const EdgeRuns* runs) {
  const int32_t height = plane.height;
  const auto edgeRows = [&](int32_t* rows, int32_t first, int32_t end) {
    EdgeMapRows(chain, plane, rows, edges, first, end);
    if (runs) FindRuns(edges, plane.width, first, end, *runs);
  };
  if constexpr (kRowBandsBuilt) {
    const std::unique_ptr<bool[]> left = height > 1 ? TryAllocate<bool>(static_cast<size_t>(height)) : nullptr;
    if (left) {
      RunBands(height, BandRows(plane.width), [&](int64_t first, int64_t end) {
        const auto from = static_cast<int32_t>(first), to = static_cast<int32_t>(end);
        if (first == 0 && end == height) return edgeRows(callerRows, from, to);
        const std::unique_ptr<int32_t[]> own = TryAllocateUnset<int32_t>(3 * static_cast<size_t>(plane.width));
        if (own) return edgeRows(own.get(), from, to);
        std::fill(left.get() + first, left.get() + end, true);
      });
      for (int32_t y = 0; y < height; ++y)
        if (left[y]) edgeRows(callerRows, y, y + 1);
      return;
    }
  }
  edgeRows(callerRows, 0, height);
}

}  // namespace

// ---------------------------------------------------------------------------

int32_t GlowWindowSize(float thickness, int32_t height, int32_t width) {
  return WindowSizeOfSpread(Spread(thickness, height, width));
}

float GlowSaturation(float brightness) {
  const double level = 50.0 * std::log10(static_cast<double>(brightness));
  if (level == 100.0) return 0.1f;
  return static_cast<float>(100.0 - static_cast<double>(static_cast<float>(level)));
}

void FillGlowWeights(int32_t size, int32_t* weights) {
  const int64_t half = size / 2;
  for (int64_t i = 0; i < size; ++i) {
    for (int64_t j = 0; j < size; ++j) {
      const int64_t di = i - half;
      const int64_t dj = j - half;
      int32_t weight = 255;
      if (di != 0 || dj != 0) {
        const double d = std::sqrt(static_cast<double>(di * di + dj * dj));
        weight = static_cast<int32_t>(static_cast<float>(255.0 / (3.0 * d)));
      }
      weights[i * size + j] = weight;
    }
  }
}

int64_t GlowCap(int64_t weightSum, float saturation) {
  const double cap = static_cast<double>(weightSum * kEdgeBound) * static_cast<double>(saturation) *
                     static_cast<double>(0.01f);
  if (!(cap >= 1.0)) return 1;  // zero, negative or NaN
  if (cap >= static_cast<double>(kLargestCap)) return kLargestCap;
  return static_cast<int64_t>(cap);
}

namespace {

// Where one call's glow goes. EdgeGlowFrame builds it in source itself and
// keeps the edge map in destination; EdgeGlowInto keeps the map apart and
// writes each row of the glow into destination, leaving source as it was.
struct GlowOutput {
  Pixel* edges;
  Pixel* rows;  // source itself, or the frame the glow of source's rows goes into
};

// The edge maps and glow of every pass into `out`. Returns 1 when finished,
// 0 on abort, -1 when no working memory could be had (nothing touched then).
int32_t GlowEveryPass(float brightness, float thickness, int32_t red, int32_t green, int32_t blue,
                      const Pixel* source, const GlowOutput& out, int32_t height, int32_t width,
                      TestAbortFn testAbort, ProgressIndicateFn progress, int32_t fieldMode) {
  const double spread = Spread(thickness, height, width);
  const int32_t size = std::min(WindowSizeOfSpread(spread), kWidestEffectiveWindow);
  const bool twoFields = fieldMode != 0 && height >= 2;
  WorkingMemory memory;
  if (!Allocate(memory, size, std::max(height, 0), width)) return -1;
  const GlowChain chain = ActiveChain();
  const int32_t half = size / 2;
  int64_t weightSum = 1;
  SumWork sums{};
  if (size > 1) {
    FillGlowWeights(size, memory.weights.get());
    weightSum = std::accumulate(memory.weights.get(), memory.weights.get() + static_cast<size_t>(size) * size, int64_t{0});
    const WindowSteps steps{memory.steps.get(), memory.rowStart.get(), memory.unitEnd.get(), memory.rowReach.get()};
    const uint32_t box = FillSteps(memory.weights.get(), size, steps);
    sums = {size, half, width, height, static_cast<size_t>(PrefixLength(size, width)), steps, memory.ring.get(),
            memory.slots.get(), memory.folded.get(), memory.cover.get(), memory.sums.get(), 0, box,
            memory.boxRows.get(), 0, -1};
  } else {
    memory.weights[0] = static_cast<int32_t>(static_cast<float>(spread) * 128.0f);
  }
  const int64_t cap = GlowCap(weightSum, GlowSaturation(brightness));
  const Glow glow{cap, static_cast<double>(cap), red, green, blue};
  const bool narrowCap = cap <= kNarrowCap;

  const Passes passes = PassesOf(height, twoFields);
  const size_t stride = static_cast<size_t>(width);
  const EdgeRuns runs{memory.runs.get(), memory.runCount.get(), MaxRunsPerRow(width)};
  // A window of one has no sums to gather, and its rows neither report
  // progress nor test for an abort.
  const bool sumRows = size > 1;
  for (int n = 0; n < passes.count; ++n) {
    const Pass& pass = passes.pass[n];
    EdgeMapInBands(chain, AlphaPlane{source, height, width, pass.own}, memory.planeRows.get(), out.edges,
                   sumRows ? &runs : nullptr);
    if (sumRows) {
      sums.nextPrefix = 0;
      sums.boxTop = 0;
      sums.boxBottom = -1;
      std::fill(sums.boxRows, sums.boxRows + sums.length, 0u);
    }
    const auto glowRow = [&](SumWork& w, int32_t y) {
      if (sumRows) WindowSumsOfRow(chain, w, out.edges, runs, y);
      const Pixel* in = source + y * stride;
      Pixel* row = out.rows + y * stride;
      const Pixel* edgeRow = out.edges + y * stride;
      const uint32_t* rowSums = sumRows ? w.sums : nullptr;
      int32_t x = 0;
      if (narrowCap && rowSums != nullptr) {
        x = chain.Run(x, [&](const GlowPasses& p, int32_t at) { return p.glowRow(in, row, rowSums, at, width, glow); });
      }
      GlowRow(narrowCap, in, row, rowSums, edgeRow, memory.weights[0], x, width, glow);
    };
    const TestAbortFn rowAbort = sumRows ? testAbort : nullptr;
    const ProgressIndicateFn rowProgress = sumRows ? progress : nullptr;
    int64_t done = 0;
    if constexpr (kRowBandsBuilt) {
      if (rowAbort == nullptr && rowProgress == nullptr) done = GlowInBands(pass.rows, width, sums, sumRows, glowRow);
    }
    if (done == 0) done = RunRows(pass.rows, pass.numbers, rowAbort, rowProgress, [&](int32_t y) { glowRow(sums, y); });
    if (done < pass.rows.count()) return 0;
  }
  return 1;
}

}  // namespace

int32_t EdgeGlowFrame(float brightness, float thickness, int32_t red, int32_t green, int32_t blue,
                      Pixel* source, Pixel* destination, int32_t height, int32_t width,
                      TestAbortFn testAbort, ProgressIndicateFn progress, int32_t fieldMode) {
  const size_t count = PixelCount(height, width);
  const int32_t size = std::min(GlowWindowSize(thickness, height, width), kWidestEffectiveWindow);
  if (thickness == 0.0f || size == 0) {  // no glow; size 0: a negative Thickness leaves no window
    CopyFrame(source, destination, count);
    return 1;
  }
  // An empty frame touches no memory; its rows still report progress.
  if (width < 0) width = 0;
  const bool twoFields = fieldMode != 0 && height >= 2;
  if (count == 0) return EmptyFrameProgress(size, height, twoFields, testAbort, progress);

  // The edge map lives in destination until the end.
  const int32_t result = GlowEveryPass(brightness, thickness, red, green, blue, source,
                                       GlowOutput{destination, source}, height, width, testAbort, progress, fieldMode);
  if (result < 0) {
    CopyFrame(source, destination, count);
    return 0;
  }
  if (result == 0) return 0;
  CopyPixelsInBands(source, destination, count);
  ReportProgress(progress, height, height);
  return 1;
}

bool EdgeGlowInto(float brightness, float thickness, int32_t red, int32_t green, int32_t blue, const Pixel* source,
                  Pixel* destination, int32_t height, int32_t width) {
  const size_t count = PixelCount(height, width);
  const int32_t size = std::min(GlowWindowSize(thickness, height, width), kWidestEffectiveWindow);
  if (thickness == 0.0f || size == 0 || count == 0) {
    CopyPixelsInBands(source, destination, count);
    return true;
  }
  const std::unique_ptr<Pixel[]> edges = TryAllocateUnset<Pixel>(count);
  if (!edges) return false;
  return GlowEveryPass(brightness, thickness, red, green, blue, source, GlowOutput{edges.get(), destination},
                       height, width, nullptr, nullptr, 0) > 0;
}
