// Add RGB: adds an animated, signed percentage of the second source's colour
// channels to the first source's, in place over sourceA.
#include "add_kernel.h"
#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Add RGB", "This video effect will add red, green, and blue chanels of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Strength ", -100, 100, 100, 100, 0},
};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "Add RGB");
constexpr ParamDefTable kTableDef = kTable.Def();

// Without a block, or when the read fails, the strength is 0 (the frame is
// left as it is), not the dialog's start value.
void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  int32_t strength;
  {
    const ParamSampler params(r);
    strength = params.Int(1, FrameTime(r), 0);
  }
  AddRGBFrame(strength, r.sourceA, r.sourceB, r.height, r.width, call.testAbort, call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 2,
    .sourceCount = 2,
    .renderMode = 2,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Video Tint.",
    .aboutCaption = "Tint",
    .params = &kTableDef,
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
