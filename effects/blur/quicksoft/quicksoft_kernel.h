#pragma once
#include "vfx.h"

// The window a blur factor gives on a frame: its radius r in Pixels, its reach
// R = ceil(r) and the weight e (0..255) of its two outermost taps; the inner
// taps weigh 255. reach is capped where a larger one would not change the
// result (beyond the longer side of the frame).
struct BoxWindow {
  float radius;
  int64_t reach;
  int32_t edgeWeight;
};
BoxWindow BoxWindowFor(float blurFactor, int32_t height, int32_t width);

// Blurs the width x height frame in `source` with a running box window of
// blurFactor percent of the frame diagonal: first along the rows into
// `destination`, then down the columns back into `source`, then copies the
// result into `destination`. A radius of 0.5 or less copies `source` to
// `destination` without progress. Returns 1 when finished, 0 on abort.
int32_t BoxBlurFrame(float blurFactor, Pixel* source, Pixel* destination, int32_t height, int32_t width,
                     TestAbortFn testAbort, ProgressIndicateFn progress);

// The same blur of `source` into `destination` for a host that keeps its
// input (its frames do not overlap), with no progress or abort: the rows
// into destination, then its columns in place, so source is only read. The
// bytes are BoxBlurFrame's. Returns false, having written nothing, where its
// working memory cannot be had.
bool BoxBlurInto(float blurFactor, const Pixel* source, Pixel* destination, int32_t height, int32_t width);
