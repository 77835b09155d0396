/*
 * Registers three haloedge cases for the agreement run. The first animates colour, thickness and
 * brightness together, the second sets RF_FIELDS while thickness stays at 30 and brightness falls,
 * and the third renders without a parameter block. Each has its own seed and frame size.
 */
#include "agreement.h"

namespace {
const bool registered = vfxtest::AddAgreementCases({
    {.name = "haloedge_animated", .module = "haloedge",
     .setup = {.width = 61, .height = 37, .frameIndex = 12, .frameCount = 25},
     .keyframes = {{"Red", {{0, 255}, {1000, 20}}},
                   {"Green", {{0, 10}, {1000, 240}}},
                   {"Blue", {{0, 90}, {500, 200}, {1000, 0}}},
                   {"Thickness", {{0, 4.5}, {1000, 60.0}}},
                   {"Brightness", {{0, 12.5}, {1000, 97.0}}}},
     .seed = 71},
    {.name = "haloedge_fields", .module = "haloedge",
     .setup = {.width = 40, .height = 29, .frameIndex = 3, .frameCount = 7, .flags = RF_FIELDS},
     .keyframes = {{"Thickness", {{0, 30.0}, {1000, 30.0}}}, {"Brightness", {{0, 77.7}, {1000, 3.0}}}},
     .seed = 72},
    {.name = "haloedge_no_block", .module = "haloedge",
     .setup = {.width = 16, .height = 9, .withParams = false}, .keyframes = {}, .seed = 73},
});
}  // namespace
