#pragma once
#include "vfx.h"

// Straightforward box blur: every output sums its taps one by one from the
// tap weights, no running sums. Same arguments, progress and result as
// BoxBlurFrame.
int32_t ReferenceBoxBlurFrame(float blurFactor, Pixel* source, Pixel* destination, int32_t height, int32_t width,
                              TestAbortFn testAbort, ProgressIndicateFn progress);
