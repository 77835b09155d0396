/*
 * Registers two huebalance cases with the agreement harness while a constant is initialised, so no
 * call is needed here: one case animates all three axes, the other renders without parameters.
 */
#include "agreement.h"

namespace {
const bool registered = vfxtest::AddAgreementCases({
    {.name = "huebalance_animated", .module = "huebalance",
     .setup = {.width = 37, .height = 23, .frameIndex = 29, .frameCount = 100},
     .keyframes = {{"Red - Cyan", {{0, -100}, {1000, 100}}},
                   {"Green - Magenta", {{0, 40}, {500, -70}, {1000, 0}}},
                   {"Blue - Yellow", {{0, 100}, {1000, 20}}}},
     .seed = 51},
    {.name = "huebalance_no_block", .module = "huebalance",
     .setup = {.width = 16, .height = 9, .withParams = false}, .keyframes = {}, .seed = 52},
});
}  // namespace
