// Plain, pixel-by-pixel crop, for comparison with the kernel.
#pragma once
#include <vector>

#include "vfx.h"

struct CropEdges {
  float left, top, right, bottom;
};

// `second` applies to the even rows when `fields`, `first` everywhere else.
void CropReference(const CropEdges& first, const CropEdges& second, bool fields, std::vector<Pixel>& image,
                   int height, int width);
