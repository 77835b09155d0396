// Straightforward brightness: one channel at a time, 64-bit arithmetic, for
// comparison with the kernel bit for bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vfx.h"

namespace reference {

inline void BrightnessFrame(int32_t level, std::vector<Pixel>& frame) {
  const int64_t delta = (level < 0 ? -int64_t{level} : int64_t{level}) * 255 / 100;
  for (Pixel& p : frame) {
    Pixel out = p & 0xff000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int64_t c = (p >> shift) & 0xff;
      out |= static_cast<Pixel>(std::clamp<int64_t>(level > 0 ? c + delta : c - delta, 0, 255)) << shift;
    }
    p = out;
  }
}

}  // namespace reference
