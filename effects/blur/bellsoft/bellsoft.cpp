// Gaussian blur: a bell-shaped blur built from a stack of disc blurs whose
// outer radius follows the frame diagonal; written into target.
#include "bellsoft_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"gaussian blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Blur Width", 0, 100, 2, 2, PF_FLOAT, units::kDiagonal,
     "Radius of the bell-shaped blur's widest disc, so that one value looks alike at every frame size; 0 leaves "
     "the picture sharp."},
    {"Blur Height", 0, 255, 2, 2, 0, "disc layers",
     "How many disc layers the bell is stacked from: more layers weigh the middle more and make the bell "
     "steeper; 0 leaves the picture sharp."},
};
constexpr ParamTable<2> kTable(kParams, kNoticeLine, "gaussian blur");
constexpr ParamDefTable kTableDef = kTable.Def();

// The demo's strip: a blur that grows over its five pictures; past 9 the
// picture is a wash.
constexpr const char* kStrip[] = {"Blur Width=0:1,1000:9"};

constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture",
                "the picture to blur; colour is averaged by alpha, so transparent pixels lend no colour"}},
    .still = {"Blur Width=3", "Blur Height=10"},
    .animated = "Blur Width=0:0,1000:4",
    .animatedText = "Blur Width from 0 (sharp) at the start of the span to 4 at its end",
    .strip = kStrip,
};

void Apply(const FrameValues& v, const KernelFrame& f) {
  GaussianBlurFrame(v.first.Float(1), v.first.Int(2), f.sourceA, f.target, f.height, f.width, f.testAbort,
                    f.progress);
}

}  // namespace

namespace effects::bellsoft {

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 1,
    .renderMode = 0,
    .params = &kTableDef,
    .rows = kParams,
    .words = &kWords,
    .apply = Apply,
};

}  // namespace effects::bellsoft
