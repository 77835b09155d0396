#pragma once
#include "vfx.h"

// Moves the colour balance of `frame` in place along three axes, each
// -100 .. 100: above 0 towards red, green or blue, otherwise towards cyan,
// magenta or yellow. The blue/yellow axis acts first, then green/magenta,
// then red/cyan, each on the result of the one before; alpha is kept. Values
// beyond -100 .. 100 act as -100 or 100.
// Returns 1 when finished, 0 when aborted.
int32_t ColorBalanceFrame(int32_t redCyan, int32_t greenMagenta, int32_t blueYellow, Pixel* frame,
                          int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress);
