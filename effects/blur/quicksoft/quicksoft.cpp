// Fast blur: a running box blur whose size follows the frame diagonal,
// written into target (the source is overwritten on the way).
#include "effect.h"
#include "quicksoft_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"fast blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Blur Factor", 0, 100, 2, 2, PF_FLOAT, units::kDiagonal,
     "Radius of the box blur, so that one value looks alike at every frame size; 0 leaves the picture sharp."},
};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "fast blur");
constexpr ParamDefTable kTableDef = kTable.Def();

// The demo's strip: a blur that grows over its five pictures; past 9 the
// picture is a wash.
constexpr const char* kStrip[] = {"Blur Factor=0:1,1000:9"};

constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture",
                "the picture to blur; colour is averaged by alpha, so transparent pixels lend no colour"}},
    .still = {"Blur Factor=1.5"},
    .animated = "Blur Factor=0:0,1000:5",
    .animatedText = "Blur Factor from 0 (sharp) at the start of the span to 5 at its end",
    .fields = "each field (the even rows, then the odd rows) is blurred on its own, with the Blur Factor at its "
              "own sample time",
    .strip = kStrip,
};

void Apply(const FrameValues& v, const KernelFrame& f) {
  BoxBlurFrame(v.first.Float(1), f.sourceA, f.target, f.height, f.width, f.testAbort, f.progress);
}

bool ApplyKeepingSource(const FrameValues& v, const KernelFrame& f) {
  return BoxBlurInto(v.first.Float(1), f.sourceA, f.target, f.height, f.width);
}

}  // namespace

namespace effects::quicksoft {

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 1,
    .renderMode = 0,
    .params = &kTableDef,
    .rows = kParams,
    .words = &kWords,
    .apply = Apply,
    .applyKeepingSource = ApplyKeepingSource,
};

}  // namespace effects::quicksoft
