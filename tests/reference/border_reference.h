// Plain, pixel-by-pixel border painter, for comparison with the kernel.
#pragma once
#include <vector>

#include "vfx.h"

// Field mode paints the same bands as frame mode, so one function serves both.
void BorderReference(int red, int green, int blue, int alpha, float horizontalWidth, float verticalWidth,
                     std::vector<Pixel>& image, int height, int width);
