// Straightforward grey: the largest of red, green and blue into all three.
#pragma once

#include <algorithm>
#include <vector>

#include "vfx.h"

namespace reference {

inline void GrayscaleFrame(std::vector<Pixel>& frame) {
  for (Pixel& p : frame) {
    const uint32_t m = std::max({RedOf(p), GreenOf(p), BlueOf(p)});
    p = MakePixel(AlphaOf(p), m, m, m);
  }
}

}  // namespace reference
