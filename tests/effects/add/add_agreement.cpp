/*
 * Registers two agreement cases for the add module while statics are initialised: an animated
 * Strength curve, and a render without a parameter block.
 */
#include "agreement.h"

namespace {
const bool registered = vfxtest::AddAgreementCases({
    {.name = "add_animated", .module = "add",
     .setup = {.width = 37, .height = 23, .frameIndex = 29, .frameCount = 100},
     .keyframes = {{"Strength", {{0, -100}, {600, 30}, {1000, 100}}}}, .seed = 41},
    {.name = "add_no_block", .module = "add",
     .setup = {.width = 16, .height = 9, .withParams = false}, .keyframes = {}, .seed = 42},
});
}  // namespace
