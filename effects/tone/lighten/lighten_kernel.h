#pragma once
#include "vfx.h"

// Raises (level > 0) or lowers the red, green and blue of every Pixel of
// `frame` in place by |level| percent of full scale, saturating; alpha kept.
// Returns 1 when finished, 0 on abort.
int32_t BrightnessFrame(int32_t level, Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                        ProgressIndicateFn progress);
