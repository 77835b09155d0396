/*
 * Registers two softmask agreement cases during static initialisation: a field render with all
 * five parameters animated, and a render without keyframes.
 */
#include "agreement.h"

namespace {
// Height 57 gives the fields unequal shares, 29 even rows and 28 odd ones.
const bool registered = vfxtest::AddAgreementCases({
    {.name = "softmask_fields_animated", .module = "softmask",
     .setup = {.width = 83, .height = 57, .frameIndex = 5, .frameCount = 9, .flags = RF_FIELDS | RF_FIELD_ORDER},
     .keyframes = {{"Left", {{0, -45}, {1000, -10}}}, {"Top", {{0, 43.3}, {1000, 12.7}}},
                   {"Right", {{0, 12.5}, {1000, 48}}}, {"Bottom", {{0, -40}, {1000, -1}}},
                   {"Blend", {{0, 7.5}, {500, 95}, {1000, 33}}}},
     .seed = 31},
    {.name = "softmask_default_curves", .module = "softmask",
     .setup = {.width = 40, .height = 30, .frameIndex = 1, .frameCount = 2}, .keyframes = {}, .seed = 32},
});
}  // namespace
