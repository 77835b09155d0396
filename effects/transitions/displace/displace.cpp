// Displace transition: sourceA is a displacement map for sourceB: its red and
// green shift the sampling point, its blue brightens or darkens the result.
#include "displace_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Displace Repeat Edges",
     "This transition uses the input image as a displacement map applied to the output image. The edge pixels are "
     "repeated for overlap.",
     "_1PICON1"},
    {"Displace Wrap Edges",
     "This transition uses the input image as a displacement map applied to the output image. The edge pixels are "
     "wraped around.",
     "_2PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Max X displacement", 0, 100, 3, 3, 0},
    {"Max Y displacement", 0, 100, 3, 3, 0},
    {"Highlight Strength", 0, 100, 50, 50, 0},
};
constexpr const char* kUnits[] = {"% of the width", "% of the height", "%"};
// The unused slots 4 and 5 have always carried a maximum of 100.
constexpr ParamTable<3> kTable = [] {
  ParamTable<3> table(kParams, kNoticeLine, "Displace Transition");
  table.maxValues[3] = table.maxValues[4] = 100;
  return table;
}();
constexpr ParamDefTable kTableDef = kTable.Def();

// Integer rows taken as floats: a curve between keyframes keeps its fraction.
// Sub-effect 2 wraps.
void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  DisplaceFrame(p.Float(1), p.Float(2), p.Float(3), f.effectIndex != 1, f.sourceA, f.sourceB, f.target, f.height,
                f.width, f.testAbort, f.progress);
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
