#pragma once
#include "vfx.h"

// The unsigned 8.8 fixed-point gain for a contrast setting of -100 .. 100:
// 0 flattens every tone to the midpoint, 256 leaves tones alone, and above 10
// an exponential boost takes it to 65280 at 100.
int32_t ContrastGain(float contrast);

// Stretches or flattens the switched-on channels of `frame` around a midpoint,
// then adds `brightness` (-255 .. 255), in place; alpha is kept. The midpoint
// is `fixedMidpoint` (0 .. 255) unless `automaticMidpoint` is non-zero, in
// which case it is measured from the frame before any Pixel changes. A
// channel switch counts as on when non-zero. Returns 1 when finished, 0 when
// aborted.
int32_t ContrastFrame(int32_t automaticMidpoint, int32_t redOn, int32_t greenOn, int32_t blueOn,
                      float contrast, int32_t brightness, int32_t fixedMidpoint, Pixel* frame,
                      int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress);
