// A plain, unoptimised rendering of the alpha edge glow, written from its
// description step by step, to check the kernel against.
#pragma once
#include <cstdint>

#include "vfx.h"

int32_t ReferenceEdgeGlowFrame(float brightness, float thickness, int32_t red, int32_t green, int32_t blue,
                               Pixel* source, Pixel* destination, int32_t height, int32_t width,
                               TestAbortFn testAbort, ProgressIndicateFn progress, int32_t fieldMode);
