// Soft crop matte: keeps an animated rectangle of the picture, fades its
// alpha towards the edges over an animated band, and clears the rest to
// transparent black, in place over sourceA. In field mode each field gets the
// rectangle and band of its own sample time.
#include "../crop_edges.h"
#include "effect.h"
#include "softmask_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"SoftMaske Image", kCropDescription, "_1PICON1"},
};

enum Param { kLeft = 1, kTop, kRight, kBottom, kBlend };

constexpr ParamDef kParams[] = {
    LeftEdge("Position of the rectangle's left side: -50 the left side of the picture, 0 its centre, 50 its right "
             "side; it must be less than Right, else the whole frame is cleared."),
    TopEdge("Position of one end of the rectangle: -50 the top of the picture, 0 its centre, 50 its bottom; it "
            "must be greater than Bottom, which makes it the lower end as vfx shows pictures, else the whole frame "
            "is cleared."),
    RightEdge("Position of the rectangle's right side, from -50 the left side of the picture to 50 its right "
              "side."),
    BottomEdge("Position of the other end of the rectangle, from -50 the top of the picture to 50 its bottom."),
    {"Blend", 0, 100, 0, 50, PF_FLOAT, "% of the rectangle's diagonal",
     "Width of the band inside the edges over which the picture fades out towards them; 0 gives hard edges."},
};
constexpr ParamTable<5> kTable(kParams, kNoticeLine, "Crop Video");
constexpr ParamDefTable kTableDef = kTable.Def();

constexpr ShowcaseWords kShowcases[] = {
    {0, "a soft edge all through the span", {"Blend=15"}},
};

constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture",
                "the picture; outside the rectangle becomes transparent black, and inside its alpha fades out "
                "towards the edges"}},
    .still = {"Blend=20"},
    .animated = "Blend=0:0,1000:30",
    .animatedText = "the soft band grows from hard edges at the start of the span to 30 at its end",
    .showcases = kShowcases,
    .fields = "each field (the even rows, then the odd rows) takes the edges and Blend at a sample time of its "
              "own, the even rows the later one when the top field comes first",
    .fieldOrder = "softmask reads the field order the other way round, as the effect defines: each field takes the other field's sample time, so its animated values move in reverse field order, which can judder on an interlaced display",
};

// The kernel takes each value as field 2's, then field 1's.
void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues &first = v.first, &second = v.second;
  SoftmaskFrame(second.Float(kLeft), first.Float(kLeft), second.Float(kTop), first.Float(kTop),
                second.Float(kRight), first.Float(kRight), second.Float(kBottom), first.Float(kBottom),
                f.fields ? RF_FIELDS : 0, f.sourceA, f.height, f.width, second.Float(kBlend), first.Float(kBlend),
                f.testAbort, f.progress);
}

}  // namespace

namespace effects::softmask {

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

}  // namespace effects::softmask
