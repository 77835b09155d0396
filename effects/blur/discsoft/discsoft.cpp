// Circle blur: the mean over a disc whose radius follows the frame diagonal,
// like an out-of-focus lens; written into target.
#include "discsoft_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"circle blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Blur Factor", 0, 100, 2, 2, PF_FLOAT, units::kDiagonal,
     "Radius of the disc each pixel is averaged over, as an out-of-focus lens renders it; 0 leaves the picture "
     "sharp."},
};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "circle blur");
constexpr ParamDefTable kTableDef = kTable.Def();

// The demo's strip: a blur that grows over its five pictures; past 9 the
// picture is a wash.
constexpr const char* kStrip[] = {"Blur Factor=0:1,1000:9"};

constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture",
                "the picture to blur; colour is averaged by alpha, so transparent pixels lend no colour"}},
    .still = {"Blur Factor=1.5"},
    .animated = "Blur Factor=0:0,1000:4",
    .animatedText = "Blur Factor from 0 (sharp) at the start of the span to 4 at its end",
    .strip = kStrip,
};

void Apply(const FrameValues& v, const KernelFrame& f) {
  CircleBlurFrame(v.first.Float(1), f.sourceA, f.target, f.height, f.width, f.testAbort, f.progress);
}

}  // namespace

namespace effects::discsoft {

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

}  // namespace effects::discsoft
