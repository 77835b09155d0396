// A plain rewrite of the gaussian blur, for comparing the kernel against: the
// bell, its disc list and one pass per disc, sliding tap by tap, every sum and
// product in 64 bits.
#pragma once
#include <vector>

#include "vfx.h"

namespace reference {

int64_t DiscArea(int64_t k);

struct Disc {
  int64_t radius, count, area;
};
std::vector<Disc> DiscList(int64_t n, int64_t blurHeight);

// One pass: blends the disc blur of `radius` into destination.
int32_t DiscBlurPass(int32_t index, int32_t discCount, int64_t earlierWeight, int64_t area, int32_t radius,
                     int32_t layerCount, const Pixel* source, Pixel* destination, int32_t height, int32_t width,
                     TestAbortFn testAbort, ProgressIndicateFn progress);

int32_t GaussianBlurFrame(float blurWidth, int32_t blurHeight, const Pixel* source, Pixel* destination,
                          int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress);

}  // namespace reference
