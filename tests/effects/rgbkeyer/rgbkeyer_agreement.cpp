/*
 * Registers two agreement cases for the rgbkeyer module: one in which four of the five curves
 * change over time, and one rendered without a parameter block.
 */
#include "agreement.h"

namespace {
// The constant exists so that the registration call runs during static initialisation.
const bool registered = vfxtest::AddAgreementCases({
    {.name = "rgbkeyer_animated", .module = "rgbkeyer",
     .setup = {.width = 37, .height = 23, .frameIndex = 12, .frameCount = 25},
     .keyframes = {{"Red", {{0, 40}, {1000, 220}}},
                   {"Green", {{0, 200}, {500, 120}, {1000, 90}}},
                   {"Blue", {{0, 128}, {1000, 128}}},
                   {"Blend", {{0, 30}, {1000, 90}}},
                   {"Threshold", {{0, 70}, {1000, 20}}}},
     .seed = 51},
    {.name = "rgbkeyer_no_block", .module = "rgbkeyer",
     .setup = {.width = 16, .height = 9, .withParams = false}, .keyframes = {}, .seed = 52},
});
}  // namespace
