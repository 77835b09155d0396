/*
 * Registers two agreement cases for the border module while statics are initialised: five moving
 * parameters on a frame of 53 rows in field mode, and a frame left at the start values.
 */
#include "agreement.h"

namespace {
const bool registered = vfxtest::AddAgreementCases({
    {.name = "border_fields_odd_height", .module = "border",
     .setup = {.width = 71, .height = 53, .frameIndex = 4, .frameCount = 11, .flags = RF_FIELDS},
     .keyframes = {{"Red", {{0, 20}, {1000, 250}}}, {"Green", {{0, 90}, {1000, 10}}},
                   {"Alpha", {{0, 255}, {1000, 0}}}, {"Horizontal Width", {{0, 3.3}, {1000, 71.9}}},
                   {"Vertical Width", {{0, 48.7}, {1000, 2.1}}}},
     .seed = 41},
    {.name = "border_start_values", .module = "border",
     .setup = {.width = 64, .height = 36}, .keyframes = {}, .seed = 42},
});
}  // namespace
