// Emboss transition: sourceA is a relief lit by a point light, and the light
// level modulates the brightness of sourceB, the texture, into target.
#include "effect.h"
#include "emboss_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Emboss", "This transition will Emboss the input channel and use the output channel as a texturemap.",
     "_1PICON1"},
    {"Emboss without changing brightness",
     "This transition will Emboss the input channel and use the output channel as a texturemap without changing "
     "the brightness of points with normal = 0.",
     "_1PICON1"},
};

enum Param { kLightX = 1, kLightY, kElevation, kStrength, kAmbient, kBumpHeight };

constexpr ParamDef kParams[] = {
    {"Light Source X Position", -150, 150, 40, 40, PF_FLOAT | PF_POINT_X},
    {"Light Source Y Position", -150, 150, 40, 40, PF_FLOAT | PF_POINT_Y},
    {"Light Source Elevation", 0, 100, 50, 50, PF_FLOAT},
    {"Light Source Strength", 0, 100, 50, 50, PF_FLOAT},
    {"Ambient Light Strength", 0, 100, 10, 10, PF_FLOAT},
    {"Bump Height", -100, 100, 10, 10, PF_FLOAT},
};
constexpr const char* kUnits[] = {"% of the width", "% of the height", "% of the height", "%", "%", "%"};
constexpr ParamTable<6> kTable(kParams, kNoticeLine, "Emboss Transition");
constexpr ParamDefTable kTableDef = kTable.Def();

// The kernel takes the bump height before the two strengths.
void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  EmbossFrame(f.effectIndex, p.Float(kLightX), p.Float(kLightY), p.Float(kElevation), p.Float(kBumpHeight),
              p.Float(kStrength), p.Float(kAmbient), f.sourceA, f.sourceB, f.target, f.height, f.width, f.testAbort,
              f.progress);
}

}  // namespace

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 2,
    .sourceCount = 2,
    .renderMode = 0,
    .params = &kTableDef,
    .units = kUnits,
    .apply = Apply,
};
