#pragma once
#include "vfx.h"

// Samples `image` at each point shifted by the red (horizontal) and green
// (vertical) channels of `map`, by up to maxX percent of the width and maxY
// percent of the height; the map's blue channel then brightens (below 128) or
// darkens (above 128) the sampled colour with weight `highlight` percent.
// Points shifted off the frame repeat the edge Pixels, or with `wrap` come in
// from the opposite edge. Every Pixel of `output` is written, with the
// sampled Pixel's alpha. Returns 1 when finished, 0 on abort.
int32_t DisplaceFrame(float maxX, float maxY, float highlight, bool wrap, const Pixel* map, const Pixel* image,
                      Pixel* output, int32_t height, int32_t width, TestAbortFn testAbort,
                      ProgressIndicateFn progress);
