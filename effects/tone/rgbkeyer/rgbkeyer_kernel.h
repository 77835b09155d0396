#pragma once
#include "vfx.h"

// Keys out the colour (keyRed, keyGreen, keyBlue) in place. Pixels within
// Threshold - Blend/2 of the key (Euclidean RGB distance, both percentages
// of 255) become transparent, distant ones keep their alpha, and a band in
// between gets a partial alpha with its colour pushed away from the key.
// Returns 1 when finished (no final progress call), 0 on abort.
int32_t ChromaKeyFrame(int32_t threshold, int32_t blend, int32_t keyRed, int32_t keyGreen, int32_t keyBlue,
                       Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                       ProgressIndicateFn progress);

// ChromaKeyFrame's result for `source` written into `target` (a frame apart,
// or the same), without callbacks: a host that keeps its input needs no copy.
void ChromaKeyInto(int32_t threshold, int32_t blend, int32_t keyRed, int32_t keyGreen, int32_t keyBlue,
                   const Pixel* source, Pixel* target, int32_t height, int32_t width);
