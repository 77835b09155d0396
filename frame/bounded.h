// Arithmetic on values a host hands a module (curve values, frame sizes) that
// stays defined for every input: conversions saturate, products and sums are
// formed wide enough. Header-only and pure, so kernels include it too.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// value truncated toward zero, saturating at the limits of Int; NaN gives 0.
template <typename Int>
constexpr Int SaturatingTrunc(double value) {
  constexpr Int kMin = std::numeric_limits<Int>::min();
  constexpr Int kMax = std::numeric_limits<Int>::max();
  if (value != value) return 0;
  // kMin is a power of two, held exactly; kMax + 1 is its negation.
  if (value >= -static_cast<double>(kMin)) return kMax;
  if (value <= static_cast<double>(kMin)) return kMin;
  return static_cast<Int>(value);
}

constexpr int32_t SaturatingInt32(double value) { return SaturatingTrunc<int32_t>(value); }

// A 64-bit value limited to the int32 range.
constexpr int32_t SaturatingInt32(int64_t value) {
  return value > std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
         : value < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                       : static_cast<int32_t>(value);
}

// a x b for two sides of a frame, exact for any int32 pair.
constexpr int64_t SizeProduct(int32_t a, int32_t b) { return int64_t{a} * int64_t{b}; }

// width^2 + height^2, exact for any sides (two squares of INT32_MIN reach 2^63).
constexpr uint64_t DiagonalSquared(int32_t height, int32_t width) {
  return static_cast<uint64_t>(SizeProduct(width, width)) + static_cast<uint64_t>(SizeProduct(height, height));
}

// The frame diagonal sqrt(width^2 + height^2) in double precision.
inline double FrameDiagonal(int32_t height, int32_t width) {
  return std::sqrt(static_cast<double>(DiagonalSquared(height, width)));
}
