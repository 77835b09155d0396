// Contrast and brightness: stretches or flattens the chosen colour channels
// around a fixed or measured midpoint, then shifts them, in place over sourceA.
#include <algorithm>
#include <cmath>

#include "effect.h"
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
constexpr const char* kUnits[] = {"", "", "", "%", "%", "%", ""};
// Eight numeric slots and seven names: the shape hosts of this effect know.
constexpr ParamTable<7, 8, 7> kTable(kParams, kNoticeLine, "Adjust Contrast and Brightness");
constexpr ParamDefTable kTableDef = kTable.Def();

// A float value held within its row's range; not a number gives `fallback`
// (the value of a failed read). The dialog keeps values within the range, and
// the kernel's arithmetic and the conversion to pixel units are only defined
// within it.
float Held(const ParamValues& values, Param n, float fallback) {
  const float value = values.Float(n);
  if (std::isnan(value)) return fallback;
  const ParamDef& row = kParams[n - 1];
  return std::clamp(value, static_cast<float>(row.minValue), static_cast<float>(row.maxValue));
}

// Percent of full scale in pixel units, through single precision: 1 gives 2,
// 50 gives 127, 100 gives 255.
int32_t PixelUnits(float percent) {
  return static_cast<int32_t>(static_cast<float>(static_cast<double>(percent) * 255.0 * static_cast<double>(0.01f)));
}

void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  ContrastFrame(p.Int(kAutomaticMidpoint), p.Int(kRed), p.Int(kGreen), p.Int(kBlue), Held(p, kContrast, 0.0f),
                PixelUnits(Held(p, kBrightness, 0.0f)), PixelUnits(Held(p, kMidpoint, 50.0f)), f.sourceA, f.height,
                f.width, f.testAbort, f.progress);
}

}  // namespace

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .params = &kTableDef,
    .units = kUnits,
    .apply = Apply,
};
