#pragma once
#include "vfx.h"

// Adds `strength` percent of sourceB's red, green and blue to sourceA's, in
// place, each channel saturated to 0..255; a negative strength subtracts.
// sourceA keeps its alpha; sourceB is only read. Returns 1 when finished,
// 0 on abort (rows before the aborted one are done, the rest untouched).
int32_t AddRGBFrame(int32_t strength, Pixel* sourceA, const Pixel* sourceB, int32_t height, int32_t width,
                    TestAbortFn testAbort, ProgressIndicateFn progress);
