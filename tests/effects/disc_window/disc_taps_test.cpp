// The tap counts of a row of disc windows made from nothing against counting
// each window's clipped rows one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "disc_window.h"

namespace {

// The taps of the window around (x, y) for x = 0 .. width - 1, row by row.
std::vector<uint32_t> CountedTaps(const std::vector<int32_t>& halfWidths, int32_t reach, int32_t height,
                                  int32_t width, int32_t y) {
  std::vector<uint32_t> taps(static_cast<size_t>(width), 0);
  for (int32_t dy = -reach; dy <= reach; ++dy) {
    if (y + dy < 0 || y + dy >= height) continue;
    const int64_t h = halfWidths[static_cast<size_t>(dy < 0 ? -dy : dy)];
    for (int32_t x = 0; x < width; ++x)
      taps[static_cast<size_t>(x)] += static_cast<uint32_t>(std::min<int64_t>(x + h, width - 1) -
                                                            std::max<int64_t>(x - h, 0) + 1);
  }
  return taps;
}

TEST(StepRowTaps, FromNothingCountsEveryWindowsTaps) {
  // Discs narrower and wider than the frame, reaching past its top, its
  // bottom or both, half-widths capped at the frame's width as the transform
  // caps them or not, and rows of one Pixel.
  std::mt19937 rng(28);
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t height = 1 + int32_t(rng() % 60), width = 1 + int32_t(rng() % 90);
    const int32_t radius = int32_t(rng() % 120);
    const bool capped = rng() % 2 == 0;
    const int32_t reach = std::min(radius, height - 1);
    std::vector<int32_t> halfWidths(static_cast<size_t>(reach) + 1);
    for (int32_t d = 0; d <= reach; ++d) {
      const int32_t h = DiscHalfWidth(radius, d);
      halfWidths[static_cast<size_t>(d)] = capped ? std::min(h, width - 1) : h;
    }
    const int32_t y = int32_t(rng() % uint32_t(height));
    std::vector<uint32_t> taps(static_cast<size_t>(width), 0xDEADBEEFu);
    StepRowTaps(taps.data(), halfWidths.data(), reach, height, width, -1, y);
    ASSERT_EQ(taps, CountedTaps(halfWidths, reach, height, width, y))
        << width << "x" << height << " radius " << radius << " row " << y << (capped ? " capped" : "");
    // And stepping on from there, a row at a time.
    for (int32_t next = y + 1; next < std::min(height, y + 3); ++next) {
      StepRowTaps(taps.data(), halfWidths.data(), reach, height, width, next - 1, next);
      ASSERT_EQ(taps, CountedTaps(halfWidths, reach, height, width, next)) << "stepped to " << next;
    }
  }
}

}  // namespace
