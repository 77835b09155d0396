/*
 * Registers two lighten renders through the initialiser of a namespace-scope constant, one with an
 * animated Brightness curve and one without a parameter block.
 */
#include "agreement.h"

namespace {
const bool registered = vfxtest::AddAgreementCases({
    {.name = "lighten_animated", .module = "lighten",
     .setup = {.width = 37, .height = 23, .frameIndex = 7, .frameCount = 10},
     .keyframes = {{"Brightness", {{0, -80}, {400, 35}, {1000, 90}}}}, .seed = 11},
    {.name = "lighten_no_block", .module = "lighten",
     .setup = {.width = 16, .height = 9, .withParams = false}, .keyframes = {}, .seed = 12},
});
}  // namespace
