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
    {"Red", 0, 1, 1, 1, PF_SWITCH, units::kSwitch, "On, the red channel takes the change; off, red is left as it is."},
    {"Green", 0, 1, 1, 1, PF_SWITCH, units::kSwitch,
     "On, the green channel takes the change; off, green is left as it is."},
    {"Blue", 0, 1, 1, 1, PF_SWITCH, units::kSwitch,
     "On, the blue channel takes the change; off, blue is left as it is."},
    {"Contrast", -100, 100, 0, 0, PF_FLOAT, units::kPercent,
     "Stretches the tones away from the midpoint (at 100 to pure black and white) or flattens them towards it "
     "(at -100 to one flat tone); 0 leaves them."},
    {"Brightness", -100, 100, 0, 0, PF_FLOAT, units::kFullScale,
     "Added after the contrast: 100 turns every changed channel to full, -100 to none."},
    {"Contrast Midpoint", 0, 100, 50, 50, PF_FLOAT, units::kFullScale,
     "The tone that contrast turns around while Automatic Midpoint is off: 0 black, 50 mid-grey, 100 white."},
    {"Automatic Midpoint", 0, 1, 1, 1, PF_SWITCH, units::kSwitch,
     "On, the midpoint is measured from each frame, its average brightness; off, Contrast Midpoint is used."},
};
// Eight numeric slots and seven names: the shape hosts of this effect know.
constexpr ParamTable<7, 8, 7> kTable(kParams, kNoticeLine, "Adjust Contrast and Brightness");
constexpr ParamDefTable kTableDef = kTable.Def();

constexpr ShowcaseWords kShowcases[] = {
    {0, "more contrast, a little darker", {"Contrast=25", "Brightness=-10"}},
};

constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture", "the picture whose tones are stretched or flattened; alpha is kept"}},
    .still = {"Contrast=40", "Automatic Midpoint=0"},
    .animated = "Contrast=0:0,500:60,1000:0",
    .animatedText = "Contrast rises from 0 to 60 at the middle of the span and falls back to 0 at its end",
    .showcases = kShowcases,
};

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

namespace effects::tonecontrast {

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .params = &kTableDef,
    .rows = kParams,
    .words = &kWords,
    .apply = Apply,
};

}  // namespace effects::tonecontrast
