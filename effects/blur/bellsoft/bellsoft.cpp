// Gaussian blur: a bell-shaped blur built from a stack of disc blurs whose
// outer radius follows the frame diagonal; written into target.
#include "bellsoft_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"gaussian blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Blur Width", 0, 100, 2, 2, PF_FLOAT},
    {"Blur Height", 0, 255, 2, 2, 0},
};
constexpr const char* kUnits[] = {"% of the diagonal", "layers"};
constexpr ParamTable<2> kTable(kParams, kNoticeLine, "gaussian blur");
constexpr ParamDefTable kTableDef = kTable.Def();

void Apply(const FrameValues& v, const KernelFrame& f) {
  GaussianBlurFrame(v.first.Float(1), v.first.Int(2), f.sourceA, f.target, f.height, f.width, f.testAbort,
                    f.progress);
}

}  // namespace

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 1,
    .renderMode = 0,
    .params = &kTableDef,
    .units = kUnits,
    .apply = Apply,
};
