// Border: paints bands of one colour, alpha included, over the edges of the
// picture, in place over sourceA. One set of values serves both fields.
#include "border_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Border", "This video effect will make a border aroung an image without scaling the image.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Red", 0, 255, 0, 0, PF_RED},
    {"Green", 0, 255, 0, 0, PF_GREEN},
    {"Blue", 0, 255, 0, 0, PF_BLUE},
    {"Alpha", 0, 255, 255, 255, 0},
    {"Horizontal Width", 0, 100, 5, 5, PF_FLOAT},
    {"Vertical Width", 0, 100, 5, 5, PF_FLOAT},
};
constexpr const char* kUnits[] = {"", "", "", "", "% of the height", "% of the width"};
constexpr ParamTable<6> kTable(kParams, kNoticeLine, "Border");
constexpr ParamDefTable kTableDef = kTable.Def();

void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  BorderFrame(p.Int(1), p.Int(2), p.Int(3), p.Int(4), p.Float(5), p.Float(6), f.sourceA, f.height, f.width,
              f.testAbort, f.progress, f.fields ? RF_FIELDS : 0);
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
