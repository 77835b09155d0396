#include "haloedge_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>

#include "bounded.h"

#if defined(__SSE2__)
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
// Vector sums read and write up to 16 lanes past the last column they need.
constexpr int32_t kVectorSlack = 16;

template <typename T>
std::unique_ptr<T[]> TryAllocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count > 0 ? count : 1]());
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

// One plane row: a copy of source alpha, the mean of the rows around it, or a
// copy of the row above / below.
void AlphaRow(const Pixel* sourceRow, int32_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) row[x] = static_cast<int32_t>(AlphaOf(sourceRow[x]));
}
void MeanRow(const int32_t* above, const int32_t* below, int32_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) row[x] = (above[x] + below[x]) / 2;
}

// The plane of one field: its own rows (parity `own`) from source, the other
// rows interpolated; a row without a neighbour on one side copies the other.
void FieldPlane(const Pixel* source, int32_t* plane, int32_t height, int32_t width, int32_t own) {
  const size_t stride = static_cast<size_t>(width);
  auto row = [&](int64_t y) { return plane + static_cast<size_t>(y) * stride; };
  // Rows step by 2 in 64 bits: a height of INT32_MAX would carry y past it.
  for (int64_t y = own; y < height; y += 2) AlphaRow(source + static_cast<size_t>(y) * stride, row(y), width);
  for (int64_t y = 1 - own; y < height; y += 2) {
    if (y == 0) {
      std::copy(row(1), row(1) + width, row(0));
    } else if (y + 1 < height) {
      MeanRow(row(y - 1), row(y + 1), row(y), width);
    } else {
      std::copy(row(y - 1), row(y - 1) + width, row(y));
    }
  }
}

// Sobel magnitude |GY| + |GX| at column x, neighbours l and r clamped.
inline Pixel SobelAt(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t l, int32_t x, int32_t r) {
  const int32_t gy = down[l] + 2 * down[x] + down[r] - up[l] - 2 * up[x] - up[r];
  const int32_t gx = up[l] + 2 * mid[l] + down[l] - up[r] - 2 * mid[r] - down[r];
  return static_cast<Pixel>(std::abs(gy) + std::abs(gx));
}

#if defined(__SSE2__)
inline __m128i Load4(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Abs32(__m128i v) {
  const __m128i sign = _mm_srai_epi32(v, 31);
  return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}
#endif

// The edge map of a plane: neighbours outside the frame take the nearest
// border value, rows and columns clamped independently.
void EdgeMap(const int32_t* plane, Pixel* edges, int32_t height, int32_t width) {
  if (width <= 0) return;
  const size_t stride = static_cast<size_t>(width);
  for (int32_t y = 0; y < height; ++y) {
    const int32_t* up = plane + static_cast<size_t>(std::max(y - 1, 0)) * stride;
    const int32_t* mid = plane + static_cast<size_t>(y) * stride;
    const int32_t* down = plane + static_cast<size_t>(std::min(y + 1, height - 1)) * stride;
    Pixel* out = edges + static_cast<size_t>(y) * stride;
    int32_t x = 1;
#if defined(__SSE2__)
    for (; x + 4 < width; x += 4) {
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
// Window sums. The weights are symmetric in both directions, so the window
// rows at y - dy and y + dy share one weight row and are added first (the
// "folded" row), and within a row the columns at x - t and x + t share one
// weight. Folded values stay below 2 x 2040 and their column pairs below
// 4 x 2040, so they fit 16-bit lanes; products with weights up to 255 need
// the 32-bit lanes of a multiply-add of 16-bit pairs.

// Weights fall to 0 beyond a distance of 85, so large windows are mostly
// empty: each folded row only runs to its last nonzero weight. For the same
// reason SW never exceeds 37303 (its value once the window holds the whole
// disc of nonzero weights), and every window sum, at most SW x 2040, fits the
// 32-bit lanes.
struct Window {
  int32_t size;  // K, odd, > 1
  int32_t half;
  const int32_t* weights;  // K x K
  const int32_t* reach;    // per dy 0 .. half: last t with a nonzero weight, -1 for none
  int32_t pairCount;       // weight pairs per folded row: (half + 2) / 2
  const int32_t* pairs;    // (half + 1) x pairCount: w(2p) | w(2p + 1) << 16, w(t > half) = 0
  int32_t pad;             // zero margin on each side of a folded row
};

// Weight at vertical offset dy and horizontal offset t, both 0 .. half.
int32_t WeightAt(const Window& w, int32_t dy, int32_t t) {
  return w.weights[static_cast<size_t>(w.half + dy) * static_cast<size_t>(w.size) + static_cast<size_t>(w.half + t)];
}

void FillReach(const Window& w, int32_t* reach) {
  for (int32_t dy = 0; dy <= w.half; ++dy) {
    reach[dy] = -1;
    for (int32_t t = 0; t <= w.half; ++t)
      if (WeightAt(w, dy, t) != 0) reach[dy] = t;
  }
}

void FillWeightPairs(const Window& w, int32_t* pairs) {
  for (int32_t dy = 0; dy <= w.half; ++dy) {
    for (int32_t p = 0; p < w.pairCount; ++p) {
      const int32_t t = 2 * p;
      const int32_t lo = WeightAt(w, dy, t);
      const int32_t hi = t + 1 <= w.half ? WeightAt(w, dy, t + 1) : 0;
      pairs[static_cast<size_t>(dy) * static_cast<size_t>(w.pairCount) + static_cast<size_t>(p)] =
          lo | (hi << 16);
    }
  }
}

// Adds the folded row (v points at its column 0, with w.pad zeros on either
// side) weighted by row dy into acc, for outputs first .. last. The vector
// versions may also write up to 15 outputs past last.
void AccumulatePortable(const Window& w, int32_t dy, const int16_t* v, int32_t first, int32_t last,
                        int64_t* acc) {
  for (int32_t x = first; x <= last; ++x) {
    int64_t sum = int64_t{WeightAt(w, dy, 0)} * v[x];
    for (int32_t t = 1; t <= w.reach[dy]; ++t) sum += int64_t{WeightAt(w, dy, t)} * (v[x - t] + v[x + t]);
    acc[x] += sum;
  }
}

#if defined(__SSE2__)
inline __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__attribute__((target("avx2"))) inline __m256i Load16(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void AccumulateSse2(const Window& w, int32_t dy, const int16_t* v, int32_t first, int32_t last,
                    int32_t* acc) {
  const int32_t* pairs = w.pairs + static_cast<size_t>(dy) * static_cast<size_t>(w.pairCount);
  const int32_t pairCount = (w.reach[dy] + 2) / 2;
  for (int32_t x0 = first; x0 <= last; x0 += 8) {
    const int16_t* c = v + x0;
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    for (int32_t p = 0; p < pairCount; ++p) {
      const int32_t t = 2 * p;
      const __m128i a = t == 0 ? Load8(c) : _mm_add_epi16(Load8(c - t), Load8(c + t));
      const __m128i b = _mm_add_epi16(Load8(c - t - 1), Load8(c + t + 1));
      const __m128i weight = _mm_set1_epi32(pairs[p]);
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weight));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weight));
    }
    __m128i* out = reinterpret_cast<__m128i*>(acc + x0);
    _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), low));
    _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), high));
  }
}

__attribute__((target("avx2"))) void AccumulateAvx2(const Window& w, int32_t dy, const int16_t* v,
                                                    int32_t first, int32_t last, int32_t* acc) {
  const int32_t* pairs = w.pairs + static_cast<size_t>(dy) * static_cast<size_t>(w.pairCount);
  const int32_t pairCount = (w.reach[dy] + 2) / 2;
  for (int32_t x0 = first; x0 <= last; x0 += 16) {
    const int16_t* c = v + x0;
    // Unpacking works per 128-bit half: `low` gathers outputs 0-3 and 8-11,
    // `high` outputs 4-7 and 12-15.
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    for (int32_t p = 0; p < pairCount; ++p) {
      const int32_t t = 2 * p;
      const __m256i a = t == 0 ? Load16(c) : _mm256_add_epi16(Load16(c - t), Load16(c + t));
      const __m256i b = _mm256_add_epi16(Load16(c - t - 1), Load16(c + t + 1));
      const __m256i weight = _mm256_set1_epi32(pairs[p]);
      low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weight));
      high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weight));
    }
    __m256i* out = reinterpret_cast<__m256i*>(acc + x0);
    _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), _mm256_permute2x128_si256(low, high, 0x20)));
    _mm256_storeu_si256(out + 1, _mm256_add_epi32(_mm256_loadu_si256(out + 1), _mm256_permute2x128_si256(low, high, 0x31)));
  }
}
#endif

// v[x] = a[x] + b[x] (b may be null) for x in first .. last.
void FoldRows(const Pixel* a, const Pixel* b, int16_t* v, int32_t first, int32_t last) {
  int32_t x = first;
#if defined(__SSE2__)
  auto load = [](const Pixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (; x + 7 <= last; x += 8) {
    __m128i low = load(a + x), high = load(a + x + 4);
    if (b != nullptr) {
      low = _mm_add_epi32(low, load(b + x));
      high = _mm_add_epi32(high, load(b + x + 4));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), _mm_packs_epi32(low, high));
  }
#endif
  for (; x <= last; ++x) v[x] = static_cast<int16_t>(a[x] + (b != nullptr ? b[x] : 0u));
}

// Working rows for the window sums of one output row.
struct SumRows {
  int16_t* folded;  // width + 2 * pad, all zero between uses
  int32_t* acc32;   // width + 16
  int64_t* sums;    // width
};

// Adds the window rows y - dy and y + dy (one of them may be absent) over
// the columns first .. last, where all their nonzero edge values lie.
void AddFoldedRows(GlowSumPath path, const Window& w, int32_t dy, const Pixel* above, const Pixel* below,
                   int32_t first, int32_t last, int32_t width, const SumRows& rows) {
  int16_t* v = rows.folded + w.pad;
  FoldRows(above != nullptr ? above : below, above != nullptr ? below : nullptr, v, first, last);
  const int32_t outFirst = std::max(0, first - w.reach[dy]);
  const int32_t outLast = std::min(width - 1, last + w.reach[dy]);
  switch (path) {
#if defined(__SSE2__)
    case GlowSumPath::Sse2: AccumulateSse2(w, dy, v, outFirst, outLast, rows.acc32); break;
    case GlowSumPath::Avx2: AccumulateAvx2(w, dy, v, outFirst, outLast, rows.acc32); break;
#endif
    default: AccumulatePortable(w, dy, v, outFirst, outLast, rows.sums); break;
  }
  std::fill(v + first, v + last + 1, int16_t{0});
}

// Window sums of output row y into rows.sums[0 .. width). Each pair of
// window rows is added run by run: runs of the two rows closer than twice
// the weights' reach are joined, farther ones are added apart, so that
// columns far from any edge cost nothing. (A vector lane past a run's last
// output only ever adds 0: the folded row holds nothing else.)
void WindowSumsOfRow(GlowSumPath path, const Window& w, const Pixel* edges, const EdgeRuns& runs,
                     int32_t height, int32_t width, int32_t y, const SumRows& rows) {
  const size_t stride = static_cast<size_t>(width);
  const bool wide = path != GlowSumPath::Portable;
  if (wide) {
    std::fill(rows.acc32, rows.acc32 + width, 0);
  } else {
    std::fill(rows.sums, rows.sums + width, 0);
  }
  for (int32_t dy = 0; dy <= w.half; ++dy) {
    const int32_t reach = w.reach[dy];
    if (reach < 0) continue;
    const int32_t up = y - dy, down = dy > 0 && y + dy < height ? y + dy : -1;
    if (up < 0 && down < 0) continue;
    const Pixel* above = up >= 0 ? edges + static_cast<size_t>(up) * stride : nullptr;
    const Pixel* below = down >= 0 ? edges + static_cast<size_t>(down) * stride : nullptr;
    // Walk both rows' runs in column order.
    const Run* a = up >= 0 ? runs.runs + runs.start[up] : nullptr;
    const Run* aEnd = up >= 0 ? runs.runs + runs.start[up + 1] : nullptr;
    const Run* b = down >= 0 ? runs.runs + runs.start[down] : nullptr;
    const Run* bEnd = down >= 0 ? runs.runs + runs.start[down + 1] : nullptr;
    Run joined{0, -1};
    while (a != aEnd || b != bEnd) {
      const bool takeA = b == bEnd || (a != aEnd && a->first <= b->first);
      const Run next = takeA ? *a++ : *b++;
      if (joined.last >= joined.first && next.first - joined.last > 2 * reach) {
        AddFoldedRows(path, w, dy, above, below, joined.first, joined.last, width, rows);
        joined = next;
      } else if (joined.last >= joined.first) {
        joined.last = std::max(joined.last, next.last);
      } else {
        joined = next;
      }
    }
    if (joined.last >= joined.first) AddFoldedRows(path, w, dy, above, below, joined.first, joined.last, width, rows);
  }
  if (wide) std::copy(rows.acc32, rows.acc32 + width, rows.sums);
}

// ---------------------------------------------------------------------------
// The blend of one pixel with its window sum.

struct Glow {
  int64_t cap;
  int32_t red, green, blue;
};

int32_t Clamp255(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, 255)); }

Pixel GlowPixel(Pixel pixel, int64_t sum, const Glow& glow) {
  const int32_t a = static_cast<int32_t>(AlphaOf(pixel));
  // Far from edges an opaque or a clear pixel stays as it is: Q is 0, every
  // channel is c x Cap / Cap (exact), and the alpha gains nothing.
  if (sum == 0 && (a == 0 || a == 255)) return pixel;
  const int64_t v = std::min(sum, glow.cap);
  const double cap = static_cast<double>(glow.cap);
  const int64_t q = static_cast<int64_t>(static_cast<double>(255 - a) * cap * kOneIn255 +
                                         static_cast<double>(a) * static_cast<double>(v) * kOneIn255);
  const double keep = static_cast<double>(glow.cap - q);
  const double take = static_cast<double>(q);
  auto channel = [&](uint32_t own, int32_t tint) {
    return Clamp255(static_cast<int64_t>((static_cast<double>(own) * keep + static_cast<double>(tint) * take) / cap));
  };
  const int32_t newAlpha = Clamp255(a + static_cast<int64_t>(static_cast<double>(v) / cap * 255.0));
  if (newAlpha == 0) return pixel & 0x00ffffffu;
  return MakePixel(static_cast<uint32_t>(newAlpha), static_cast<uint32_t>(channel(RedOf(pixel), glow.red)),
                   static_cast<uint32_t>(channel(GreenOf(pixel), glow.green)),
                   static_cast<uint32_t>(channel(BlueOf(pixel), glow.blue)));
}

bool FitsCount(int64_t a, int64_t b, size_t elementSize) {
  return a >= 0 && b >= 0 &&
         (a == 0 || static_cast<uint64_t>(b) <= std::numeric_limits<size_t>::max() / elementSize / static_cast<uint64_t>(a));
}

// Everything one call works in, taken from the heap.
struct WorkingMemory {
  std::unique_ptr<int32_t[]> weights;  // K x K
  std::unique_ptr<int32_t[]> plane1, plane2;
  // For the window sums (K > 1):
  std::unique_ptr<int32_t[]> reach, pairs;
  std::unique_ptr<Run[]> runs;
  std::unique_ptr<int32_t[]> runStart;
  std::unique_ptr<int16_t[]> folded;
  std::unique_ptr<int32_t[]> acc32;
  std::unique_ptr<int64_t[]> sums;
};

// False when any part cannot be had (nothing has been touched then).
bool Allocate(WorkingMemory& m, int32_t size, int32_t rows, int32_t columns, bool twoFields, bool vectorSums) {
  if (size < 1 || !FitsCount(size, size, sizeof(int32_t)) || !FitsCount(rows, columns, sizeof(int32_t))) return false;
  const size_t pixels = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  m.weights = TryAllocate<int32_t>(static_cast<size_t>(size) * static_cast<size_t>(size));
  m.plane1 = TryAllocate<int32_t>(pixels);
  if (twoFields) m.plane2 = TryAllocate<int32_t>(pixels);
  if (!m.weights || !m.plane1 || (twoFields && !m.plane2)) return false;
  if (size == 1) return true;
  const size_t half = static_cast<size_t>(size / 2);
  m.reach = TryAllocate<int32_t>(half + 1);
  if (vectorSums) m.pairs = TryAllocate<int32_t>((half + 1) * ((half + 2) / 2));
  if (!FitsCount(rows, static_cast<int64_t>(MaxRunsPerRow(columns)), sizeof(Run))) return false;
  m.runs = TryAllocate<Run>(static_cast<size_t>(rows) * MaxRunsPerRow(columns));
  m.runStart = TryAllocate<int32_t>(static_cast<size_t>(rows) + 1);
  m.folded = TryAllocate<int16_t>(static_cast<size_t>(columns) + 2 * (half + kVectorSlack));
  m.acc32 = TryAllocate<int32_t>(static_cast<size_t>(columns) + kVectorSlack);
  m.sums = TryAllocate<int64_t>(static_cast<size_t>(columns));
  return m.reach && (m.pairs || !vectorSums) && m.runs && m.runStart && m.folded && m.acc32 && m.sums;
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

bool GlowSumPathAvailable(GlowSumPath path) {
  switch (path) {
    case GlowSumPath::Portable: return true;
#if defined(__SSE2__)
    case GlowSumPath::Sse2: return true;
    case GlowSumPath::Avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2") != 0;
#endif
    default: return false;
  }
}

int32_t EdgeGlowFrameUsing(GlowSumPath path, float brightness, float thickness, int32_t red,
                           int32_t green, int32_t blue, Pixel* source, Pixel* destination,
                           int32_t height, int32_t width, TestAbortFn testAbort,
                           ProgressIndicateFn progress, int32_t fieldMode) {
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
  if (!Allocate(memory, size, std::max(height, 0), width, twoFields, path != GlowSumPath::Portable)) {
    CopyFrame(source, destination, count);
    return 0;
  }
  int64_t weightSum = 1;
  Window window{size, size / 2, memory.weights.get(), memory.reach.get(), (size / 2 + 2) / 2, memory.pairs.get(),
                size / 2 + kVectorSlack};
  if (size > 1) {
    FillGlowWeights(size, memory.weights.get());
    weightSum = std::accumulate(memory.weights.get(), memory.weights.get() + static_cast<size_t>(size) * size, int64_t{0});
    FillReach(window, memory.reach.get());
    if (memory.pairs) FillWeightPairs(window, memory.pairs.get());
  } else {
    memory.weights[0] = static_cast<int32_t>(static_cast<float>(spread) * 128.0f);
  }
  const Glow glow{GlowCap(weightSum, GlowSaturation(brightness)), red, green, blue};

  const size_t stride = static_cast<size_t>(width);
  if (twoFields) {
    FieldPlane(source, memory.plane1.get(), height, width, 0);
    FieldPlane(source, memory.plane2.get(), height, width, 1);
  } else {
    for (int32_t y = 0; y < height; ++y) AlphaRow(source + y * stride, memory.plane1.get() + y * stride, width);
  }

  // Without fields one pass over every row; with them the even rows from the
  // first field's plane, then the odd rows from the second's. Progress counts
  // 0 .. height - 1 across both.
  struct Pass {
    const int32_t* plane;
    int32_t firstRow, rowStep;
  };
  const Pass passes[2] = {{memory.plane1.get(), 0, twoFields ? 2 : 1}, {memory.plane2.get(), 1, 2}};
  const SumRows sumRows{memory.folded.get(), memory.acc32.get(), memory.sums.get()};
  const EdgeRuns runs{memory.runs.get(), memory.runStart.get()};
  Pixel* const edges = destination;  // the edge map lives in destination until the end
  for (int32_t n = 0; n < (twoFields ? 2 : 1); ++n) {
    const Pass& pass = passes[n];
    EdgeMap(pass.plane, edges, height, width);
    if (size > 1) FindRuns(edges, height, width, runs);
    for (int64_t y64 = pass.firstRow; y64 < height; y64 += pass.rowStep) {
      const int32_t y = static_cast<int32_t>(y64);
      if (size > 1) {
        ReportProgress(progress, !twoFields ? y : n == 0 ? y / 2 : static_cast<int32_t>((int64_t{height} + y) / 2), height);
        if (AbortRequested(testAbort)) return 0;
        WindowSumsOfRow(path, window, edges, runs, height, width, y, sumRows);
      }
      Pixel* row = source + y * stride;
      const Pixel* edgeRow = edges + y * stride;
      for (int32_t x = 0; x < width; ++x) {
        const int64_t sum = size > 1 ? memory.sums[x] : int64_t{memory.weights[0]} * edgeRow[x] / 255;
        row[x] = GlowPixel(row[x], sum, glow);
      }
    }
  }
  CopyFrame(source, destination, count);
  ReportProgress(progress, height, height);
  return 1;
}

int32_t EdgeGlowFrame(float brightness, float thickness, int32_t red, int32_t green, int32_t blue,
                      Pixel* source, Pixel* destination, int32_t height, int32_t width,
                      TestAbortFn testAbort, ProgressIndicateFn progress, int32_t fieldMode) {
  static const GlowSumPath best = GlowSumPathAvailable(GlowSumPath::Avx2)   ? GlowSumPath::Avx2
                                  : GlowSumPathAvailable(GlowSumPath::Sse2) ? GlowSumPath::Sse2
                                                                            : GlowSumPath::Portable;
  return EdgeGlowFrameUsing(best, brightness, thickness, red, green, blue, source, destination, height,
                            width, testAbort, progress, fieldMode);
}
