// Contrast and brightness: stretches or flattens the chosen colour channels
// around a fixed or measured midpoint, then shifts them, in place over sourceA.
#include <algorithm>
#include <cmath>

#include "module.h"
#include "params.h"
#include "tonecontrast_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Adjust Contrast/Brightness", "This video effect will adjust the Contrast and Brightness of the video.",
     "_1PICON1"},
};

enum Param { kRed = 1, kGreen, kBlue, kContrast, kBrightness, kMidpoint, kAutomaticMidpoint };

constexpr ParamDef kParams[] = {
    {"Red", 0, 1, 1, 1, PF_SWITCH},
    {"Green", 0, 1, 1, 1, PF_SWITCH},
    {"Blue", 0, 1, 1, 1, PF_SWITCH},
    {"Contrast", -100, 100, 0, 0, PF_FLOAT},
    {"Brightness", -100, 100, 0, 0, PF_FLOAT},
    {"Contrast Midpoint", 0, 100, 50, 50, PF_FLOAT},
    {"Automatic Midpoint", 0, 1, 1, 1, PF_SWITCH},
};
// Eight numeric slots and seven names: the shape hosts of this effect know.
constexpr ParamTable<7, 8, 7> kTable(kParams, kNoticeLine, "Adjust Contrast and Brightness");
constexpr ParamDefTable kTableDef = kTable.Def();

// A float parameter as sampled; a read that fails gives `fallback`. The dialog
// keeps values within the row's range, and a curve edited beyond it is held
// there (not a number reads as `fallback`): the kernel's arithmetic and the
// conversion to pixel units are only defined within it.
float SampleHeld(const ParamSampler& params, Param n, float x, float fallback) {
  const float value = params.Float(n, x, fallback);
  if (std::isnan(value)) return fallback;
  const ParamDef& row = kParams[n - 1];
  return std::clamp(value, static_cast<float>(row.minValue), static_cast<float>(row.maxValue));
}

// Percent of full scale in pixel units, through single precision: 1 gives 2,
// 50 gives 127, 100 gives 255.
int32_t PixelUnits(float percent) {
  return static_cast<int32_t>(static_cast<float>(static_cast<double>(percent) * 255.0 * static_cast<double>(0.01f)));
}

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  // Without a block the measured midpoint is on, so the fixed one goes unused.
  int32_t red, green, blue, automatic;
  float contrast, brightness, midpoint;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    red = params.Int(kRed, t, 1);
    green = params.Int(kGreen, t, 1);
    blue = params.Int(kBlue, t, 1);
    contrast = SampleHeld(params, kContrast, t, 0.0f);
    brightness = SampleHeld(params, kBrightness, t, 0.0f);
    midpoint = SampleHeld(params, kMidpoint, t, 50.0f);
    automatic = params.Int(kAutomaticMidpoint, t, 1);
  }
  ContrastFrame(automatic, red, green, blue, contrast, PixelUnits(brightness), PixelUnits(midpoint), r.sourceA,
                r.height, r.width, call.testAbort, call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Video Contrast/Brightness.",
    .aboutCaption = "Contrast/Brightness",
    .params = &kTableDef,
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
