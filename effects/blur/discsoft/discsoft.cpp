// Circle blur: the mean over a disc whose radius follows the frame diagonal,
// like an out-of-focus lens; written into target.
#include "discsoft_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"circle blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Blur Factor", 0, 100, 2, 2, PF_FLOAT},
};
constexpr const char* kUnits[] = {"% of the diagonal"};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "circle blur");
constexpr ParamDefTable kTableDef = kTable.Def();

void Apply(const FrameValues& v, const KernelFrame& f) {
  CircleBlurFrame(v.first.Float(1), f.sourceA, f.target, f.height, f.width, f.testAbort, f.progress);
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
