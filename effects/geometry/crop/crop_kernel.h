#pragma once
#include "vfx.h"

// Stores `value` into `count` consecutive Pixels; nothing when count <= 0.
void FillPixels(Pixel* pixels, uint32_t value, int32_t count);

// Keeps the rectangle between the edges and clears the rest of `image` to the
// Pixel 0, in place. Each pair is ordered by the kernel: the rows from the
// smaller vertical position to the larger one are kept, both included; the
// columns from the smaller horizontal position up to, not including, the larger. Suffix 1: values at the first sample time, 2: at the
// second. With `fields` nonzero the even rows take set 2, all other rows set 1.
// Reports progress before each row and once at the end; never asks to abort.
// Returns 1.
int32_t CropFrame(float left2, float left1, float top2, float top1, float right2, float right1,
                  float bottom2, float bottom1, int32_t fields, Pixel* image, int32_t height, int32_t width,
                  TestAbortFn testAbort, ProgressIndicateFn progress);
