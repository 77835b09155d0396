// Plain, pixel-by-pixel soft crop matte, for comparison with the kernel.
#pragma once
#include <vector>

#include "vfx.h"

struct MatteEdges {
  float left, top, right, bottom, blend;
};

// `second` applies to the even rows when `fields`, `first` everywhere else.
void SoftmaskReference(const MatteEdges& first, const MatteEdges& second, bool fields,
                       std::vector<Pixel>& image, int height, int width);
