// Displace transition: sourceA is a displacement map for sourceB: its red and
// green shift the sampling point, its blue brightens or darkens the result.
#include "displace_kernel.h"
#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Displace Repeat Edges",
     "This transition uses the input image as a displacement map applied to the output image. The edge pixels are "
     "repeated for overlap.",
     "_1PICON1"},
    {"Displace Wrap Edges",
     "This transition uses the input image as a displacement map applied to the output image. The edge pixels are "
     "wraped around.",
     "_2PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Max X displacement", 0, 100, 3, 3, 0},
    {"Max Y displacement", 0, 100, 3, 3, 0},
    {"Highlight Strength", 0, 100, 50, 50, 0},
};
// The unused slots 4 and 5 have always carried a maximum of 100.
constexpr ParamTable<3> kTable = [] {
  ParamTable<3> table(kParams, kNoticeLine, "Displace Transition");
  table.maxValues[3] = table.maxValues[4] = 100;
  return table;
}();
constexpr ParamDefTable kTableDef = kTable.Def();

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  float maxX, maxY, highlight;
  {
    const ParamSampler params(r);
    // Integer curves read as floats, so a value between keyframes keeps its
    // fraction; one set of values for the whole frame, fields or not.
    const float x = FieldSampleTimes(r).first;
    maxX = params.IntAsFloat(1, x, 0.0f);
    maxY = params.IntAsFloat(2, x, 0.0f);
    highlight = params.IntAsFloat(3, x, 0.0f);
  }
  DisplaceFrame(maxX, maxY, highlight, call.effectIndex != 1, r.sourceA, r.sourceB, r.target, r.height, r.width,
                call.testAbort, call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 2,
    .sourceCount = 2,
    .renderMode = 0,
    .subEffects = kEffects,
    .subEffectCount = 2,
    .aboutLine = "Displace Transition.",
    .aboutCaption = "Displace transition",
    .params = &kTableDef,
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
