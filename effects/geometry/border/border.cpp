// Border: paints bands of one colour, alpha included, over the edges of the
// picture, in place over sourceA. One set of values serves both fields.
#include "border_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Border", "This video effect will make a border aroung an image without scaling the image.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Red", 0, 255, 0, 0, PF_RED, units::kLevel, "Red of the border colour."},
    {"Green", 0, 255, 0, 0, PF_GREEN, units::kLevel, "Green of the border colour."},
    {"Blue", 0, 255, 0, 0, PF_BLUE, units::kLevel, "Blue of the border colour."},
    {"Alpha", 0, 255, 255, 255, 0, "alpha level",
     "Opacity of the border: 255 opaque, 0 fully transparent (bands of transparency in the chosen colour)."},
    // A band is size x percent x 0.005 rows or columns thick: 100 meets in the middle.
    {"Horizontal Width", 0, 100, 5, 5, PF_FLOAT, "% of half the frame height",
     "Thickness of the top and bottom bands; 100 paints the whole frame."},
    {"Vertical Width", 0, 100, 5, 5, PF_FLOAT, "% of half the frame width",
     "Thickness of the left and right bands; 100 paints the whole frame."},
};
constexpr ParamTable<6> kTable(kParams, kNoticeLine, "Border");
constexpr ParamDefTable kTableDef = kTable.Def();

constexpr ShowcaseWords kShowcases[] = {
    {0, "a wider, cream border", {"Red=245", "Green=238", "Blue=220", "Horizontal Width=10", "Vertical Width=10"}},
};

constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture", "the picture, painted over at its edges; it is not scaled"}},
    .still = {"Red=255", "Horizontal Width=10", "Vertical Width=10"},
    .animated = "Horizontal Width=0:0,1000:20",
    .animatedText = "the top and bottom bands grow from nothing at the start of the span to 20 at its end",
    .showcases = kShowcases,
};

void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  BorderFrame(p.Int(1), p.Int(2), p.Int(3), p.Int(4), p.Float(5), p.Float(6), f.sourceA, f.height, f.width,
              f.testAbort, f.progress, f.fields ? RF_FIELDS : 0);
}

}  // namespace

namespace effects::border {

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

}  // namespace effects::border
