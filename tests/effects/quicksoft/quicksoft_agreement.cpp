/*
 * Registers five quicksoft renders for the agreement run, covering whole frames and both field
 * orders.
 */
#include "agreement.h"

namespace {
const std::vector<std::pair<std::string, std::vector<std::pair<int32_t, double>>>> kAnimated = {
    {"Blur Factor", {{0, 0.0}, {300, 3.7}, {650, 41.25}, {1000, 12.5}}}};

// The field cases have odd heights, so field 1 gets one row more than field 2. Leaving out the
// keyframes keeps the default Blur Factor, while leaving out the parameter block makes the factor
// 0, which copies the picture.
const bool registered = vfxtest::AddAgreementCases({
    {.name = "quicksoft_whole_frame", .module = "quicksoft",
     .setup = {.width = 37, .height = 23, .frameIndex = 7, .frameCount = 10}, .keyframes = kAnimated, .seed = 31},
    {.name = "quicksoft_fields", .module = "quicksoft",
     .setup = {.width = 41, .height = 27, .frameIndex = 5, .frameCount = 12, .flags = RF_FIELDS},
     .keyframes = kAnimated, .seed = 32},
    {.name = "quicksoft_fields_exchanged", .module = "quicksoft",
     .setup = {.width = 30, .height = 19, .frameIndex = 29, .frameCount = 100, .flags = RF_FIELDS | RF_FIELD_ORDER},
     .keyframes = kAnimated, .seed = 33},
    {.name = "quicksoft_default_factor", .module = "quicksoft",
     .setup = {.width = 64, .height = 48, .frameIndex = 0, .frameCount = 1}, .keyframes = {}, .seed = 34},
    {.name = "quicksoft_no_block_fields", .module = "quicksoft",
     .setup = {.width = 16, .height = 9, .flags = RF_FIELDS, .withParams = false}, .keyframes = {}, .seed = 35},
});
}  // namespace
