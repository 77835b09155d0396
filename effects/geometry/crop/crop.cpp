// Crop: keeps an animated rectangle of the picture and clears the rest to
// transparent black, in place over sourceA. In field mode each field gets the
// rectangle of its own sample time.
#include "../crop_edges.h"
#include "crop_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Crop Image", kCropDescription, "_1PICON1"},
};

// Parameter numbers count from 1 and follow the row order of kParams, so moving a row there means
// moving its name here.
enum Param { kLeft = 1, kTop, kRight, kBottom };

// Top defaults to 25 and Bottom to -25, so Top is the larger row position. The kernel sorts each
// pair, so the defaults still keep the middle: at 720 by 480, columns 180 to 539 and rows 120 to
// 360.
constexpr ParamDef kParams[] = {
    LeftEdge("Position of one side of the kept rectangle: -50 the left side of the picture, 0 its centre, 50 its "
             "right side; Left and Right may be either way round."),
    TopEdge("Position of one end of the kept rectangle: -50 the top of the picture, 0 its centre, 50 its bottom; "
            "Top and Bottom may be either way round."),
    RightEdge("Position of the other side of the kept rectangle, from -50 the left side of the picture to 50 its "
              "right side."),
    BottomEdge("Position of the other end of the kept rectangle, from -50 the top of the picture to 50 its "
               "bottom."),
};
constexpr ParamTable<4> kTable(kParams, kNoticeLine, "Crop Video");
constexpr ParamDefTable kTableDef = kTable.Def();

// At 720 by 480 the still's values keep columns 72 to 647 and rows 96 to 384.
constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture", "the picture; everything outside the rectangle becomes transparent black"}},
    .still = {"Left=-40", "Right=40", "Top=-30", "Bottom=30"},
    .animated = "Left=0:-50,1000:-10",
    .animatedText = "the left edge moves in from the side of the picture at the start of the span to -10 at its end",
    .fields = "each field (the even rows, then the odd rows) takes the edges at a sample time of its own, the "
              "even rows the later one when the top field comes first",
    .fieldOrder = "crop reads the field order the other way round, as the effect defines: each field takes the other field's sample time, so its animated values move in reverse field order, which can judder on an interlaced display",
};

// The kernel takes each edge as field 2's value, then field 1's.
void Apply(const FrameValues& v, const KernelFrame& f) {
  // The pairs must stay in second, first order: all are plain floats, so a swap would compile and
  // exchange the fields' rectangles. Outside field mode the kernel gets 0 for its fields argument
  // and uses only the first set.
  const ParamValues &first = v.first, &second = v.second;
  CropFrame(second.Float(kLeft), first.Float(kLeft), second.Float(kTop), first.Float(kTop), second.Float(kRight),
            first.Float(kRight), second.Float(kBottom), first.Float(kBottom), f.fields ? RF_FIELDS : 0, f.sourceA,
            f.height, f.width, f.testAbort, f.progress);
}

}  // namespace

namespace effects::crop {

// Holds pointers to the tables above, which stay valid because namespace-scope constants live as
// long as the module.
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

}  // namespace effects::crop
