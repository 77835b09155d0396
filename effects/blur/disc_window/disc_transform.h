// The disc window means of a whole frame at once, from window sums made by a
// two-dimensional fast Fourier transform in double precision. Its cost barely
// grows with the radius, where sliding the window grows in proportion to it.
// Each sum is rounded back to its integer, which is exact because the
// transform's rounding error is bounded below 1/2 for every frame of the size
// (see disc_transform.cpp); sizes where that bound does not hold, or whose
// working memory cannot be had, are refused and left to the sliding window.
#pragma once

#include <cstdint>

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

}  // namespace disc_transform
