#pragma once
#include <vector>

#include "vfx.h"

// Straightforward chroma keyer over a whole frame, for comparing with the kernel.
std::vector<Pixel> ReferenceChromaKey(int32_t threshold, int32_t blend, int32_t keyRed, int32_t keyGreen,
                                      int32_t keyBlue, const std::vector<Pixel>& frame);
