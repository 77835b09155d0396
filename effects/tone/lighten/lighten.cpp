// Brightness: adds or subtracts an animated percentage of full scale to the
// colour channels, in place over sourceA.
#include "effect.h"
#include "lighten_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Adjust Brightness", "This video effect will adjust the brightness of the video.", "_1PICON1"},
};

// The kernel takes the value as a percentage of 255, cut to a whole step: 30 adds 76 to each
// colour channel, and -50 subtracts 127.
constexpr ParamDef kParams[] = {
    {"Brightness", -100, 100, 0, 0, 0, units::kFullScale,
     "Added to red, green and blue alike: 100 turns every pixel white, -100 black, and 0 leaves the picture."},
};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "Adjust Brightness");
constexpr ParamDefTable kTableDef = kTable.Def();

constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture", "the picture, brightened or darkened; alpha is kept"}},
    .still = {"Brightness=30"},
    .animated = "Brightness=0:-50,1000:50",
    .animatedText = "Brightness from -50 at the start of the span to 50 at its end",
};

// Parameter numbers start at 1, so Int(1) reads the single row of kParams. The kernel writes
// straight into sourceA and takes height before width; its finished-or-aborted result is not
// passed on from here.
void Apply(const FrameValues& v, const KernelFrame& f) {
  BrightnessFrame(v.first.Int(1), f.sourceA, f.height, f.width, f.testAbort, f.progress);
}

}  // namespace

namespace effects::lighten {

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .params = &kTableDef,
    .rows = kParams,
    .words = &kWords,
    .apply = Apply,
};

}  // namespace effects::lighten
