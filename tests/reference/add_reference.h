#pragma once
#include <vector>

#include "vfx.h"

// Straightforward add RGB over whole frames, for comparing with the kernel.
std::vector<Pixel> ReferenceAddRGB(int32_t strength, const std::vector<Pixel>& sourceA,
                                   const std::vector<Pixel>& sourceB);
