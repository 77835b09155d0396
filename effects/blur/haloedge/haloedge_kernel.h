#pragma once
#include <cstdint>

#include "vfx.h"

// Paints a glow of colour (red, green, blue) around the edges of the alpha
// channel: a Sobel edge map of alpha, spread over a K x K window whose size
// follows the frame diagonal (thickness in percent of it), blended into each
// pixel. The result is built in source row by row and copied to destination;
// destination serves as the edge map meanwhile. With fieldMode set, even and
// odd rows are glowed from the alpha of their own field only. Returns 1 when
// finished; 0 on abort, or when no working memory could be had (destination
// then holds a copy of the untouched source). Every kernel path (see
// kernel_paths.h) gives the same bits.
int32_t EdgeGlowFrame(float brightness, float thickness, int32_t red, int32_t green, int32_t blue,
                      Pixel* source, Pixel* destination, int32_t height, int32_t width,
                      TestAbortFn testAbort, ProgressIndicateFn progress, int32_t fieldMode);

// The same glow of `source` into `destination` for a host that keeps its
// input (the frames do not overlap), without fields, progress or abort:
// the edge map in memory of its own, each row glowed into destination, so
// source is only read. The bytes are EdgeGlowFrame's. Returns false, having
// written nothing, where its working memory cannot be had.
bool EdgeGlowInto(float brightness, float thickness, int32_t red, int32_t green, int32_t blue, const Pixel* source,
                  Pixel* destination, int32_t height, int32_t width);

// The derived values, exposed for tests and benchmarks.

// Window size K: the spread truncated, made odd; 0 when the spread is not
// above -1 (no window at all) and -1 when it is too large for any memory.
int32_t GlowWindowSize(float thickness, int32_t height, int32_t width);
// Saturation percentage G of a Brightness setting.
float GlowSaturation(float brightness);
// The size x size weight table (size > 1), row by row.
void FillGlowWeights(int32_t size, int32_t* weights);
// The glow cap for a weight sum and saturation: at least 1, so that the blend
// never divides by zero when Brightness lies a hair below 100.
int64_t GlowCap(int64_t weightSum, float saturation);
