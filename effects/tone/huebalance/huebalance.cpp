// Colour correction: moves the colour balance along the red/cyan,
// green/magenta and blue/yellow axes, in place over sourceA.
#include "effect.h"
#include "huebalance_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Color Correction", "This video effect will allow the user to add or remove certain colors from the image.",
     "_1PICON1"},
};

// The position in this table is the number Apply reads by, counted from 1, so reordering rows
// swaps the axes. The last field carries no PF_FLOAT, matching the Int reads.
constexpr ParamDef kParams[] = {
    {"Red - Cyan", -100, 100, 0, 0, 0},
    {"Green - Magenta", -100, 100, 0, 0, 0},
    {"Blue - Yellow", -100, 100, 0, 0, 0},
};
// One unit per row of kParams, in the same order.
constexpr const char* kUnits[] = {"%", "%", "%"};
constexpr ParamTable<3> kTable(kParams, kNoticeLine, "Color Correction");
constexpr ParamDefTable kTableDef = kTable.Def();

// Reads only the first sample set and ignores f.fields, so both fields of a frame get the same
// balance.
void Apply(const FrameValues& v, const KernelFrame& f) {
  ColorBalanceFrame(v.first.Int(1), v.first.Int(2), v.first.Int(3), f.sourceA, f.height, f.width, f.testAbort,
                    f.progress);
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
