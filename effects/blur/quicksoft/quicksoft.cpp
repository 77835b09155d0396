// Fast blur: a running box blur whose size follows the frame diagonal,
// written into target (the source is overwritten on the way).
#include "effect.h"
#include "quicksoft_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"fast blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Blur Factor", 0, 100, 2, 2, PF_FLOAT},
};
constexpr const char* kUnits[] = {"% of the diagonal"};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "fast blur");
constexpr ParamDefTable kTableDef = kTable.Def();

void Apply(const FrameValues& v, const KernelFrame& f) {
  BoxBlurFrame(v.first.Float(1), f.sourceA, f.target, f.height, f.width, f.testAbort, f.progress);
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
