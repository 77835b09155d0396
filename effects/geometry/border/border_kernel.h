#pragma once
#include "vfx.h"

// Paints bands of one colour over the edges of `image`, in place: top and
// bottom bands of height * horizontalWidth * 0.005 rows, left and right bands
// of width * verticalWidth * 0.005 columns (a fractional thickness rounds the
// top and left bands up, the bottom and right ones down). Each colour value
// contributes its low 8 bits. With `fields` nonzero the even rows are painted
// in a first pass and the odd rows in a second, with the same bands. Progress
// then abort before each row of each pass, and a final progress step.
// Returns 1 when finished, 0 when aborted.
int32_t BorderFrame(int32_t red, int32_t green, int32_t blue, int32_t alpha, float horizontalWidth,
                    float verticalWidth, Pixel* image, int32_t height, int32_t width, TestAbortFn testAbort,
                    ProgressIndicateFn progress, int32_t fields);
