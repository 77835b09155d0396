// Colour correction: moves the colour balance along the red/cyan,
// green/magenta and blue/yellow axes, in place over sourceA.
#include "effect.h"
#include "huebalance_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Color Correction", "This video effect will allow the user to add or remove certain colors from the image.",
     "_1PICON1"},
};

// Apply reads the values by position, so the row order matters: Int(1) is Red - Cyan, Int(2) Green
// - Magenta and Int(3) Blue - Yellow. Moving a row without changing Apply would swap the axes.
constexpr ParamDef kParams[] = {
    {"Red - Cyan", -100, 100, 0, 0, 0, units::kPercent,
     "Positive values move every pixel that share of the way towards red, negative values towards cyan, and 0 "
     "leaves this balance."},
    {"Green - Magenta", -100, 100, 0, 0, 0, units::kPercent,
     "Positive values move every pixel that share of the way towards green, negative values towards magenta, "
     "and 0 leaves this balance."},
    {"Blue - Yellow", -100, 100, 0, 0, 0, units::kPercent,
     "Positive values move every pixel that share of the way towards blue, negative values towards yellow, and "
     "0 leaves this balance."},
};
constexpr ParamTable<3> kTable(kParams, kNoticeLine, "Color Correction");
constexpr ParamDefTable kTableDef = kTable.Def();

// The setting names its row by the label in kParams, so a renamed row needs the same change here
// and in kWords.
constexpr ShowcaseWords kShowcases[] = {
    {0, "warmer: less blue, more yellow", {"Blue - Yellow=-60"}},
};

// Red - Cyan runs from 0 at key 0 to 50 at key 1000, and 50 percent is the "halfway to red" of the
// text.
constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture", "the picture whose colour balance is moved; alpha is kept"}},
    .still = {"Blue - Yellow=-30"},
    .animated = "Red - Cyan=0:0,1000:50",
    .animatedText = "the picture turns from its own colours at the start of the span halfway to red at its end",
    .showcases = kShowcases,
};

// Only the first value set is read, so the whole frame gets the same three balances.
void Apply(const FrameValues& v, const KernelFrame& f) {
  ColorBalanceFrame(v.first.Int(1), v.first.Int(2), v.first.Int(3), f.sourceA, f.height, f.width, f.testAbort,
                    f.progress);
}

}  // namespace

namespace effects::huebalance {

// One source is enough, as Apply hands the kernel sourceA alone.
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

}  // namespace effects::huebalance
