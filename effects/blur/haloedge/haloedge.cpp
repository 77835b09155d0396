// Alpha edge glow: a glow of an animated colour around the edges of the alpha
// channel, written into target (sourceA is overwritten with the same frame).
// Leaves flags alone.
#include "effect.h"
#include "haloedge_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Glow Alpha channel", "This video effect will make the edges of the alpha channel glow with the selected color.",
     "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Red", 0, 255, 128, 128, PF_RED},
    {"Green", 0, 255, 128, 128, PF_GREEN},
    {"Blue", 0, 255, 128, 128, PF_BLUE},
    {"Thickness ", 0, 100, 10, 10, PF_FLOAT},
    {"Brightness", 1, 100, 50, 50, PF_FLOAT},
};
constexpr const char* kUnits[] = {"", "", "", "% of the diagonal", "%"};
constexpr ParamTable<5> kTable(kParams, kNoticeLine, "Adjust Glow");
constexpr ParamDefTable kTableDef = kTable.Def();

void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  EdgeGlowFrame(p.Float(5), p.Float(4), p.Int(1), p.Int(2), p.Int(3), f.sourceA, f.target, f.height, f.width,
                f.testAbort, f.progress, f.fields ? 1 : 0);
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
