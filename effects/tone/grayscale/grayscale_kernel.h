#pragma once
#include "vfx.h"

// Turns every Pixel of `frame` grey in place: red, green and blue take the
// largest of the three; alpha is kept. Returns 1 when finished, 0 on abort.
int32_t GrayscaleFrame(Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                       ProgressIndicateFn progress);
