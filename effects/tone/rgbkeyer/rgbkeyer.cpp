// Chroma keyer: makes pixels near an animated key colour transparent, with a
// soft band around the cut, in place over sourceA. Leaves flags alone.
#include "effect.h"
#include "rgbkeyer_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Chroma Keyer", "This video effect allows keying on RGB values.", "_1PICON1"},
};

enum Param { kRed = 1, kGreen, kBlue, kBlend, kThreshold };

constexpr uint32_t kKeyColour = PF_KEYCOLOR_A | PF_KEYCOLOR_B;
constexpr ParamDef kParams[] = {
    {"Red", 0, 255, 128, 128, PF_RED | kKeyColour},
    {"Green", 0, 255, 128, 128, PF_GREEN | kKeyColour},
    {"Blue", 0, 255, 128, 128, PF_BLUE | kKeyColour},
    {"Blend", 0, 100, 10, 10, 0},
    {"Threshold", 0, 100, 10, 10, 0},
};
constexpr const char* kUnits[] = {"", "", "", "%", "%"};
constexpr ParamTable<5> kTable(kParams, kNoticeLine, "Keying");
constexpr ParamDefTable kTableDef = kTable.Def();

void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  ChromaKeyFrame(p.Int(kThreshold), p.Int(kBlend), p.Int(kRed), p.Int(kGreen), p.Int(kBlue), f.sourceA, f.height,
                 f.width, f.testAbort, f.progress);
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
