#pragma once
#include "vfx.h"

// Fades the alpha of one Pixel strictly inside the rectangle left < x < right,
// bottom < y < top by its distance to the nearest edge, when that distance is
// below `softness`. The two diagonals (y = slope * x + mainIntercept and
// y = antiIntercept - slope * x) pick which edge is nearest. Colour is kept.
void FadeEdgePixel(Pixel* pixel, float softness, float slope, int32_t x, int32_t y, float mainIntercept,
                   float antiIntercept, int32_t top, int32_t bottom, int32_t left, int32_t right);

// Keeps the rectangle strictly between the edges, fading its alpha towards the
// edges over Blend percent of its diagonal, and clears everything else to the
// Pixel 0, in place. The pairs are not ordered: Right must lie beyond Left and
// Top above Bottom, or the whole frame is cleared. Suffix 1: values at the
// first sample time, 2: at the second; with `fields` nonzero the even rows take
// set 2, all other rows set 1. Progress then abort before each row; after an
// abort the remaining rows are left as they were. Returns 1, also on abort.
int32_t SoftmaskFrame(float left2, float left1, float top2, float top1, float right2, float right1,
                      float bottom2, float bottom1, int32_t fields, Pixel* image, int32_t height, int32_t width,
                      float blend2, float blend1, TestAbortFn testAbort, ProgressIndicateFn progress);
