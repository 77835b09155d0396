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
    {"Max X displacement", 0, 100, 3, 3, 0, "% of the frame width",
     "Largest sideways shift: where the map's red is 128 a point stays, lower red takes it from up to this far "
     "to the right, higher red from the left."},
    {"Max Y displacement", 0, 100, 3, 3, 0, "% of the frame height",
     "Largest shift up or down: where the map's green is 128 a point stays, lower green takes it from up to "
     "this far below, higher green from above."},
    {"Highlight Strength", 0, 100, 50, 50, 0, units::kPercent,
     "How strongly the map's blue lightens the picture (blue below 128) or darkens it (blue above 128); 0 leaves "
     "the colours alone."},
};
// The unused slots 4 and 5 have always carried a maximum of 100.
constexpr ParamTable<3> kTable = [] {
  ParamTable<3> table(kParams, kNoticeLine, "Displace Transition");
  table.maxValues[3] = table.maxValues[4] = 100;
  return table;
}();
constexpr ParamDefTable kTableDef = kTable.Def();

constexpr EffectWords kWords = {
    .inputs = {{"displacement map", "map",
                "the displacement map: its red shifts each point sideways, its green up or down, and its blue "
                "lightens or darkens it; its alpha is not used"},
               {"picture", "picture", "the picture that is displaced and shown; the result keeps its alpha"}},
    .still = {"Max X displacement=10", "Max Y displacement=10"},
    .animated = "Max X displacement=0:0,1000:20",
    .animatedText = "the sideways shift grows from none at the start of the span to 20% of the width at its end",
};

// Integer rows taken as floats: a curve between keyframes keeps its fraction.
// Sub-effect 2 wraps.
void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  DisplaceFrame(p.Float(1), p.Float(2), p.Float(3), f.effectIndex != 1, f.sourceA, f.sourceB, f.target, f.height,
                f.width, f.testAbort, f.progress);
}

}  // namespace

namespace effects::displace {

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 2,
    .sourceCount = 2,
    .renderMode = 0,
    .params = &kTableDef,
    .rows = kParams,
    .words = &kWords,
    .apply = Apply,
};

}  // namespace effects::displace
