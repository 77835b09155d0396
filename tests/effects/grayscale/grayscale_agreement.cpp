/*
 * Registers a single 41 by 17 grayscale case without keyframes for the agreement run.
 */
#include "agreement.h"

namespace {
const bool registered = vfxtest::AddAgreementCases({
    {.name = "grayscale_random", .module = "grayscale", .setup = {.width = 41, .height = 17}, .keyframes = {}, .seed = 21},
});
}  // namespace
