/*
 * Registers four emboss cases for the agreement run, each with its own frame setup, keyframes and
 * seed. They cover a moving light with a bump height that changes sign, field flags, a bump height
 * held at 0.0001, and a render without a parameter block.
 */
#include "agreement.h"

namespace {
// The call runs as the initialiser of this namespace-scope constant, so no function has to name
// the cases.
const bool registered = vfxtest::AddAgreementCases({
    {.name = "emboss_animated", .module = "emboss",
     .setup = {.width = 41, .height = 29, .frameIndex = 3, .frameCount = 7, .effectIndex = 1},
     .keyframes = {{"Light Source X Position", {{0, -120}, {1000, 90}}},
                   {"Light Source Elevation", {{0, 10}, {600, 80}, {1000, 30}}},
                   {"Bump Height", {{0, -40}, {1000, 70}}}},
     .seed = 21},
    {.name = "emboss_flat_facing_field_order", .module = "emboss",
     .setup = {.width = 32, .height = 24, .frameIndex = 5, .frameCount = 9, .flags = RF_FIELDS | RF_FIELD_ORDER,
               .effectIndex = 2},
     .keyframes = {{"Bump Height", {{0, -10}, {1000, 10}}}, {"Light Source Strength", {{0, 100}, {1000, 20}}}},
     .seed = 22},
    {.name = "emboss_near_flat", .module = "emboss",
     .setup = {.width = 19, .height = 13, .effectIndex = 2},
     .keyframes = {{"Bump Height", {{0, 0.0001}, {1000, 0.0001}}}},
     .seed = 23},
    {.name = "emboss_no_block", .module = "emboss",
     .setup = {.width = 16, .height = 9, .effectIndex = 2, .withParams = false}, .keyframes = {}, .seed = 24},
});
}  // namespace
