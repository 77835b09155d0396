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
#include "kernel_paths.h"

#if VFX_X86_PATHS
#include <immintrin.h>
#endif

namespace {

// Each of the edge map's two Sobel terms is at most 4 x 255.
constexpr int32_t kEdgeBound = 2040;
constexpr double kOneIn255 = 1.0 / 255.0;  // the double nearest to 1/255
// Beyond this spread no window table could ever be allocated.
constexpr double kLargestSpread = 1073741824.0;  // 2^30
// Every weight beyond a distance of 85 is 0, so any window from this size on
// gives the same sums and weight total: larger ones are worked as this one.
constexpr int32_t kWidestEffectiveWindow = 2 * 85 + 1;
// Caps above this would lose integer exactness in the double blend.
constexpr int64_t kLargestCap = int64_t{1} << 53;
// Up to this cap every value of the blend fits 32-bit conversions.
constexpr int64_t kNarrowCap = int64_t{1} << 30;
// The vector sums work up to 32 columns at a time and may compute up to 31
// past a stretch's last one.
constexpr int32_t kVectorColumns = 32;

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

// ---------------------------------------------------------------------------
// Alpha planes and the edge map.

// The alpha plane is made row by row as the edge map needs it: without
// fields a row is a copy of source alpha; with them, the plane of the field
// of parity `own` has its own rows from source and the others interpolated,
// the mean of the rows around, or a copy of the only neighbour. A field's
// plane reads only rows of its own parity, which the glow of the other
// field leaves as they were.
struct AlphaPlane {
  const Pixel* source;
  int32_t height, width;
  int32_t own;  // -1: no fields
};

void AlphaRow(const Pixel* sourceRow, int32_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) row[x] = static_cast<int32_t>(AlphaOf(sourceRow[x]));
}

void PlaneRow(const AlphaPlane& plane, int32_t y, int32_t* row) {
  const size_t stride = static_cast<size_t>(plane.width);
  auto source = [&](int64_t r) { return plane.source + static_cast<size_t>(r) * stride; };
  if (plane.own < 0 || (y - plane.own) % 2 == 0) {
    AlphaRow(source(y), row, plane.width);
  } else if (y == 0) {
    AlphaRow(source(1), row, plane.width);
  } else if (int64_t{y} + 1 < plane.height) {
    const Pixel* above = source(y - 1);
    const Pixel* below = source(int64_t{y} + 1);
    for (int32_t x = 0; x < plane.width; ++x)
      row[x] = (static_cast<int32_t>(AlphaOf(above[x])) + static_cast<int32_t>(AlphaOf(below[x]))) / 2;
  } else {
    AlphaRow(source(y - 1), row, plane.width);
  }
}

// Sobel magnitude |GY| + |GX| at column x, neighbours l and r clamped.
inline Pixel SobelAt(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t l, int32_t x, int32_t r) {
  const int32_t gy = down[l] + 2 * down[x] + down[r] - up[l] - 2 * up[x] - up[r];
  const int32_t gx = up[l] + 2 * mid[l] + down[l] - up[r] - 2 * mid[r] - down[r];
  return static_cast<Pixel>(std::abs(gy) + std::abs(gx));
}

#if VFX_X86_PATHS
inline __m128i Load4(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Abs32(__m128i v) {
  const __m128i sign = _mm_srai_epi32(v, 31);
  return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}

// SobelAt for columns x .. x + 3.
inline void Sobel4(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t x, Pixel* out) {
  const __m128i ul = Load4(up + x - 1), ux = Load4(up + x), ur = Load4(up + x + 1);
  const __m128i ml = Load4(mid + x - 1), mr = Load4(mid + x + 1);
  const __m128i dl = Load4(down + x - 1), dx = Load4(down + x), dr = Load4(down + x + 1);
  const __m128i gy = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(dl, dr), _mm_add_epi32(dx, dx)),
                                   _mm_add_epi32(_mm_add_epi32(ul, ur), _mm_add_epi32(ux, ux)));
  const __m128i gx = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(ul, dl), _mm_add_epi32(ml, ml)),
                                   _mm_add_epi32(_mm_add_epi32(ur, dr), _mm_add_epi32(mr, mr)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_add_epi32(Abs32(gy), Abs32(gx)));
}
#endif

// The edge map of a plane: neighbours outside the frame take the nearest
// border value, rows and columns clamped independently. `rows` holds three
// plane rows, row r in slot r % 3.
void EdgeMap(KernelPath path, const AlphaPlane& plane, int32_t* rows, Pixel* edges) {
  const int32_t height = plane.height, width = plane.width;
  if (width <= 0) return;
  const size_t stride = static_cast<size_t>(width);
  auto slot = [&](int32_t r) { return rows + static_cast<size_t>(r % 3) * stride; };
  PlaneRow(plane, 0, slot(0));
  if (height > 1) PlaneRow(plane, 1, slot(1));
  for (int32_t y = 0; y < height; ++y) {
    if (y >= 1 && y + 1 < height) PlaneRow(plane, y + 1, slot(y + 1));
    const int32_t* up = slot(std::max(y - 1, 0));
    const int32_t* mid = slot(y);
    const int32_t* down = slot(std::min(y + 1, height - 1));
    Pixel* out = edges + static_cast<size_t>(y) * stride;
    int32_t x = 1;
#if VFX_X86_PATHS
    if (path != KernelPath::kPlain)
      for (; x + 4 < width; x += 4) Sobel4(up, mid, down, x, out);
#else
    (void)path;
#endif
    for (; x < width - 1; ++x) out[x] = SobelAt(up, mid, down, x - 1, x, x + 1);
    out[0] = SobelAt(up, mid, down, 0, 0, std::min(1, width - 1));
    if (width > 1) out[width - 1] = SobelAt(up, mid, down, width - 2, width - 1, width - 1);
  }
}

// The nonzero edge values of a row lie in runs of columns [first, last];
// gaps shorter than kRunGap are kept inside a run, which bounds the number
// of runs per row.
struct Run {
  int32_t first, last;
};
constexpr int32_t kRunGap = 32;
size_t MaxRunsPerRow(int32_t width) { return static_cast<size_t>(width) / (kRunGap + 1) + 1; }

// The runs of every row: row y's are runs[start[y] .. start[y + 1]).
struct EdgeRuns {
  Run* runs;
  int32_t* start;  // height + 1 entries
};

void FindRuns(const Pixel* edges, int32_t height, int32_t width, const EdgeRuns& out) {
  int32_t count = 0;
  for (int32_t y = 0; y < height; ++y) {
    out.start[y] = count;
    const Pixel* row = edges + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      if (row[x] == 0) continue;
      if (count > out.start[y] && x - out.runs[count - 1].last <= kRunGap) {
        out.runs[count - 1].last = x;
      } else {
        out.runs[count++] = {x, x};
      }
    }
  }
  out.start[height > 0 ? height : 0] = count;
}

// ---------------------------------------------------------------------------
// Window sums. A weight depends on the distance alone and never grows with
// it, so each window row dy is a step function of the column offset t:
// w(dy, t) = the sum over the row's steps of delta x [|t| <= reach]. A step
// adds delta times the row's edge total over columns x - reach .. x + reach,
// the difference of two prefix sums, so a window costs one term per step (a
// few hundred even at K = 171, most with delta 1) instead of K x K products.
// Rows y - dy and y + dy share their steps and are added first ("folded").
// The sums are gathered one window row at a time, so that the folded row and
// the sums of the output row stay in the first-level cache.
//
// Sums are taken modulo 2^32: a prefix may wrap, but every difference and
// every window sum (at most SW x 2040, and SW never exceeds 37303, its value
// once the window holds the whole disc of nonzero weights) lies below 2^32.

struct Step {
  int32_t reach;
  uint32_t delta;
};

size_t MaxSteps(int32_t size) { return static_cast<size_t>(size / 2 + 1) * static_cast<size_t>(size / 2 + 1); }

// The steps of each window row dy: steps[rowStart[dy] .. rowStart[dy + 1]),
// those of delta 1 first (up to unitEnd[dy]); rowReach[dy] is the largest
// reach of the row.
struct WindowSteps {
  Step* steps;
  int32_t* rowStart;  // half + 2
  int32_t* unitEnd;   // half + 1
  int32_t* rowReach;  // half + 1
};

// Fills the steps of every window row. While the window's corners lie within
// a distance of 85 (K up to 121), every weight is at least `box`, the least
// weight of the window's outer columns: that much of each row's outermost
// step is taken out of the rows and worked once as a box over the whole
// window. Returns box (0 for wider windows).
uint32_t FillSteps(const int32_t* weights, int32_t size, const WindowSteps& out) {
  const int32_t half = size / 2;
  auto at = [&](int32_t dy, int32_t t) {
    return weights[static_cast<size_t>(half + dy) * static_cast<size_t>(size) + static_cast<size_t>(half + t)];
  };
  int32_t box = at(0, half);
  for (int32_t dy = 1; dy <= half; ++dy) box = std::min(box, at(dy, half));
  int32_t count = 0;
  for (int32_t dy = 0; dy <= half; ++dy) {
    out.rowStart[dy] = count;
    out.rowReach[dy] = -1;
    for (int32_t t = 0; t <= half; ++t) {
      const int32_t next = t < half ? at(dy, t + 1) : box;
      if (at(dy, t) > next) {
        out.steps[count++] = {t, static_cast<uint32_t>(at(dy, t) - next)};
        out.rowReach[dy] = t;
      }
    }
    Step* const first = out.steps + out.rowStart[dy];
    out.unitEnd[dy] = static_cast<int32_t>(
        std::stable_partition(first, out.steps + count, [](const Step& s) { return s.delta == 1; }) - out.steps);
  }
  out.rowStart[half + 1] = count;
  return static_cast<uint32_t>(box);
}

// Everything the window sums of one pass work with. A prefix row holds
// P(i), the sum of the edge values in columns below i, for i = -half ..
// width + half + kVectorColumns - 1 (0 before the row, its total after it);
// `length` entries, P(i) at index half + i.
struct SumWork {
  int32_t size, half, width, height;
  size_t length;
  WindowSteps steps;
  uint32_t* ring;    // `size` prefix rows: edge row r in slot r % size
  uint32_t* folded;  // one prefix row: rows y - dy and y + dy added
  int32_t* cover;    // width + 1, all zero between uses
  uint32_t* sums;    // width + kVectorColumns
  int64_t nextPrefix;  // the first edge row not yet in the ring
  // The box part of the weights (0: none), and the sum of the prefix rows
  // boxTop .. boxBottom, those of the window rows of the last output row.
  uint32_t box;
  uint32_t* boxRows;
  int64_t boxTop, boxBottom;
};

// Rows lie in 0 .. height - 1: their slot is a 32-bit remainder.
uint32_t* RingRow(const SumWork& w, int64_t row) {
  return w.ring + static_cast<size_t>(static_cast<uint32_t>(row) % static_cast<uint32_t>(w.size)) * w.length;
}

void PrefixRow(const Pixel* edgeRow, const SumWork& w, uint32_t* row) {
  std::fill(row, row + w.half + 1, 0u);
  uint32_t* p = row + w.half;  // P(0)
  uint32_t total = 0;
  for (int32_t x = 0; x < w.width; ++x) {
    total += edgeRow[x];
    p[x + 1] = total;
  }
  std::fill(p + w.width + 1, row + w.length, total);
}

// One window row's steps for columns x0 onwards: p0 points at the row's
// P(0); steps [0, unitCount) have delta 1, the rest [unitCount, count).
struct RowSteps {
  const uint32_t* p0;
  const Step* steps;
  int32_t unitCount, count;
};

#if VFX_X86_PATHS
inline __m128i Load128(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Lanes of 32-bit sums as the compiler's generic vectors: four make the
// SSE2 registers, eight the AVX2 ones, and the same code serves both. Their
// products keep the low 32 bits, as the sums modulo 2^32 want. The uint32_t
// they cover are not aligned to the vector, so they move through memcpy,
// which every compiler turns into unaligned loads and stores.
template <int lanes>
struct Lanes {
  typedef uint32_t Type __attribute__((vector_size(4 * lanes)));
};

// Adds a row's steps to the sums of the 4 x n columns from x0, for every x0
// from first to last in steps of that many (n lanes a vector).
template <int n>
__attribute__((always_inline)) inline void AddRowLanes(const RowSteps& row, ptrdiff_t first, ptrdiff_t last,
                                                       uint32_t* sums) {
  typedef typename Lanes<n>::Type Vector;
  auto at = [](const uint32_t* p) {
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  for (ptrdiff_t x0 = first; x0 <= last; x0 += 4 * n) {
    uint32_t* out = sums + x0;
    Vector a0 = at(out), a1 = at(out + n), a2 = at(out + 2 * n), a3 = at(out + 3 * n);
    const uint32_t* c = row.p0 + x0;
    int32_t s = 0;
    for (; s < row.unitCount; ++s) {
      const uint32_t* p = c + row.steps[s].reach + 1;
      const uint32_t* m = c - row.steps[s].reach;
      a0 += at(p) - at(m);
      a1 += at(p + n) - at(m + n);
      a2 += at(p + 2 * n) - at(m + 2 * n);
      a3 += at(p + 3 * n) - at(m + 3 * n);
    }
    for (; s < row.count; ++s) {
      const uint32_t* p = c + row.steps[s].reach + 1;
      const uint32_t* m = c - row.steps[s].reach;
      const uint32_t delta = row.steps[s].delta;
      a0 += (at(p) - at(m)) * delta;
      a1 += (at(p + n) - at(m + n)) * delta;
      a2 += (at(p + 2 * n) - at(m + 2 * n)) * delta;
      a3 += (at(p + 3 * n) - at(m + 3 * n)) * delta;
    }
    std::memcpy(out, &a0, sizeof a0);
    std::memcpy(out + n, &a1, sizeof a1);
    std::memcpy(out + 2 * n, &a2, sizeof a2);
    std::memcpy(out + 3 * n, &a3, sizeof a3);
  }
}

void AddRowSse2(const RowSteps& row, ptrdiff_t first, ptrdiff_t last, uint32_t* sums) {
  AddRowLanes<4>(row, first, last, sums);
}

__attribute__((target("avx2"))) void AddRowAvx2(const RowSteps& row, ptrdiff_t first, ptrdiff_t last, uint32_t* sums) {
  AddRowLanes<8>(row, first, last, sums);
}

__attribute__((target("avx2"))) inline __m256i Load256(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) void FoldRowsAvx2(const uint32_t* up, const uint32_t* down, uint32_t* out, size_t from,
                                                  size_t to) {
  size_t i = from;
  for (; i + 8 <= to; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_add_epi32(Load256(up + i), Load256(down + i)));
  for (; i < to; ++i) out[i] = up[i] + down[i];
}
#endif

// out[i] = up[i] + down[i] for i in from .. to - 1.
void FoldRows(KernelPath path, const uint32_t* up, const uint32_t* down, uint32_t* out, size_t from, size_t to) {
  size_t i = from;
#if VFX_X86_PATHS
  if (path == KernelPath::kAvx2) return FoldRowsAvx2(up, down, out, from, to);
  if (path == KernelPath::kSse2)
    for (; i + 4 <= to; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi32(Load128(up + i), Load128(down + i)));
#else
  (void)path;
#endif
  for (; i < to; ++i) out[i] = up[i] + down[i];
}

// sum[i] += row[i] (or -= when !add) for every entry of a prefix row.
void AddPrefixRow(KernelPath path, const uint32_t* row, uint32_t* sum, size_t length, bool add) {
  size_t i = 0;
#if VFX_X86_PATHS
  if (path != KernelPath::kPlain) {
    for (; i + 4 <= length; i += 4) {
      __m128i* out = reinterpret_cast<__m128i*>(sum + i);
      _mm_storeu_si128(out, add ? _mm_add_epi32(_mm_loadu_si128(out), Load128(row + i))
                                : _mm_sub_epi32(_mm_loadu_si128(out), Load128(row + i)));
    }
  }
#else
  (void)path;
#endif
  for (; i < length; ++i) sum[i] = add ? sum[i] + row[i] : sum[i] - row[i];
}

void AddRow(KernelPath path, const RowSteps& row, ptrdiff_t first, ptrdiff_t last, uint32_t* sums) {
  switch (path) {
#if VFX_X86_PATHS
    case KernelPath::kAvx2: return AddRowAvx2(row, first, last, sums);
    case KernelPath::kSse2: return AddRowSse2(row, first, last, sums);
#endif
    default:
      for (ptrdiff_t x = first; x <= last; ++x) {
        uint32_t sum = 0;
        for (int32_t s = 0; s < row.count; ++s) {
          const Step& step = row.steps[s];
          sum += step.delta * (row.p0[x + step.reach + 1] - row.p0[x - step.reach]);
        }
        sums[x] += sum;
      }
      return;
  }
}

int32_t ColumnsAtOnce(KernelPath path) {
  switch (path) {
    case KernelPath::kAvx2: return 32;
    case KernelPath::kSse2: return 16;
    default: return 1;
  }
}

// Window sums of the columns first .. last, where some window row has an
// edge within reach. The vector paths also give exact sums for the columns
// up to the end of their last group of columns.
void SumStretch(KernelPath path, const SumWork& w, int32_t y, int32_t first, int32_t last) {
  const int32_t columns = ColumnsAtOnce(path);
  const ptrdiff_t stop = ptrdiff_t{first} + (last - first) / columns * columns + columns - 1;
  std::fill(w.sums + first, w.sums + stop + 1, 0u);
  for (int32_t dy = 0; dy <= w.half; ++dy) {
    const int32_t reach = w.steps.rowReach[dy];
    const bool up = y >= dy, down = dy > 0 && int64_t{y} + dy < w.height;
    if (reach < 0 || !(up || down)) continue;
    const uint32_t* row = up ? RingRow(w, y - dy) : RingRow(w, int64_t{y} + dy);
    if (up && down) {
      // Only the prefixes this row's steps read: P(first - reach) .. P(stop + reach + 1).
      FoldRows(path, row, RingRow(w, int64_t{y} + dy), w.folded, static_cast<size_t>(first - reach + w.half),
               static_cast<size_t>(stop + reach + 2 + w.half));
      row = w.folded;
    }
    const int32_t start = w.steps.rowStart[dy];
    const RowSteps steps{row + w.half, w.steps.steps + start, w.steps.unitEnd[dy] - start,
                         w.steps.rowStart[dy + 1] - start};
    AddRow(path, steps, first, last, w.sums);
  }
  if (w.box != 0) {
    const Step step{w.half, w.box};
    AddRow(path, RowSteps{w.boxRows + w.half, &step, w.box == 1 ? 1 : 0, 1}, first, last, w.sums);
  }
}

// Window sums of output row y into w.sums[0 .. width). Only the columns
// within reach of an edge of some window row are worked; the rest are 0.
void WindowSumsOfRow(KernelPath path, SumWork& w, const Pixel* edges, const EdgeRuns& runs, int32_t y) {
  const size_t stride = static_cast<size_t>(w.width);
  const int64_t top = std::max<int64_t>(0, int64_t{y} - w.half);
  const int64_t bottom = std::min<int64_t>(w.height - 1, int64_t{y} + w.half);
  // Rows leave the box before their ring slots take new rows.
  if (w.box != 0)
    for (; w.boxTop < top; ++w.boxTop)
      if (w.boxTop <= w.boxBottom) AddPrefixRow(path, RingRow(w, w.boxTop), w.boxRows, w.length, false);
  for (; w.nextPrefix <= bottom; ++w.nextPrefix)
    PrefixRow(edges + static_cast<size_t>(w.nextPrefix) * stride, w, RingRow(w, w.nextPrefix));
  if (w.box != 0) {
    for (int64_t r = std::max(top, w.boxBottom + 1); r <= bottom; ++r)
      AddPrefixRow(path, RingRow(w, r), w.boxRows, w.length, true);
    w.boxTop = top;
    w.boxBottom = bottom;
  }

  // Columns within reach of some run of the window rows.
  for (int64_t r = top; r <= bottom; ++r) {
    for (int32_t i = runs.start[r]; i < runs.start[r + 1]; ++i) {
      ++w.cover[std::max(0, runs.runs[i].first - w.half)];
      --w.cover[std::min(int64_t{w.width}, int64_t{runs.runs[i].last} + w.half + 1)];
    }
  }
  std::fill(w.sums, w.sums + w.width, 0u);
  int32_t depth = 0, first = 0;
  for (ptrdiff_t x = 0; x <= w.width; ++x) {
    const int32_t before = depth;
    depth += w.cover[x];
    w.cover[x] = 0;
    if (before == 0 && depth > 0) first = static_cast<int32_t>(x);
    if (before > 0 && depth == 0) SumStretch(path, w, y, first, static_cast<int32_t>(x - 1));
  }
}

// ---------------------------------------------------------------------------
// The blend of one pixel with its window sum.

struct Glow {
  int64_t cap;
  double capValue;  // cap, exactly
  int32_t red, green, blue;
};

int32_t Clamp255(int32_t value) { return std::clamp(value, 0, 255); }

// value truncated toward zero and limited to 0 .. 255 (limited first, so the
// conversion never sees a value past 32 bits).
int32_t Channel255(double value) { return static_cast<int32_t>(std::min(std::max(value, 0.0), 255.0)); }

// With a narrow cap (at most kNarrowCap) the glow share q fits a 32-bit
// conversion; a wider one takes it in doubles, exact as integers there.
template <bool narrowCap>
Pixel GlowPixel(Pixel pixel, int32_t sum, const Glow& glow) {
  const int32_t a = static_cast<int32_t>(AlphaOf(pixel));
  // Far from edges an opaque or a clear pixel stays as it is: Q is 0, every
  // channel is c x Cap / Cap (exact), and the alpha gains nothing.
  if (sum == 0 && (a == 0 || a == 255)) return pixel;
  const double cap = glow.capValue;
  const double v = sum < glow.cap ? static_cast<double>(sum) : cap;
  const double share = static_cast<double>(255 - a) * cap * kOneIn255 + static_cast<double>(a) * v * kOneIn255;
  const double take = narrowCap ? static_cast<double>(static_cast<int32_t>(share)) : std::trunc(share);
  const double keep = cap - take;
  auto channel = [&](uint32_t own, int32_t tint) {
    return Channel255((static_cast<double>(own) * keep + static_cast<double>(tint) * take) / cap);
  };
  // v / cap lies in -1016 .. 1 (only a single negative weight makes it negative).
  const int32_t newAlpha = Clamp255(a + static_cast<int32_t>(v / cap * 255.0));
  if (newAlpha == 0) return pixel & 0x00ffffffu;
  return MakePixel(static_cast<uint32_t>(newAlpha), static_cast<uint32_t>(channel(RedOf(pixel), glow.red)),
                   static_cast<uint32_t>(channel(GreenOf(pixel), glow.green)),
                   static_cast<uint32_t>(channel(BlueOf(pixel), glow.blue)));
}

template <bool narrowCap>
void GlowRow(Pixel* row, const uint32_t* sums, const Pixel* edgeRow, int32_t singleWeight, int32_t width,
             const Glow& glow) {
  for (int32_t x = 0; x < width; ++x) {
    // A single weight lies in -127 .. 255, so its product with an edge fits.
    const int32_t sum = sums != nullptr ? static_cast<int32_t>(sums[x])
                                        : singleWeight * static_cast<int32_t>(edgeRow[x]) / 255;
    row[x] = GlowPixel<narrowCap>(row[x], sum, glow);
  }
}

#if VFX_X86_PATHS
// GlowPixel<true> for two pixels (alpha `a`, sums `sum`, colours `own` in
// the low two 32-bit lanes), the same operations in the same order.
struct GlowLanes {
  __m128i alpha, red, green, blue;  // low two lanes
};

inline __m128i ChannelLanes(__m128d own, __m128d tint, __m128d keep, __m128d take, __m128d cap) {
  const __m128d value = _mm_div_pd(_mm_add_pd(_mm_mul_pd(own, keep), _mm_mul_pd(tint, take)), cap);
  return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(value, _mm_setzero_pd()), _mm_set1_pd(255.0)));
}

inline GlowLanes GlowTwo(__m128i a, __m128i sum, __m128i red, __m128i green, __m128i blue, const Glow& glow) {
  const __m128d cap = _mm_set1_pd(glow.capValue), oneIn255 = _mm_set1_pd(kOneIn255);
  const __m128d alpha = _mm_cvtepi32_pd(a);
  const __m128d v = _mm_min_pd(_mm_cvtepi32_pd(sum), cap);
  const __m128d share = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(_mm_set1_pd(255.0), alpha), cap), oneIn255),
                                   _mm_mul_pd(_mm_mul_pd(alpha, v), oneIn255));
  const __m128d take = _mm_cvtepi32_pd(_mm_cvttpd_epi32(share));
  const __m128d keep = _mm_sub_pd(cap, take);
  GlowLanes out;
  out.alpha = _mm_add_epi32(a, _mm_cvttpd_epi32(_mm_mul_pd(_mm_div_pd(v, cap), _mm_set1_pd(255.0))));
  out.red = ChannelLanes(_mm_cvtepi32_pd(red), _mm_set1_pd(glow.red), keep, take, cap);
  out.green = ChannelLanes(_mm_cvtepi32_pd(green), _mm_set1_pd(glow.green), keep, take, cap);
  out.blue = ChannelLanes(_mm_cvtepi32_pd(blue), _mm_set1_pd(glow.blue), keep, take, cap);
  return out;
}

// GlowRow<true> with window sums, four pixels at a time.
void GlowRowSse2(Pixel* row, const uint32_t* sums, int32_t width, const Glow& glow) {
  const __m128i byte = _mm_set1_epi32(0xff), zero = _mm_setzero_si128();
  auto high = [](__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)); };
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x));
    const __m128i a = _mm_srli_epi32(pixels, 24);
    // Far from edges an opaque or a clear pixel stays as it is.
    const __m128i untouched = _mm_and_si128(
        _mm_cmpeq_epi32(sum, zero), _mm_or_si128(_mm_cmpeq_epi32(a, zero), _mm_cmpeq_epi32(a, byte)));
    if (_mm_movemask_epi8(untouched) == 0xffff) continue;
    const __m128i r = _mm_and_si128(_mm_srli_epi32(pixels, 16), byte);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(pixels, 8), byte);
    const __m128i b = _mm_and_si128(pixels, byte);
    const GlowLanes lo = GlowTwo(a, sum, r, g, b, glow);
    const GlowLanes hi = GlowTwo(high(a), high(sum), high(r), high(g), high(b), glow);
    // Alpha limited to 0 .. 255 by saturating packs.
    const __m128i alpha16 = _mm_packs_epi32(_mm_unpacklo_epi64(lo.alpha, hi.alpha), zero);
    const __m128i alpha = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_packus_epi16(alpha16, zero), zero), zero);
    const __m128i glowed = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi32(alpha, 24), _mm_slli_epi32(_mm_unpacklo_epi64(lo.red, hi.red), 16)),
        _mm_or_si128(_mm_slli_epi32(_mm_unpacklo_epi64(lo.green, hi.green), 8), _mm_unpacklo_epi64(lo.blue, hi.blue)));
    // A pixel whose alpha comes out 0 keeps its colours.
    const __m128i clear = _mm_cmpeq_epi32(alpha, zero);
    const __m128i result = _mm_or_si128(_mm_andnot_si128(clear, glowed),
                                        _mm_and_si128(clear, _mm_and_si128(pixels, _mm_set1_epi32(0x00ffffff))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                     _mm_or_si128(_mm_andnot_si128(untouched, result), _mm_and_si128(untouched, pixels)));
  }
  for (; x < width; ++x) row[x] = GlowPixel<true>(row[x], static_cast<int32_t>(sums[x]), glow);
}
#endif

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
  std::unique_ptr<int32_t[]> runStart;
  std::unique_ptr<uint32_t[]> ring, folded, boxRows;
  std::unique_ptr<int32_t[]> cover;
  std::unique_ptr<uint32_t[]> sums;
};

// Entries of a prefix row of a frame `columns` wide for a window of `size`.
int64_t PrefixLength(int32_t size, int32_t columns) { return int64_t{columns} + 2 * (size / 2) + kVectorColumns; }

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
  m.runs = TryAllocate<Run>(static_cast<size_t>(rows) * MaxRunsPerRow(columns));
  m.runStart = TryAllocate<int32_t>(static_cast<size_t>(rows) + 1);
  m.ring = TryAllocateUnset<uint32_t>(static_cast<size_t>(size) * static_cast<size_t>(length));
  m.folded = TryAllocate<uint32_t>(static_cast<size_t>(length));
  m.boxRows = TryAllocate<uint32_t>(static_cast<size_t>(length));
  m.cover = TryAllocate<int32_t>(static_cast<size_t>(columns) + 1);
  m.sums = TryAllocate<uint32_t>(static_cast<size_t>(columns) + kVectorColumns);
  return m.steps && m.rowStart && m.unitEnd && m.rowReach && m.runs && m.runStart && m.ring && m.folded && m.boxRows && m.cover &&
         m.sums;
}

// What a frame without Pixels does: no working memory, only the progress
// calls and abort tests of each row where a window wider than 1 has them, in
// the order of the passes below. A window too large for any memory fails as
// its allocation would.
int32_t EmptyFrameProgress(int32_t size, int32_t height, bool twoFields, TestAbortFn testAbort,
                           ProgressIndicateFn progress) {
  if (size < 1) return 0;
  if (size > 1) {
    // 64-bit rows: a height of INT32_MAX would carry a field's y past it.
    for (int32_t n = 0; n < (twoFields ? 2 : 1); ++n) {
      for (int64_t y = twoFields ? n : 0; y < height; y += twoFields ? 2 : 1) {
        ReportProgress(progress, static_cast<int32_t>(!twoFields ? y : n == 0 ? y / 2 : (height + y) / 2), height);
        if (AbortRequested(testAbort)) return 0;
      }
    }
  }
  ReportProgress(progress, height, height);
  return 1;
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

int32_t EdgeGlowFrame(float brightness, float thickness, int32_t red, int32_t green, int32_t blue,
                      Pixel* source, Pixel* destination, int32_t height, int32_t width,
                      TestAbortFn testAbort, ProgressIndicateFn progress, int32_t fieldMode) {
  const size_t count = PixelCount(height, width);
  const double spread = Spread(thickness, height, width);
  const int32_t fullSize = WindowSizeOfSpread(spread);
  // -1 (a window too large for any memory) stays: it takes the no-memory path.
  const int32_t size = std::min(fullSize, kWidestEffectiveWindow);
  if (thickness == 0.0f || size == 0) {  // no glow; size 0: a negative Thickness leaves no window
    CopyFrame(source, destination, count);
    return 1;
  }
  // An empty frame touches no memory; its rows still report progress.
  if (width < 0) width = 0;
  const bool twoFields = fieldMode != 0 && height >= 2;
  if (count == 0) return EmptyFrameProgress(size, height, twoFields, testAbort, progress);

  WorkingMemory memory;
  if (!Allocate(memory, size, std::max(height, 0), width)) {
    CopyFrame(source, destination, count);
    return 0;
  }
  const KernelPath path = ActiveKernelPath();
  const int32_t half = size / 2;
  int64_t weightSum = 1;
  SumWork sums{};
  if (size > 1) {
    FillGlowWeights(size, memory.weights.get());
    weightSum = std::accumulate(memory.weights.get(), memory.weights.get() + static_cast<size_t>(size) * size, int64_t{0});
    const WindowSteps steps{memory.steps.get(), memory.rowStart.get(), memory.unitEnd.get(), memory.rowReach.get()};
    const uint32_t box = FillSteps(memory.weights.get(), size, steps);
    sums = {size, half, width, height, static_cast<size_t>(PrefixLength(size, width)), steps, memory.ring.get(),
            memory.folded.get(), memory.cover.get(), memory.sums.get(), 0, box, memory.boxRows.get(), 0, -1};
  } else {
    memory.weights[0] = static_cast<int32_t>(static_cast<float>(spread) * 128.0f);
  }
  const int64_t cap = GlowCap(weightSum, GlowSaturation(brightness));
  const Glow glow{cap, static_cast<double>(cap), red, green, blue};
  const bool narrowCap = cap <= kNarrowCap;

  // Without fields one pass over every row; with them the even rows from the
  // first field's plane, then the odd rows from the second's. Progress counts
  // 0 .. height - 1 across both.
  struct Pass {
    int32_t own, firstRow, rowStep;
  };
  const Pass passes[2] = {{twoFields ? 0 : -1, 0, twoFields ? 2 : 1}, {1, 1, 2}};
  const size_t stride = static_cast<size_t>(width);
  const EdgeRuns runs{memory.runs.get(), memory.runStart.get()};
  Pixel* const edges = destination;  // the edge map lives in destination until the end
  for (int32_t n = 0; n < (twoFields ? 2 : 1); ++n) {
    const Pass& pass = passes[n];
    EdgeMap(path, AlphaPlane{source, height, width, pass.own}, memory.planeRows.get(), edges);
    if (size > 1) {
      FindRuns(edges, height, width, runs);
      sums.nextPrefix = 0;
      sums.boxTop = 0;
      sums.boxBottom = -1;
      std::fill(sums.boxRows, sums.boxRows + sums.length, 0u);
    }
    for (int64_t y64 = pass.firstRow; y64 < height; y64 += pass.rowStep) {
      const int32_t y = static_cast<int32_t>(y64);
      if (size > 1) {
        ReportProgress(progress, !twoFields ? y : n == 0 ? y / 2 : static_cast<int32_t>((int64_t{height} + y) / 2), height);
        if (AbortRequested(testAbort)) return 0;
        WindowSumsOfRow(path, sums, edges, runs, y);
      }
      Pixel* row = source + y * stride;
      const Pixel* edgeRow = edges + y * stride;
      const uint32_t* rowSums = size > 1 ? memory.sums.get() : nullptr;
#if VFX_X86_PATHS
      if (narrowCap && rowSums != nullptr && path != KernelPath::kPlain) {
        GlowRowSse2(row, rowSums, width, glow);
        continue;
      }
#endif
      if (narrowCap) {
        GlowRow<true>(row, rowSums, edgeRow, memory.weights[0], width, glow);
      } else {
        GlowRow<false>(row, rowSums, edgeRow, memory.weights[0], width, glow);
      }
    }
  }
  CopyFrame(source, destination, count);
  ReportProgress(progress, height, height);
  return 1;
}
