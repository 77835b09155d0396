// Add RGB: adds an animated, signed percentage of the second source's colour
// channels to the first source's, in place over sourceA.
#include "add_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Add RGB", "This video effect will add red, green, and blue chanels of the video.", "_1PICON1"},
};

// At 50 a second-input channel of 200 adds 200 * 50 / 100 = 100, so 180 becomes 280 and is held at
// 255; at -50 it takes 100 away and leaves 80. The limits of 100 either way are also the range the
// kernel's vector pass covers; strengths beyond them would go through its plain loop.
constexpr ParamDef kParams[] = {
    {"Strength ", -100, 100, 100, 100, 0, units::kPercent,
     "The share of the second input's red, green and blue added to the first input's, up to white; negative "
     "values subtract it, down to black, and 0 adds nothing."},
};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "Add RGB");
// kEffect keeps the address of this table, so it needs static storage.
constexpr ParamDefTable kTableDef = kTable.Def();

constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture", "the picture the colours are added to; the result keeps its alpha"},
               {"added picture", "added",
                "the colours to add: its red, green and blue, scaled by Strength, are added to the first input's; "
                "its alpha is not used"}},
    .still = {"Strength=50"},
    .animated = "Strength=0:0,1000:100",
    .animatedText = "Strength from 0 at the start of the span to 100 at its end, fading the second picture in",
};

// Int(1) is Strength, the first row of kParams. The kernel's return value, 0 on abort, is dropped
// here.
void Apply(const FrameValues& v, const KernelFrame& f) {
  AddRGBFrame(v.first.Int(1), f.sourceA, f.sourceB, f.height, f.width, f.testAbort, f.progress);
}

}  // namespace

namespace effects::add {

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 2,
    .renderMode = 2,
    .params = &kTableDef,
    .rows = kParams,
    .words = &kWords,
    .apply = Apply,
};

}  // namespace effects::add
