/*
 * Registers three displace renders as agreement cases, each with its own size, keyframes and
 * random seed. They cover repeated and wrapped edges, field order and displacements above 100.
 */
#include "agreement.h"

namespace {
const bool registered = vfxtest::AddAgreementCases({
    {.name = "displace_repeat_animated", .module = "displace",
     .setup = {.width = 45, .height = 31, .frameIndex = 2, .frameCount = 7, .effectIndex = 1},
     .keyframes = {{"Max X displacement", {{0, 0}, {1000, 100}}},
                   {"Max Y displacement", {{0, 60}, {500, 5}, {1000, 30}}},
                   {"Highlight Strength", {{0, 100}, {1000, 0}}}},
     .seed = 31},
    {.name = "displace_wrap_field_order", .module = "displace",
     .setup = {.width = 33, .height = 20, .frameIndex = 4, .frameCount = 9, .flags = RF_FIELD_ORDER,
               .effectIndex = 2},
     .keyframes = {{"Max X displacement", {{0, 20}, {1000, 90}}}, {"Max Y displacement", {{0, 100}, {1000, 70}}}},
     .seed = 32},
    {.name = "displace_wrap_beyond_range", .module = "displace",
     .setup = {.width = 17, .height = 11, .effectIndex = 2},
     .keyframes = {{"Max X displacement", {{0, 750}, {1000, 750}}}, {"Max Y displacement", {{0, 320}, {1000, 320}}}},
     .seed = 33},
});
}  // namespace
