#include "disc_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "bounded.h"
#include "disc_window.h"
#include "fft.h"
#include "kernel_paths.h"
#include "disc_lanes.h"
#include "row_loop.h"


// How the sums are made. Let D(x, y) be one of the four sums a window needs
// (alpha, and each colour times alpha) for the window around (x, y). The
// transform computes the differences D(x + 1, y) - D(x - 1, y) for the whole
// frame: the convolution of the plane with q, the disc's rows differenced,
// which is +1 at columns -h - 1 and -h and -1 at h and h + 1 of each disc
// row of half-width h. D(-1, y) and D(0, y) are summed directly from running
// row sums, and the differences, once rounded, carry them across the row.
// Differencing keeps the kernel's weight ||q||1 at four per disc row instead
// of the disc's area, which is what keeps the rounding error small (below).
//
// The four planes are carried as two complex planes (real and imaginary part
// each one plane), zero-padded to nx x ny with nx >= width + min(radius,
// width - 1) + 2 and ny >= height + min(radius, height - 1), so that the
// cyclic convolution equals the clipped one on the frame. Rows are
// transformed first (only the frame's rows, the only ones not zero), then
// each column is transformed, multiplied by q's spectrum, transformed back,
// and only the frame's rows are kept; the rows are transformed back last.
// q is odd in x and even in y, so its spectrum is -i times a real one; each
// of its rows has four taps, so its row spectra are sums of four unit roots,
// made directly.
//
// Why rounding gives the exact integer. Let u = 2^-53, N = nx * ny, x the
// complex plane (|x_j| <= sqrt(2) * 65025, at most width * height of them
// not zero), q as above with A = ||q||1 = ||q||2^2 <= 4 (2 min(radius,
// height - 1) + 1), z = x (*) q the exact cyclic convolution, F the
// unnormalised 2-D DFT (||F v||2 = sqrt(N) ||v||2) and F* its inverse without
// the 1/N.
// 1. One stage of the transform (a radix-2, -3 or -4 butterfly and its
//    twiddle factor) computes its output v' from the computed input with
//    ||v' - S v||2 <= eta ||S v||2, eta = 12u: the butterfly's additions cost
//    at most 2u (radix 2 and 4: two levels of sums whose factors +-1, +-i are
//    exact; radix 3: its sums and the product by sqrt(3)/2 stay below 4u
//    relative to its output), the complex product at most sqrt(2) * 2u, and
//    the twiddle factor, reduced exactly to the first octant before sin and
//    cos, is off by at most 4u. Each stage is sqrt(radix) times a unitary
//    map, so over L stages the relative 2-norm error is at most
//    a = (1 + eta)^L - 1 <= L eta / (1 - L eta), where L counts the
//    stages of a row and a column transform, those of a row as two at least.
// 2. X' = F x + e1, ||e1||2 <= a sqrt(N) ||x||2. The row spectra of q are
//    made directly, each element as -2 (s1 + s2) from two tabled sines off
//    by at most 4u each (unit roots as above): within 20.01u of exact. A
//    row of q has two or four taps of +-1, so its spectrum's 2-norm is at
//    least sqrt(2 nx) and its relative 2-norm error at most 14.2u < 2 eta,
//    no more than two transform stages give. Its columns are then
//    transformed and scaled by 1/N: K' = F q / N + e2,
//    ||e2||2 <= (a + 2u) ||q||2 / sqrt(N). The product P' = X' K' is off by
//    at most u |X' K'| in each element.
// 3. Every output of F* v is at most ||v||1 in magnitude, and
//    ||p r||1 <= ||p||2 ||r||2, so the errors of step 2 reach each output by
//    at most ||x||2 ||q||2 (a + (a + 2u) + a (a + 2u) + u (1 + a)(1 + a + 2u)),
//    below 3.1 a ||x||2 sqrt(A) for a <= 0.01.
// 4. The inverse transform adds e4 with ||e4||2 <= a ||F* P'||2, and
//    ||F* P||2 = ||z||2 <= ||x||2 ||q||1 = ||x||2 A (Young), so each output
//    gains at most 1.1 a ||x||2 A.
// So every difference is within E = ||x||2 (3.1 a sqrt(A) + 1.1 a A) of its
// integer, with ||x||2 <= sqrt(2 * width * height) * 65025, and the
// transform is taken only where E < 0.4. At 1080p with a disc reaching
// across the frame (L = 13, A = 8636), E is about 0.02.
namespace disc_transform {
namespace {

using namespace fft;

constexpr double kUnit = 1.0 / 9007199254740992.0;
constexpr double kStageError = 12 * kUnit;
constexpr double kMaxError = 0.4;
constexpr uint64_t kMaxBytes = uint64_t{512} << 20;
// The start sums are made by this many chunks of source rows at once, and
// added up for this many rows at a time.
constexpr size_t kStartChunks = 32;
constexpr int64_t kStartRowsAtOnce = 64;

template <class T>
std::unique_ptr<T[]> TryAllocate(uint64_t count) {
  if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

// The planes' row spectra are kept in blocks of kLanes rows, each block
// laid out as the lanes are (element kx of row y at
// [((y / kLanes) * nx + kx) * kLanes + y % kLanes]): a block of rows moves as
// one run, and a block of columns as runs of kLanes x kLanes.

// dst[k * kLanes + b] = src[b * kLanes + k]: one tile of kLanes x kLanes
// turned from rows to columns or back.
inline void TransposeTile(const double* __restrict src, double* __restrict dst) {
#if VFX_X86_PATHS
  for (size_t b = 0; b < kLanes; b += 2)
    for (size_t k = 0; k < kLanes; k += 2) {
      const __m128d upper = _mm_loadu_pd(src + b * kLanes + k), lower = _mm_loadu_pd(src + (b + 1) * kLanes + k);
      _mm_storeu_pd(dst + k * kLanes + b, _mm_unpacklo_pd(upper, lower));
      _mm_storeu_pd(dst + (k + 1) * kLanes + b, _mm_unpackhi_pd(upper, lower));
    }
#else
  for (size_t b = 0; b < kLanes; ++b)
    for (size_t k = 0; k < kLanes; ++k) dst[k * kLanes + b] = src[b * kLanes + k];
#endif
}

// Columns first .. first + count - 1, rows 0 .. rows - 1, to and from the
// interleaved layout.
void GatherColumns(const double* plane, size_t nx, size_t first, size_t rows, size_t count, double* lanes) {
  for (size_t y0 = 0; y0 < rows; y0 += kLanes) {
    const double* block = plane + (y0 * nx + first * kLanes);
    const size_t within = std::min<size_t>(kLanes, rows - y0);
    if (count == kLanes && within == kLanes) {
      TransposeTile(block, lanes + y0 * kLanes);
      continue;
    }
    for (size_t b = 0; b < count; ++b)
      for (size_t k = 0; k < within; ++k) lanes[(y0 + k) * kLanes + b] = block[b * kLanes + k];
  }
}

void ScatterColumns(const double* lanes, size_t nx, size_t first, size_t rows, size_t count, double* plane) {
  for (size_t y0 = 0; y0 < rows; y0 += kLanes) {
    double* block = plane + (y0 * nx + first * kLanes);
    const size_t within = std::min<size_t>(kLanes, rows - y0);
    if (count == kLanes && within == kLanes) {
      TransposeTile(lanes + y0 * kLanes, block);
      continue;
    }
    for (size_t b = 0; b < count; ++b)
      for (size_t k = 0; k < within; ++k) block[b * kLanes + k] = lanes[(y0 + k) * kLanes + b];
  }
}

// The nearest integer to v, |v| < 2^51: adding 1.5 * 2^52 rounds it to an
// integer, which taking it away again leaves exactly.
inline double Nearest(double v) {
  constexpr double kShift = 6755399441055744.0;
  return (v + kShift) - kShift;
}

// One row's means from its windows' tap counts and sums ({blue, green, red,
// alpha} per window, as doubles), into out. The memory bound keeps a frame
// within 2^24 pixels, so every sum is an integer below 2^40, which a double
// holds exactly.
using RowMeansFn = void (*)(const uint32_t* taps, const double* sums, size_t count, Pixel* out);

// v, a whole number in [0, 2^52), as an integer. 32-bit x86 converts 64-bit
// integers only through x87, so there the halves are converted apart, each
// exactly (scaling by 2^-32 is exact and the truncation is the floor).
inline uint64_t WholeToUint64(double v) {
#if UINTPTR_MAX > 0xffffffffu
  return static_cast<uint64_t>(static_cast<int64_t>(v));
#else
  const auto high = static_cast<uint32_t>(static_cast<int32_t>(v * (1.0 / 4294967296.0)));
  const double low = v - ToDouble(high) * 4294967296.0;
  const uint32_t lowBits = static_cast<uint32_t>(static_cast<int32_t>(low - 2147483648.0)) + 0x80000000u;
  return uint64_t{high} << 32 | lowBits;
#endif
}

void RowMeansPlain(const uint32_t* taps, const double* sums, size_t count, Pixel* out) {
  uint32_t lastTaps = 0;
  double perTap = 0.0;
  for (size_t x = 0; x < count; ++x, sums += 4) {
    if (taps[x] != lastTaps) lastTaps = taps[x], perTap = 1.0 / ToDouble(lastTaps);
    out[x] = WindowMean<uint64_t>(taps[x], perTap, WholeToUint64(sums[3]), WholeToUint64(sums[2]),
                                  WholeToUint64(sums[1]), WholeToUint64(sums[0]));
  }
}


RowMeansFn ChooseRowMeans() {
  switch (ActiveKernelPath()) {
#if VFX_X86_PATHS
    case KernelPath::kAvx2: return avx2::kDiscPasses.rowMeans;
    case KernelPath::kSse2: return sse2::kDiscPasses.rowMeans;
#endif
    default: return RowMeansPlain;
  }
}

struct Geometry {
  int32_t height = 0, width = 0, radius = 0;
  int32_t reachX = 0, reachY = 0;  // the disc's reach that can matter inside the frame
  int32_t nx = 0, ny = 0;
  bool exact = false;  // whether the sums are proven exact and fit the memory
  uint64_t bytes = 0;
};

// Columns of the kept column transforms: whole blocks of kLanes.
uint64_t KeptColumns(int32_t nx) { return (static_cast<uint64_t>(nx) + kLanes - 1) / kLanes * kLanes; }

// keep: with the source's column transforms kept for later passes. The
// bound holds for every smaller disc at the same size too: it grows with the
// disc's reach only.
Geometry Layout(int32_t height, int32_t width, int32_t radius, bool keep) {
  Geometry g;
  if (height <= 0 || width <= 0 || radius <= 0) return g;
  g.height = height, g.width = width, g.radius = radius;
  g.reachX = std::min(radius, width - 1);
  g.reachY = std::min(radius, height - 1);
  if (int64_t{width} + g.reachX + 2 > kMaxLength || int64_t{height} + g.reachY > kMaxLength) return g;
  g.nx = TransformLength(width + g.reachX + 2);
  g.ny = TransformLength(height + g.reachY);
  // q's row spectra count as two row stages at least (see above).
  const double stages = std::max(StageCount(g.nx), 2) + StageCount(g.ny);
  const double a = stages * kStageError / (1.0 - stages * kStageError);
  const double weight = 4.0 * (2.0 * g.reachY + 1.0);
  const double xNorm = std::sqrt(2.0 * ToDouble(static_cast<uint64_t>(SizeProduct(height, width)))) * 65025.0;
  if (xNorm * (3.1 * a * std::sqrt(weight) + 1.1 * a * weight) >= kMaxError) return g;
  const uint64_t longest = static_cast<uint64_t>(std::max(g.nx, g.ny));
  const uint64_t columns = static_cast<uint64_t>(width), rows = static_cast<uint64_t>(height);
  g.bytes = 8 * (4 * static_cast<uint64_t>(g.nx) * (rows + kLanes) + g.nx + 8 * (longest * kLanes + 72) + 8 * rows +
                 4 * (columns + 1) + 4 * columns) +
            4 * (columns + 3 * (static_cast<uint64_t>(g.reachY) + 1));
  if (keep) g.bytes += 8 * 4 * KeptColumns(g.nx) * static_cast<uint64_t>(g.ny);
  g.exact = g.bytes <= kMaxBytes;
  return g;
}

// Sliding costs a unit per pixel and window row; a transform element and
// stage costs about kTransformUnit of it. A later pass over kept column
// transforms skips the forward transforms.
// Keeping the column transforms costs their first touch, writing them once
// and reading them back in every later pass, about kKeptByteCost a byte
// (measured at 1080p: keeping pays from about three later passes on).
struct Costs {
  double alone, later, keeping;
};

Costs TransformCosts(const Geometry& g) {
  constexpr double kTransformUnit = 2.0;
  constexpr double kKeptByteCost = 3.8;
  const double rows = 2.0 * g.height * g.nx * StageCount(g.nx);
  const double columns = 2.0 * static_cast<double>(g.nx) * g.ny * StageCount(g.ny);
  const double keptBytes = 32.0 * ToDouble(KeptColumns(g.nx)) * g.ny;
  return {kTransformUnit * (2 * (rows + columns) + 0.25 * columns), kTransformUnit * (rows + 1.25 * columns),
          kKeptByteCost * keptBytes};
}

double SlideCost(int32_t height, int32_t width, int32_t radius) {
  const double pixels = ToDouble(static_cast<uint64_t>(SizeProduct(height, width)));
  return pixels * std::min<double>(2.0 * radius + 1.0, height);
}

// The arrays one band of the transform works in: each plane's lanes, the
// transform's work and q's columns, carved from one block, each array nine
// cache lines further on than a multiple of the page, so that arrays whose
// lengths are multiples of it do not share cache sets; the angles' indices
// of q's rows, and one row's tap counts and window sums.
struct Scratch {
  std::unique_ptr<double[]> block;
  double *laneRe[2] = {}, *laneIm[2] = {};
  double *workRe = nullptr, *workIm = nullptr, *discRe = nullptr, *discIm = nullptr;
  std::unique_ptr<int32_t[]> outerAt, innerAt;  // by disc row: the angles' indices at the next column
  std::unique_ptr<uint32_t[]> taps;
  std::unique_ptr<double[]> rowSums;

  bool Make(size_t longest, size_t columns, size_t reach) {
    const size_t spacing = longest * kLanes + 72;
    block = TryAllocate<double>(8 * spacing);
    outerAt = TryAllocate<int32_t>(reach + 1);
    innerAt = TryAllocate<int32_t>(reach + 1);
    taps = TryAllocate<uint32_t>(columns);
    rowSums = TryAllocate<double>(columns * 4);
    if (!block || !outerAt || !innerAt || !taps || !rowSums) return false;
    double* carved = block.get();
    auto carve = [&] {
      double* array = carved;
      carved += spacing;
      return array;
    };
    laneRe[0] = carve(), laneIm[0] = carve(), laneRe[1] = carve(), laneIm[1] = carve();
    workRe = carve(), workIm = carve(), discRe = carve(), discIm = carve();
    return true;
  }
};

// work(scratch, first, end) over blocks 0 .. count - 1: in bands at once
// where a band runner is installed, each band in scratch of its own (made
// as `caller` was); a band without the memory leaves its blocks to the
// caller's scratch, once the others are done. Each block's result is its
// own, so the bytes are those of one block after another.
template <class Work>
void InBands(int64_t count, Scratch& caller, size_t longest, size_t columns, size_t reach, Work&& work) {
  if constexpr (kRowBandsBuilt) {
    const std::unique_ptr<bool[]> left(count > 1 ? new (std::nothrow) bool[static_cast<size_t>(count)]() : nullptr);
    if (left) {
      RunBands(count, 1, [&](int64_t first, int64_t end) {
        if (first == 0 && end == count) return work(caller, first, end);
        Scratch own;
        if (own.Make(longest, columns, reach)) return work(own, first, end);
        std::fill(left.get() + first, left.get() + end, true);
      });
      for (int64_t i = 0; i < count; ++i)
        if (left[i]) work(caller, i, i + 1);
      return;
    }
  }
  work(caller, 0, count);
}

}  // namespace

// The working state of the transform at the size of its largest disc.
class Sums {
 public:
  // keep: the source's transforms are made by the first call of Means and
  // kept for the later ones.
  bool Init(const Pixel* source, int32_t height, int32_t width, int32_t radius, bool wide, bool keep);
  // The means of the disc of `radius` (at most Init's) into means.
  void Means(int32_t radius, Pixel* means);

 private:
  Geometry g_;
  const Pixel* source_ = nullptr;
  bool keep_ = false, made_ = false;
  TransformFn forward_ = nullptr, inverse_ = nullptr;
  Plan rowPlan_, columnPlan_;
  std::unique_ptr<double[]> spectraRe_[2], spectraIm_[2];  // row spectra, in blocks of kLanes rows
  std::unique_ptr<double[]> keptRe_[2], keptIm_[2];        // column transforms, in blocks of kLanes columns
  Scratch scratch_;  // the caller's
  size_t longest_ = 0;
  std::unique_ptr<double[]> sines_;       // sin(2 pi j / nx)
  std::unique_ptr<uint64_t[]> starts_;    // D(-1, y) and D(0, y), four sums each
  std::unique_ptr<uint64_t[]> prefix_;
  RowMeansFn rowMeans_ = nullptr;
  std::unique_ptr<int32_t[]> halfWidths_;
};

bool Sums::Init(const Pixel* source, int32_t height, int32_t width, int32_t radius, bool wide, bool keep) {
  g_ = Layout(height, width, radius, keep);
  if (!g_.exact) return false;
  source_ = source, keep_ = keep, made_ = false;
  const size_t nx = static_cast<size_t>(g_.nx), ny = static_cast<size_t>(g_.ny);
  const size_t rows = static_cast<size_t>(height), columns = static_cast<size_t>(width);
  const size_t longest = std::max(nx, ny);
  const size_t reach = static_cast<size_t>(g_.reachY);

  if (!rowPlan_.Init(g_.nx) || !columnPlan_.Init(g_.ny)) return false;
  const size_t paddedRows = (rows + kLanes - 1) / kLanes * kLanes;
  for (int p = 0; p < 2; ++p) {
    spectraRe_[p] = TryAllocate<double>(nx * paddedRows);
    spectraIm_[p] = TryAllocate<double>(nx * paddedRows);
    if (!spectraRe_[p] || !spectraIm_[p]) return false;
    if (keep) {
      keptRe_[p] = TryAllocate<double>(KeptColumns(g_.nx) * ny);
      keptIm_[p] = TryAllocate<double>(KeptColumns(g_.nx) * ny);
      if (!keptRe_[p] || !keptIm_[p]) return false;
    }
  }
  longest_ = longest;
  if (!scratch_.Make(longest, columns, reach)) return false;
  sines_ = TryAllocate<double>(nx);
  starts_ = TryAllocate<uint64_t>(rows * 8);
  prefix_ = TryAllocate<uint64_t>((columns + 1) * 4);
  halfWidths_ = TryAllocate<int32_t>(reach + 1);
  if (!sines_ || !starts_ || !prefix_ || !halfWidths_) return false;
  rowMeans_ = ChooseRowMeans();
  for (int32_t j = 0; j < g_.nx; ++j) {
    double re, im;
    UnitRoot(j, g_.nx, &re, &im);
    sines_[j] = -im;
  }

  const Transforms& transforms = TransformsFor(wide);
  forward_ = transforms.forward;
  inverse_ = transforms.inverse;
  return true;
}

void Sums::Means(int32_t radius, Pixel* means) {
  const int32_t height = g_.height, width = g_.width;
  const int32_t reachY = std::min(radius, height - 1);
  const size_t nx = static_cast<size_t>(g_.nx), ny = static_cast<size_t>(g_.ny);
  const size_t rows = static_cast<size_t>(height), columns = static_cast<size_t>(width);
  const size_t reach = static_cast<size_t>(reachY);
  const size_t reachMade = static_cast<size_t>(g_.reachY);  // what each band's scratch is made for
  const TransformFn forward = forward_, inverse = inverse_;
  int32_t* halfWidths = halfWidths_.get();
  for (size_t d = 0; d <= reach; ++d)
    halfWidths[d] = std::min(DiscHalfWidth(radius, static_cast<int32_t>(d)), width - 1);
  const int64_t rowBlocks = static_cast<int64_t>((rows + kLanes - 1) / kLanes);
  const auto inBands = [&](int64_t count, auto&& work) {
    InBands(count, scratch_, longest_, columns, reachMade, work);
  };

  // Rows forward: plane 0 holds alpha and red times alpha, plane 1 green and
  // blue times alpha. Kept column transforms need them only once. Each block
  // of rows is transformed on its own.
  const bool fromKept = keep_ && made_;
  if (!fromKept) {
    // The input goes where the stage count leaves the result in the row
    // spectra themselves, which saves copying it there.
    const bool odd = rowPlan_.stages() % 2 == 1;
    inBands(rowBlocks, [&](Scratch& scratch, int64_t firstBlock, int64_t endBlock) {
      for (size_t y0 = static_cast<size_t>(firstBlock) * kLanes; y0 < static_cast<size_t>(endBlock) * kLanes &&
                                                                 y0 < rows;
           y0 += kLanes) {
        const size_t count = std::min<size_t>(kLanes, rows - y0);
        const size_t keep = count == kLanes ? columns * kLanes : 0;  // what the loop below overwrites
        const size_t zeros = ReadsZeros(rowPlan_) ? nx * kLanes : columns * kLanes;
        double *blockRe[2], *blockIm[2], *inRe[2], *inIm[2];
        for (int p = 0; p < 2; ++p) {
          blockRe[p] = spectraRe_[p].get() + y0 * nx, blockIm[p] = spectraIm_[p].get() + y0 * nx;
          inRe[p] = odd ? scratch.laneRe[p] : blockRe[p], inIm[p] = odd ? scratch.laneIm[p] : blockIm[p];
          std::fill(inRe[p] + std::min(keep, zeros), inRe[p] + zeros, 0.0);
          std::fill(inIm[p] + std::min(keep, zeros), inIm[p] + zeros, 0.0);
        }
        for (size_t b = 0; b < count; ++b) {
          const Pixel* row = source_ + (y0 + b) * columns;
          for (size_t x = 0; x < columns; ++x) {
            const Pixel px = row[x];
            const int32_t a = static_cast<int32_t>(AlphaOf(px));
            const size_t at = x * kLanes + b;
            inRe[0][at] = a, inIm[0][at] = static_cast<int32_t>(RedOf(px)) * a;
            inRe[1][at] = static_cast<int32_t>(GreenOf(px)) * a, inIm[1][at] = static_cast<int32_t>(BlueOf(px)) * a;
          }
        }
        for (int p = 0; p < 2; ++p) {
          double* aRe = odd ? blockRe[p] : scratch.workRe;
          double* aIm = odd ? blockIm[p] : scratch.workIm;
          const bool inWork = forward(rowPlan_, inRe[p], inIm[p], aRe, aIm, width, g_.nx);
          const double* resultRe = inWork ? aRe : inRe[p];
          const double* resultIm = inWork ? aIm : inIm[p];
          if (resultRe != blockRe[p]) std::copy_n(resultRe, nx * kLanes, blockRe[p]);
          if (resultIm != blockIm[p]) std::copy_n(resultIm, nx * kLanes, blockIm[p]);
        }
      }
    });
  }

  // Columns: q's column spectra (real, q being even in y) for 2 x kLanes
  // columns at once (real and imaginary part), scaled by 1/N; then each
  // plane's columns forward (or as kept), times -i K, and back, keeping the
  // frame's rows. Each block of 2 x kLanes columns is worked on its own.
  const double perElement = 1.0 / (static_cast<double>(g_.nx) * static_cast<double>(g_.ny));
  const double* sines = sines_.get();
  const int64_t columnBlocks = static_cast<int64_t>((nx + 2 * kLanes - 1) / (2 * kLanes));
  inBands(columnBlocks, [&](Scratch& scratch, int64_t firstBlock, int64_t endBlock) {
    double *discRe = scratch.discRe, *discIm = scratch.discIm, *workRe = scratch.workRe, *workIm = scratch.workIm;
    double* laneR = scratch.laneRe[0];
    double* laneI = scratch.laneIm[0];
    int32_t* outerAt = scratch.outerAt.get();
    int32_t* innerAt = scratch.innerAt.get();
    // The angles' indices step by h + 1 and h (both below nx) from one column
    // to the next: at column kx they are kx (h + 1) and kx h modulo nx.
    const uint64_t firstColumn = static_cast<uint64_t>(firstBlock) * 2 * kLanes;
    for (size_t d = 0; d <= reach; ++d) {
      const uint64_t h = static_cast<uint64_t>(halfWidths[d]);
      outerAt[d] = static_cast<int32_t>(firstColumn * (h + 1) % nx);
      innerAt[d] = static_cast<int32_t>(firstColumn * h % nx);
    }
    for (size_t kx0 = firstColumn; kx0 < static_cast<size_t>(endBlock) * 2 * kLanes && kx0 < nx; kx0 += 2 * kLanes) {
      std::fill_n(discRe, ny * kLanes, 0.0);
      std::fill_n(discIm, ny * kLanes, 0.0);
      // Row d's spectrum at kx is -i R with R = -2 (sin(t (h + 1)) + sin(t h)),
      // t = 2 pi kx / nx: the sum of its four unit roots.
      for (size_t d = 0; d <= reach; ++d) {
        const int32_t h = halfWidths[d];
        int32_t outer = outerAt[d], inner = innerAt[d];
        double values[2 * kLanes];
        for (size_t b = 0; b < 2 * kLanes; ++b) {
          values[b] = kx0 + b < nx ? -2.0 * (sines[outer] + sines[inner]) : 0.0;
          outer += h + 1, inner += h;
          if (outer >= g_.nx) outer -= g_.nx;
          if (inner >= g_.nx) inner -= g_.nx;
        }
        outerAt[d] = outer, innerAt[d] = inner;
        std::copy_n(values, kLanes, discRe + d * kLanes);
        std::copy_n(values + kLanes, kLanes, discIm + d * kLanes);
        if (d > 0) {
          std::copy_n(values, kLanes, discRe + (ny - d) * kLanes);
          std::copy_n(values + kLanes, kLanes, discIm + (ny - d) * kLanes);
        }
      }
      if (forward(columnPlan_, discRe, discIm, workRe, workIm, g_.ny, g_.ny)) {
        std::swap(discRe, workRe);
        std::swap(discIm, workIm);
      }
      for (size_t i = 0; i < ny * kLanes; ++i) discRe[i] *= perElement, discIm[i] *= perElement;
      for (size_t half = 0; half < 2; ++half) {
        const size_t first = kx0 + half * kLanes;
        if (first >= nx) break;
        const size_t count = std::min<size_t>(kLanes, nx - first);
        const double* disc = half == 0 ? discRe : discIm;
        for (int p = 0; p < 2; ++p) {
          double *xr = laneR, *xi = laneI, *wr = workRe, *wi = workIm;
          double* keptR = keep_ ? keptRe_[p].get() + first * ny : nullptr;
          double* keptI = keep_ ? keptIm_[p].get() + first * ny : nullptr;
          if (!fromKept) {
            // Kept transforms are made where the stage count leaves them in
            // the kept block, which saves copying them there.
            const bool inKept = keep_ && columnPlan_.stages() % 2 == 0;
            double* inR = inKept ? keptR : laneR;
            double* inI = inKept ? keptI : laneI;
            double* asideR = keep_ && !inKept ? keptR : workRe;
            double* asideI = keep_ && !inKept ? keptI : workIm;
            const size_t keep = count == kLanes ? rows * kLanes : 0;  // what the gather overwrites
            const size_t zeros = ReadsZeros(columnPlan_) ? ny * kLanes : rows * kLanes;
            std::fill(inR + std::min(keep, zeros), inR + zeros, 0.0);
            std::fill(inI + std::min(keep, zeros), inI + zeros, 0.0);
            GatherColumns(spectraRe_[p].get(), nx, first, rows, count, inR);
            GatherColumns(spectraIm_[p].get(), nx, first, rows, count, inI);
            const bool aside = forward(columnPlan_, inR, inI, asideR, asideI, height, g_.ny);
            double* resultR = aside ? asideR : inR;
            double* resultI = aside ? asideI : inI;
            if (keep_) {
              if (resultR != keptR) std::copy_n(resultR, ny * kLanes, keptR);
              if (resultI != keptI) std::copy_n(resultI, ny * kLanes, keptI);
            } else {
              if (aside) std::swap(xr, wr), std::swap(xi, wi);
              for (size_t i = 0; i < ny * kLanes; ++i) {
                const double re = xr[i];
                xr[i] = xi[i] * disc[i], xi[i] = -re * disc[i];
              }
            }
          }
          if (keep_)
            for (size_t i = 0; i < ny * kLanes; ++i) xr[i] = keptI[i] * disc[i], xi[i] = -keptR[i] * disc[i];
          if (inverse(columnPlan_, xr, xi, wr, wi, g_.ny, height)) std::swap(xr, wr), std::swap(xi, wi);
          ScatterColumns(xr, nx, first, rows, count, spectraRe_[p].get());
          ScatterColumns(xi, nx, first, rows, count, spectraIm_[p].get());
        }
      }
    }
  });
  made_ = true;

  // D(-1, y) and D(0, y): disc row d of the window around (-1, y) covers
  // columns 0 .. h - 1 of row y + d, that around (0, y) columns 0 .. h. Each
  // source row adds two of its prefix sums, up to the widest disc row's, to
  // every row in reach. Chunks of source rows add theirs at once, each into
  // sums of its own over the rows it reaches, and then each row adds up the
  // chunks that reach it: whole numbers, the same in any order. Without the
  // memory for that the rows go in turn, straight into starts.
  uint64_t* starts = starts_.get();
  const size_t used = std::min(static_cast<size_t>(halfWidths[0]) + 1, columns);
  const auto addReached = [&](uint64_t* prefix, size_t r, uint64_t* into, size_t intoFirst) {
    const Pixel* row = source_ + r * columns;
    uint64_t sums[4] = {0, 0, 0, 0};
    std::fill_n(prefix, 4, uint64_t{0});
    for (size_t x = 0; x < used; ++x) {
      const uint32_t a = AlphaOf(row[x]);
      sums[0] += a, sums[1] += RedOf(row[x]) * a, sums[2] += GreenOf(row[x]) * a, sums[3] += BlueOf(row[x]) * a;
      for (int c = 0; c < 4; ++c) prefix[(x + 1) * 4 + c] = sums[c];
    }
    const size_t firstY = r >= reach ? r - reach : 0, endY = std::min(rows, r + reach + 1);
    for (size_t y = firstY; y < endY; ++y) {
      const size_t h = static_cast<size_t>(halfWidths[y > r ? y - r : r - y]);
      const uint64_t* left = prefix + h * 4;
      const uint64_t* centre = prefix + std::min(h + 1, columns) * 4;
      uint64_t* start = into + (y - intoFirst) * 8;
      for (int c = 0; c < 4; ++c) start[c] += left[c], start[4 + c] += centre[c];
    }
  };
  const size_t chunks = std::min(rows, kStartChunks);
  const auto chunkFirst = [&](size_t k) { return k * rows / chunks; };
  const auto reachedFirst = [&](size_t k) { return chunkFirst(k) >= reach ? chunkFirst(k) - reach : 0; };
  const auto reachedEnd = [&](size_t k) { return std::min(rows, chunkFirst(k + 1) + reach); };
  uint64_t reachedRows = 0;
  for (size_t k = 0; k < chunks; ++k) reachedRows += reachedEnd(k) - reachedFirst(k);
  const uint64_t prefixLength = (static_cast<uint64_t>(used) + 1) * 4;
  const std::unique_ptr<uint64_t[]> chunkSums =
      chunks > 1 ? TryAllocate<uint64_t>(reachedRows * 8 + chunks * prefixLength) : nullptr;
  const std::unique_ptr<size_t[]> at = chunkSums ? TryAllocate<size_t>(chunks) : nullptr;
  if (at) {
    for (size_t k = 0, next = 0; k < chunks; ++k) at[k] = next, next += (reachedEnd(k) - reachedFirst(k)) * 8;
    uint64_t* const prefixes = chunkSums.get() + reachedRows * 8;
    RunBands(static_cast<int64_t>(chunks), 1, [&](int64_t first, int64_t end) {
      for (auto k = static_cast<size_t>(first); k < static_cast<size_t>(end); ++k) {
        uint64_t* const sums = chunkSums.get() + at[k];
        std::fill_n(sums, (reachedEnd(k) - reachedFirst(k)) * 8, uint64_t{0});
        for (size_t r = chunkFirst(k); r < chunkFirst(k + 1); ++r)
          addReached(prefixes + k * prefixLength, r, sums, reachedFirst(k));
      }
    });
    RunBands(static_cast<int64_t>(rows), kStartRowsAtOnce, [&](int64_t first, int64_t end) {
      for (auto y = static_cast<size_t>(first); y < static_cast<size_t>(end); ++y) {
        uint64_t* start = starts + y * 8;
        std::fill_n(start, 8, uint64_t{0});
        for (size_t k = 0; k < chunks; ++k) {
          if (y < reachedFirst(k) || y >= reachedEnd(k)) continue;
          const uint64_t* sum = chunkSums.get() + at[k] + (y - reachedFirst(k)) * 8;
          for (int c = 0; c < 8; ++c) start[c] += sum[c];
        }
      }
    });
  } else {
    std::fill_n(starts, rows * 8, uint64_t{0});
    for (size_t r = 0; r < rows; ++r) addReached(prefix_.get(), r, starts, 0);
  }

  // Rows back: the differences D(x + 1) - D(x - 1), rounded, carry D(-1)
  // and D(0) across the row, and the sums give the means. Each plane has its
  // own work arrays here, as either may hold its result. A whole block of
  // rows is transformed where it lies: the next pass scatters all of it
  // anew. The last block's rows below the frame are never scattered, so it
  // is copied out first. A band's first row counts its taps anew.
  inBands(rowBlocks, [&](Scratch& scratch, int64_t firstBlock, int64_t endBlock) {
    double* const backRe[2] = {scratch.workRe, scratch.discRe};
    double* const backIm[2] = {scratch.workIm, scratch.discIm};
    const double* resultRe[2] = {nullptr, nullptr};
    const double* resultIm[2] = {nullptr, nullptr};
    uint32_t* rowTaps = scratch.taps.get();
    double* rowSums = scratch.rowSums.get();
    const size_t firstRow = static_cast<size_t>(firstBlock) * kLanes;
    for (size_t y0 = firstRow; y0 < static_cast<size_t>(endBlock) * kLanes && y0 < rows; y0 += kLanes) {
      const size_t count = std::min<size_t>(kLanes, rows - y0);
      for (int p = 0; p < 2; ++p) {
        double* re = spectraRe_[p].get() + y0 * nx;
        double* im = spectraIm_[p].get() + y0 * nx;
        if (count < kLanes) {
          re = std::copy_n(re, nx * kLanes, scratch.laneRe[p]) - nx * kLanes;
          im = std::copy_n(im, nx * kLanes, scratch.laneIm[p]) - nx * kLanes;
        }
        const bool inWork = inverse(rowPlan_, re, im, backRe[p], backIm[p], g_.nx, width);
        resultRe[p] = inWork ? backRe[p] : re;
        resultIm[p] = inWork ? backIm[p] : im;
      }
      const double* differences[4] = {resultRe[0], resultIm[0], resultRe[1], resultIm[1]};
      for (size_t b = 0; b < count; ++b) {
        const size_t y = y0 + b;
        const int32_t from = y == firstRow ? -1 : static_cast<int32_t>(y) - 1;
        StepRowTaps(rowTaps, halfWidths, reachY, height, width, from, static_cast<int32_t>(y));
        // before[c], at[c]: the sums of the windows around x - 1 and x, whole
        // numbers below 2^40, which doubles add exactly.
        double before[4], at[4];
        for (int c = 0; c < 4; ++c) before[c] = ToDouble(starts[y * 8 + c]), at[c] = ToDouble(starts[y * 8 + 4 + c]);
        for (size_t x = 0; x < columns; ++x) {
          if (x > 0) {
            for (int c = 0; c < 4; ++c) {
              const double next = before[c] + Nearest(differences[c][(x - 1) * kLanes + b]);
              before[c] = at[c], at[c] = next;
            }
          }
          double* sums = rowSums + x * 4;
          sums[0] = at[3], sums[1] = at[2], sums[2] = at[1], sums[3] = at[0];
        }
        rowMeans_(rowTaps, rowSums, columns, means + y * columns);
      }
    }
  });
}

uint64_t WorkingBytes(int32_t height, int32_t width, int32_t radius) {
  const Geometry g = Layout(height, width, radius, false);
  return g.exact ? g.bytes : 0;
}

bool Cheaper(int32_t height, int32_t width, int32_t radius) {
  const Geometry g = Layout(height, width, radius, false);
  return g.exact && TransformCosts(g).alone < SlideCost(height, width, radius);
}

bool WindowMeans(const Pixel* source, int32_t height, int32_t width, int32_t radius, bool wide, Pixel* means) {
  Sums sums;
  if (!sums.Init(source, height, width, radius, wide, false)) return false;
  sums.Means(radius, means);
  return true;
}

// The plan: the first pass whose transform, with every later pass taking
// it where that beats sliding, costs less than sliding them all, and those
// later passes; the working memory is kept from pass to pass, and with it
// the column transforms where that costs less than making them anew. A plan
// of one pass gains nothing: that pass decides alone.
SharedSpectra::SharedSpectra(const Pixel* source, int32_t height, int32_t width, const int32_t* radii, int32_t count,
                             bool wide, Mode mode)
    : source_(source), height_(height), width_(width), wide_(wide) {
  if (height <= 0 || width <= 0 || count <= 0) return;
  for (int32_t j = 0; j < count; ++j) {
    if (radii[j] <= 0) continue;
    if (!Layout(height, width, radii[j], false).exact) return;
    const Costs costs = TransformCosts(Layout(height, width, radii[j], false));
    const bool canKeep = Layout(height, width, radii[j], true).exact;
    double slid = SlideCost(height, width, radii[j]);
    double total[2] = {costs.alone, costs.alone + costs.keeping};  // [keep]
    const double perPass[2] = {costs.alone, costs.later};
    for (int32_t k = j + 1; k < count; ++k) {
      if (radii[k] <= 0) continue;
      const double slide = SlideCost(height, width, radii[k]);
      slid += slide;
      for (int keep = 0; keep < 2; ++keep) total[keep] += std::min(perPass[keep], slide);
    }
    keep_ = mode == Mode::kEveryPassKept || (mode == Mode::kPlanned && canKeep && total[1] < total[0]);
    if (keep_ && !canKeep) return;
    if (mode == Mode::kPlanned && total[keep_] >= slid) continue;
    auto later = [&](int32_t radius) {
      return radius > 0 && (mode != Mode::kPlanned || perPass[keep_] < SlideCost(height, width, radius));
    };
    int32_t planned = 1;
    for (int32_t k = j + 1; k < count; ++k) planned += later(radii[k]) ? 1 : 0;
    if (planned < 2) return;
    radii_ = TryAllocate<int32_t>(static_cast<uint64_t>(planned));
    if (!radii_) return;
    radii_[count_++] = radii[j];
    for (int32_t k = j + 1; k < count; ++k)
      if (later(radii[k])) radii_[count_++] = radii[k];
    remaining_ = count_;
    active_ = true;
    return;
  }
}

SharedSpectra::~SharedSpectra() = default;

bool SharedSpectra::Takes(int32_t radius) const {
  return active_ && remaining_ > 0 && std::find(radii_.get(), radii_.get() + count_, radius) != radii_.get() + count_;
}

bool SharedSpectra::WindowMeans(int32_t radius, Pixel* means) {
  if (!Takes(radius)) return false;
  if (!sums_) {
    sums_.reset(new (std::nothrow) Sums);
    if (!sums_ || !sums_->Init(source_, height_, width_, radii_[0], wide_, keep_)) {
      sums_.reset();
      active_ = false;
      return false;
    }
  }
  sums_->Means(radius, means);
  // The working memory goes once the last planned pass has had it.
  if (--remaining_ == 0) sums_.reset();
  return true;
}

}  // namespace disc_transform
