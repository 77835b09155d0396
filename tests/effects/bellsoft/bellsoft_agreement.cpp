/*
 * Registers three agreement cases for the bellsoft module while statics are initialised: moving
 * curves, both parameters at their maximum, and a wide, low frame. Constant curves repeat one
 * value at 0 and 1000, so the frame time does not matter.
 */
#include "agreement.h"

namespace {
const bool registered = vfxtest::AddAgreementCases({
    {.name = "bellsoft_animated", .module = "bellsoft",
     .setup = {.width = 61, .height = 37, .frameIndex = 3, .frameCount = 7},
     .keyframes = {{"Blur Width", {{0, 1}, {500, 23.5}, {1000, 100}}}, {"Blur Height", {{0, 0}, {1000, 255}}}},
     .seed = 71},
    {.name = "bellsoft_full_list", .module = "bellsoft",
     .setup = {.width = 48, .height = 36},
     .keyframes = {{"Blur Width", {{0, 100}, {1000, 100}}}, {"Blur Height", {{0, 255}, {1000, 255}}}}, .seed = 72},
    // Discs thousands of pixels wide: the blend weights outgrow 32 bits.
    {.name = "bellsoft_wide_discs", .module = "bellsoft",
     .setup = {.width = 2000, .height = 6},
     .keyframes = {{"Blur Width", {{0, 100}, {1000, 100}}}, {"Blur Height", {{0, 3}, {1000, 3}}}}, .seed = 73},
});
}  // namespace
