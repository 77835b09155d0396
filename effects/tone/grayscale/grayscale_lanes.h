// The vector pass of the black-and-white kernel, compiled from
// grayscale_lanes.cpp once per instruction set. It runs over a row from
// `first` in whole groups and returns where they end; a narrower path, then
// the plain code, goes on from there.
#pragma once

#include <cstddef>

#include "vfx.h"

struct GrayscalePasses {
  // Each Pixel's colour channels set to its brightest one.
  size_t (*greyRow)(Pixel* row, size_t first, size_t length);
};

namespace sse2 {
extern const GrayscalePasses kGrayscalePasses;
}
namespace avx2 {
extern const GrayscalePasses kGrayscalePasses;
}
