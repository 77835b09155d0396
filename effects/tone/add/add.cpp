// Add RGB: adds an animated, signed percentage of the second source's colour
// channels to the first source's, in place over sourceA.
#include "add_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Add RGB", "This video effect will add red, green, and blue chanels of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Strength ", -100, 100, 100, 100, 0},
};
constexpr const char* kUnits[] = {"%"};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "Add RGB");
constexpr ParamDefTable kTableDef = kTable.Def();

void Apply(const FrameValues& v, const KernelFrame& f) {
  AddRGBFrame(v.first.Int(1), f.sourceA, f.sourceB, f.height, f.width, f.testAbort, f.progress);
}

}  // namespace

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 2,
    .renderMode = 2,
    .params = &kTableDef,
    .units = kUnits,
    .apply = Apply,
};
