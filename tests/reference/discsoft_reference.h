// A plain rewrite of the circle blur, for comparing the kernel against: the
// disc slides along each row tap by tap, every sum in 64 bits, every half-width
// taken from its square root where it is used.
#pragma once
#include "vfx.h"

namespace reference {

int32_t CircleBlurFrame(float blurFactor, const Pixel* source, Pixel* destination, int32_t height, int32_t width,
                        TestAbortFn testAbort, ProgressIndicateFn progress);

}  // namespace reference
