// The disc window both disc blurs slide over a frame (circle blur uses one
// disc, gaussian blur a stack of them). A disc of radius k around (x, y) holds
// every frame pixel (x', y') with |y' - y| <= k and
// |x' - x| <= floor(sqrt(k * k - (y' - y)^2)); pixels outside the frame are
// left out, nothing is padded. Its mean weights colour by alpha and averages
// alpha plainly; a window whose alpha sum is 0 gives the Pixel 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "row_loop.h"
#include "vfx.h"

namespace disc_transform {
class SharedSpectra;
}

// A disc radius given as a percentage of the frame diagonal:
// sqrt(width^2 + height^2) * percent * 0.01f in double precision, truncated.
// NaN gives 0 and values beyond the int range saturate.
int32_t DiagonalPercentRadius(float percent, int32_t height, int32_t width);

// floor(sqrt(radius^2 - offset^2)): how far the disc row at vertical offset
// `offset` reaches left and right of the centre (|offset| <= radius).
int32_t DiscHalfWidth(int32_t radius, int32_t offset);

// Adds (add) or takes away the taps a disc row of half-width `half` gives
// the windows of columns 0 .. width - 1: its length clipped to the frame.
void AddDiscRowTaps(uint32_t* taps, int32_t width, int32_t half, bool add);

// Turns the tap counts of the windows along row `from` into those along row
// `to`: by the two disc rows that enter and leave when `to` follows `from`,
// otherwise from nothing (from -1: nothing made yet). halfWidths holds the
// disc's half-widths by offset 0 .. reach, reach = min(radius, height - 1).
void StepRowTaps(uint32_t* taps, const int32_t* halfWidths, int32_t reach, int32_t height, int32_t width, int32_t from,
                 int32_t to);

// The exact sums of one window: tap count, alpha, and each colour times alpha.
struct WindowSums {
  uint64_t taps = 0, alpha = 0, red = 0, green = 0, blue = 0;
};

// v as a double, rounded once as a native conversion rounds it. 32-bit x86
// converts 64-bit integers only through x87, so there the halves are
// converted apart (each exactly) and joined with the one rounding.
inline double ToDouble(uint32_t v) {
#if UINTPTR_MAX > 0xffffffffu
  return static_cast<double>(static_cast<int64_t>(v));
#else
  return static_cast<double>(static_cast<int32_t>(v ^ 0x80000000u)) + 2147483648.0;
#endif
}

inline double ToDouble(uint64_t v) {
#if UINTPTR_MAX > 0xffffffffu
  if (v < (uint64_t{1} << 63)) return static_cast<double>(static_cast<int64_t>(v));
#endif
  return ToDouble(static_cast<uint32_t>(v >> 32)) * 4294967296.0 + ToDouble(static_cast<uint32_t>(v));
}

// numerator / divisor truncated, where the quotient is a channel value: its
// product with the divisor's reciprocal lands within one of the quotient, and
// the remainder settles it exactly, which is cheaper than dividing.
template <class U>
inline uint32_t SmallQuotient(U numerator, U divisor, double reciprocal) {
  const uint64_t n = numerator, d = divisor;
  // A small positive estimate: the 32-bit conversion holds it.
  uint64_t q = static_cast<uint32_t>(static_cast<int32_t>(ToDouble(numerator) * reciprocal));
  if (q * d > n) {
    --q;
  } else if (n - q * d >= d) {
    ++q;
  }
  return static_cast<uint32_t>(q);
}

// Alpha is the plain mean of the window, each colour the alpha-weighted mean,
// both rounded half up. perTap is 1.0 / taps.
template <class Sum>
inline Pixel WindowMean(Sum taps, double perTap, Sum alpha, Sum red, Sum green, Sum blue) {
  if (alpha == 0) return 0;
  const Sum half = alpha / 2;
  const double perAlpha = 1.0 / ToDouble(alpha);
  return MakePixel(SmallQuotient<Sum>(alpha + taps / 2, taps, perTap), SmallQuotient<Sum>(red + half, alpha, perAlpha),
                   SmallQuotient<Sum>(green + half, alpha, perAlpha), SmallQuotient<Sum>(blue + half, alpha, perAlpha));
}

template <class Sum>
inline Pixel WindowMean(Sum taps, Sum alpha, Sum red, Sum green, Sum blue) {
  return taps == 0 ? 0 : WindowMean<Sum>(taps, 1.0 / ToDouble(taps), alpha, red, green, blue);
}

// The means of `count` windows from their tap counts and 32-bit sums
// ({alpha, red, green, blue} each), as WindowMean gives them, into out.
using WindowMeans32Fn = void (*)(const uint32_t* taps, const uint32_t* sums, size_t count, Pixel* out);

// The widest implementation the active kernel path allows.
WindowMeans32Fn ChooseWindowMeans32();

// A frame taller than wide, whose disc reaches past its sides, is summed on
// its side. A disc is the same either way up (|dx| <= floor(sqrt(k^2 - dy^2))
// exactly when dx^2 + dy^2 <= k^2), so each window of the turned frame holds
// the same taps and gives the same mean; but sliding costs a step per window
// row, and the transform's start sums a step per row in reach, and the turned
// frame has fewer of both: a 1 x N frame costs what an N x 1 frame costs.
bool TurningPays(int32_t height, int32_t width, int32_t radius);

// The source turned on its side, where that pays: row x of the copy is
// column x of source (width rows of height Pixels). Null where turning does
// not pay or its memory cannot be had.
std::unique_ptr<Pixel[]> TurnedCopy(const Pixel* source, int32_t height, int32_t width, int32_t radius);

// Slides the disc of one radius along the rows of a source frame. The fast
// method keeps premultiplied running row sums of the rows in reach, so each
// window row costs two lookups per pixel; when that working memory cannot be
// had, or a row sum could outgrow 32 bits, it falls back to sliding the
// window tap by tap over the source, which needs no memory at all.
class DiscWindow {
 public:
  // Automatic: the whole frame's sums by transform where that is cheaper
  // (see disc_transform.h), otherwise running row sums, with the widest
  // instructions the processor has, unless memory runs short; Baseline:
  // running row sums without the wider instructions; Direct: tap by tap;
  // Transform: by transform wherever its sums are exact and its memory can
  // be had; RowSums: running row sums with the widest instructions, never by
  // transform.
  enum class Method { Automatic, Baseline, Direct, Transform, RowSums };

  // A negative radius reaches no row: every window is empty. Radius 0 needs
  // no sums: its window is the pixel itself. With `shared` (Automatic or
  // Transform), a pass its plan gives the transform takes the kept
  // transforms; any other, or one whose shared memory cannot be had, is made
  // as without it. With `turned` (TurnedCopy of source), every mean is made
  // up front from the turned frame, by `method`, and `shared` belongs to the
  // turned frame; where the memory for the means cannot be had, the window
  // slides over source as without it.
  DiscWindow(const Pixel* source, int32_t height, int32_t width, int32_t radius,
             Method method = Method::Automatic, disc_transform::SharedSpectra* shared = nullptr,
             const Pixel* turned = nullptr);

  bool UsesRowSums() const { return rowSums_ != nullptr; }
  bool UsesTransform() const { return means_ != nullptr; }

  // A window of its own over the same frame and radius that slides as this
  // one does, for a band of rows: the running sums are a band's own, and
  // every method gives the same means.
  DiscWindow SlidingTwin() const {
    return DiscWindow(source_, height_, width_, radius_, baselineOnly_ ? Method::Baseline : Method::RowSums);
  }

  // Calls sink(x, mean) for x = 0 .. width - 1 with the mean of the disc
  // window around (x, y). Rows in increasing order reuse the running sums
  // already made; any other order recomputes what it needs.
  template <class Sink>
  void ForEachMean(int32_t y, Sink&& sink);

 private:
  // Output rows whose sums are made together, so that each row of running
  // sums is fetched once for all of them.
  static constexpr int32_t kBlockRows = 8;
  // Columns of a block's sums made together: 8 rows x 128 columns x 4
  // channels of 32 bits is 16 KiB.
  static constexpr size_t kStripColumns = 128;

  void SumBlock(int32_t y);  // the sums of output rows y .. y + kBlockRows - 1
  void ComputeRowSums(int32_t row);
  template <class Sink>
  void DirectRow(int32_t y, Sink& sink) const;

  const Pixel* source_;
  int32_t height_, width_, radius_;
  bool baselineOnly_;
  int32_t ringRows_ = 0;       // rows of running sums kept
  int32_t firstKept_ = 0;      // first source row computed since the ring was last restarted
  int32_t nextRow_ = 0;        // next source row whose sums are to be computed
  int32_t blockStart_ = 0, blockEnd_ = 0;  // output rows whose sums are ready
  int32_t rowsPerFlush_ = 0;   // 0: the 32-bit sums cannot wrap, no 64-bit stage
  std::unique_ptr<uint32_t[]> rowSums_;  // ringRows_ x (width + 1) x {a, r*a, g*a, b*a}
  std::unique_ptr<int32_t[]> halfWidths_;  // by |offset|
  std::unique_ptr<uint32_t[]> taps_;       // per block row and column
  std::unique_ptr<uint32_t[]> rowTaps_;    // those of row tapsRow_
  int32_t tapsRow_ = -1;
  std::unique_ptr<uint32_t[]> sums32_;     // per block row and column x 4, modulo 2^32
  std::unique_ptr<uint64_t[]> sums64_;     // likewise, when rowsPerFlush_ > 0
  std::unique_ptr<Pixel[]> means_;         // every window's mean, when made by transform
  std::unique_ptr<Pixel[]> rowMeans_;      // one row's means, when made a row at a time
};

// RunRowBands over the rows of `window`: rowWork(w, y) makes row y with the
// means of w, `window` itself or, in a band of rows that runs at once with
// others, the band's sliding twin where `window` slides.
template <class RowWork>
int64_t RunWindowRows(DiscWindow& window, RowRange rows, RowNumbering numbers, int32_t width, TestAbortFn testAbort,
                      ProgressIndicateFn progress, RowWork&& rowWork) {
  if constexpr (kRowBandsBuilt) {
    if (testAbort == nullptr && progress == nullptr) {
      const int64_t count = rows.count();
      RunBands(count, BandRows(width), [&](int64_t first, int64_t end) {
        const bool twin = window.UsesRowSums() && !(first == 0 && end == count);
        DiscWindow own = twin ? window.SlidingTwin() : DiscWindow(nullptr, 0, 0, 0);
        DiscWindow& slid = twin ? own : window;
        for (int64_t i = first; i < end; ++i) rowWork(slid, static_cast<int32_t>(rows.first + i * rows.step));
      });
      return count;
    }
  }
  return RunRows(rows, numbers, testAbort, progress, [&](int32_t y) { rowWork(window, y); });
}

template <class Sink>
void DiscWindow::ForEachMean(int32_t y, Sink&& sink) {
  if (height_ <= 0 || width_ <= 0) return;
  if (radius_ == 0) {
    // The window is the pixel itself: (a * c + a / 2) / a is c.
    const Pixel* row = source_ + static_cast<size_t>(y) * static_cast<size_t>(width_);
    for (int32_t x = 0; x < width_; ++x) sink(x, AlphaOf(row[x]) != 0 ? row[x] : Pixel{0});
    return;
  }
  if (means_) {
    const Pixel* row = means_.get() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    for (int32_t x = 0; x < width_; ++x) sink(x, row[x]);
    return;
  }
  if (!rowSums_) {
    DirectRow(y, sink);
    return;
  }
  if (y < blockStart_ || y >= blockEnd_) SumBlock(y);
  const size_t slot = static_cast<size_t>(y - blockStart_) * static_cast<size_t>(width_);
  const uint32_t* taps = taps_.get() + slot;
  // Away from the left and right edges every window has as many taps.
  uint32_t lastTaps = 0;
  double perTap = 0.0;
  auto reciprocal = [&](uint32_t n) {
    if (n != lastTaps) lastTaps = n, perTap = 1.0 / ToDouble(n);
    return perTap;
  };
  if (rowsPerFlush_ == 0) {
    const uint32_t* s = sums32_.get() + slot * 4;
    // Vector lanes make a row's means together, then the sink takes them.
    if (rowMeans_) {
      ChooseWindowMeans32()(taps, s, static_cast<size_t>(width_), rowMeans_.get());
      for (int32_t x = 0; x < width_; ++x) sink(x, rowMeans_[x]);
      return;
    }
    for (int32_t x = 0; x < width_; ++x, s += 4)
      sink(x, WindowMean<uint32_t>(taps[x], reciprocal(taps[x]), s[0], s[1], s[2], s[3]));
  } else {
    const uint64_t* s = sums64_.get() + slot * 4;
    for (int32_t x = 0; x < width_; ++x, s += 4)
      sink(x, WindowMean<uint64_t>(taps[x], reciprocal(taps[x]), s[0], s[1], s[2], s[3]));
  }
}

template <class Sink>
void DiscWindow::DirectRow(int32_t y, Sink& sink) const {
  const int64_t first = std::max<int64_t>(0, int64_t{y} - radius_);
  const int64_t end = std::min<int64_t>(int64_t{y} + radius_ + 1, height_);
  WindowSums sums;
  auto tap = [&](Pixel p, int sign) {
    const uint64_t a = AlphaOf(p);
    if (sign > 0) {
      sums.taps += 1, sums.alpha += a, sums.red += RedOf(p) * a, sums.green += GreenOf(p) * a;
      sums.blue += BlueOf(p) * a;
    } else {
      sums.taps -= 1, sums.alpha -= a, sums.red -= RedOf(p) * a, sums.green -= GreenOf(p) * a;
      sums.blue -= BlueOf(p) * a;
    }
  };
  for (int64_t row = first; row < end; ++row) {
    const Pixel* line = source_ + static_cast<size_t>(row) * static_cast<size_t>(width_);
    const int32_t h = DiscHalfWidth(radius_, static_cast<int32_t>(row - y));
    for (int32_t c = 0; c < std::min(h, width_); ++c) tap(line[c], +1);
  }
  for (int32_t x = 0; x < width_; ++x) {
    for (int64_t row = first; row < end; ++row) {
      const Pixel* line = source_ + static_cast<size_t>(row) * static_cast<size_t>(width_);
      const int64_t h = DiscHalfWidth(radius_, static_cast<int32_t>(row - y));
      if (x - h - 1 >= 0) tap(line[x - h - 1], -1);
      if (x + h < width_) tap(line[x + h], +1);
    }
    sink(x, WindowMean<uint64_t>(sums.taps, sums.alpha, sums.red, sums.green, sums.blue));
  }
}
