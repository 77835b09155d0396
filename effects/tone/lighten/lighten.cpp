// Brightness: adds or subtracts an animated percentage of full scale to the
// colour channels, in place over sourceA.
#include "lighten_kernel.h"
#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Adjust Brightness", "This video effect will adjust the brightness of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Brightness", -100, 100, 0, 0, 0},
};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "Adjust Brightness");
constexpr ParamDefTable kTableDef = kTable.Def();

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  int32_t level;
  {
    const ParamSampler params(r);
    level = params.Int(1, FrameTime(r), 0);
  }
  BrightnessFrame(level, r.sourceA, r.height, r.width, call.testAbort, call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Video Brightness.",
    .aboutCaption = "Brightness",
    .params = &kTableDef,
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
