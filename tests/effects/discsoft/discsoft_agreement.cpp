/*
 * Registers two discsoft cases during static initialisation: a small frame with a changing Blur
 * Factor, and a larger one held at 100 throughout.
 */
#include "agreement.h"

namespace {
const bool registered = vfxtest::AddAgreementCases({
    {.name = "discsoft_animated", .module = "discsoft",
     .setup = {.width = 61, .height = 37, .frameIndex = 3, .frameCount = 7},
     .keyframes = {{"Blur Factor", {{0, 1}, {500, 23.5}, {1000, 100}}}}, .seed = 51},
    {.name = "discsoft_whole_frame", .module = "discsoft",
     .setup = {.width = 300, .height = 240},
     .keyframes = {{"Blur Factor", {{0, 100}, {1000, 100}}}}, .seed = 52},
});
}  // namespace
