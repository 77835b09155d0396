// Brightness: adds or subtracts an animated percentage of full scale to the
// colour channels, in place over sourceA.
#include "effect.h"
#include "lighten_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Adjust Brightness", "This video effect will adjust the brightness of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Brightness", -100, 100, 0, 0, 0},
};
constexpr const char* kUnits[] = {"%"};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "Adjust Brightness");
constexpr ParamDefTable kTableDef = kTable.Def();

void Apply(const FrameValues& v, const KernelFrame& f) {
  BrightnessFrame(v.first.Int(1), f.sourceA, f.height, f.width, f.testAbort, f.progress);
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
