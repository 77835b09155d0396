// The disc window means of a whole frame at once, from window sums made by a
// two-dimensional fast Fourier transform in double precision. Its cost barely
// grows with the radius, where sliding the window grows in proportion to it.
// Each sum is rounded back to its integer, which is exact because the
// transform's rounding error is bounded below 1/2 for every frame of the size
// (see disc_transform.cpp); sizes where that bound does not hold, or whose
// working memory cannot be had, are refused and left to the sliding window.
#pragma once

#include <cstdint>
#include <memory>

#include "vfx.h"

namespace disc_transform {

// Whether the transform is expected to cost less than sliding the window.
bool Cheaper(int32_t height, int32_t width, int32_t radius);

// Writes the mean of the disc window of `radius` (> 0) around every pixel
// into means (height x width) and returns true; returns false, writing
// nothing, when the sums could not be proven exact at this size or the working
// memory could not be had. `wide` allows the AVX2 instructions.
bool WindowMeans(const Pixel* source, int32_t height, int32_t width, int32_t radius, bool wide, Pixel* means);

// The working memory WindowMeans takes at this size, in bytes; 0 where it
// refuses the size.
uint64_t WorkingBytes(int32_t height, int32_t width, int32_t radius);

// Passes over several discs of one source. The first pass that takes the
// transform sets its size by its disc (the largest such, the discs coming by
// decreasing radius), and its working memory serves every later pass. The
// source's transforms do not depend on the disc, so where enough passes
// follow, its column transforms are kept too, and each later pass then costs
// its disc's spectrum, a product and the inverse transforms. Which passes
// take the transform, and whether to keep, is planned up front from those
// costs. The kept transforms count towards the same memory bound; where the
// memory does not fit, or cannot be had when first needed, the object stands
// aside (Active() false) and every pass decides alone, as a single window
// does.
class Sums;  // the transform's working state

class SharedSpectra {
 public:
  // kPlanned: by the costs; the others: every disc takes the transform
  // wherever its sums are exact, keeping the column transforms or not.
  enum class Mode { kPlanned, kEveryPassKept, kEveryPassReused };

  // radii: the passes' discs by decreasing radius (those <= 0 need no sums).
  SharedSpectra(const Pixel* source, int32_t height, int32_t width, const int32_t* radii, int32_t count, bool wide,
                Mode mode = Mode::kPlanned);
  ~SharedSpectra();
  SharedSpectra(const SharedSpectra&) = delete;
  SharedSpectra& operator=(const SharedSpectra&) = delete;

  bool Active() const { return active_; }
  // Whether the plan has the pass over this disc take the transform.
  bool Takes(int32_t radius) const;
  // WindowMeans for a planned pass; false (and inactive from then on) where
  // the working memory cannot be had.
  bool WindowMeans(int32_t radius, Pixel* means);

 private:
  const Pixel* source_;
  int32_t height_, width_;
  bool wide_;
  bool active_ = false;
  bool keep_ = false;  // whether the column transforms are kept
  int32_t remaining_ = 0;             // planned passes still to run
  std::unique_ptr<int32_t[]> radii_;  // the planned passes' discs
  int32_t count_ = 0;
  std::unique_ptr<Sums> sums_;
};

}  // namespace disc_transform
