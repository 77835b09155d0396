/*
 * Registers three tonecontrast renders as agreement cases: one that leaves the automatic midpoint
 * at its default, one with a keyframed midpoint and green switched off, and one without a
 * parameter block.
 */
#include "agreement.h"

namespace {
// The bool exists for its initialiser, which makes the registration call during static
// initialisation.
const bool registered = vfxtest::AddAgreementCases({
    {.name = "tonecontrast_measured_midpoint", .module = "tonecontrast",
     .setup = {.width = 37, .height = 23, .frameIndex = 7, .frameCount = 10},
     .keyframes = {{"Contrast", {{0, -30}, {600, 97.3}, {1000, 40}}}, {"Brightness", {{0, -12.5}, {1000, 33}}}},
     .seed = 41},
    {.name = "tonecontrast_fixed_midpoint", .module = "tonecontrast",
     .setup = {.width = 29, .height = 11, .frameIndex = 12, .frameCount = 25},
     .keyframes = {{"Green", {{0, 0}, {1000, 0}}},
                   {"Automatic Midpoint", {{0, 0}, {1000, 0}}},
                   {"Contrast", {{0, 14.2}, {1000, 83.9}}},
                   {"Contrast Midpoint", {{0, 10}, {1000, 77.7}}}},
     .seed = 42},
    {.name = "tonecontrast_no_block", .module = "tonecontrast",
     .setup = {.width = 16, .height = 9, .withParams = false}, .keyframes = {}, .seed = 43},
});
}  // namespace
