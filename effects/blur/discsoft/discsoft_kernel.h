#pragma once
#include "vfx.h"

// Circle blur: every destination pixel is the mean of the source pixels in the
// disc around it whose radius is blurFactor percent of the frame diagonal
// (disc_window.h). A radius of 0 copies the source. Reads source only;
// returns 1 when finished, 0 when aborted at the start of a row (the rows
// before it are done, the rest of destination is untouched).
int32_t CircleBlurFrame(float blurFactor, const Pixel* source, Pixel* destination, int32_t height, int32_t width,
                        TestAbortFn testAbort, ProgressIndicateFn progress);
