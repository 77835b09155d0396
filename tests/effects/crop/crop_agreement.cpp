/*
 * Registers two crop cases during static initialisation: one in field mode with all four edges
 * moving over time, and one without a parameter block, which therefore has no curves.
 */
#include "agreement.h"

namespace {
const bool registered = vfxtest::AddAgreementCases({
    {.name = "crop_fields_animated", .module = "crop",
     .setup = {.width = 61, .height = 45, .frameIndex = 3, .frameCount = 7, .flags = RF_FIELDS},
     .keyframes = {{"Left", {{0, -45}, {1000, 30}}}, {"Top", {{0, 33.3}, {1000, -12.7}}},
                   {"Right", {{0, 12.5}, {600, -48}, {1000, 20}}}, {"Bottom", {{0, -20}, {1000, 41}}}},
     .seed = 21},
    {.name = "crop_no_block", .module = "crop",
     .setup = {.width = 16, .height = 9, .withParams = false}, .keyframes = {}, .seed = 22},
});
}  // namespace
