// Colour correction: moves the colour balance along the red/cyan,
// green/magenta and blue/yellow axes, in place over sourceA.
#include "huebalance_kernel.h"
#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Color Correction", "This video effect will allow the user to add or remove certain colors from the image.",
     "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Red - Cyan", -100, 100, 0, 0, 0},
    {"Green - Magenta", -100, 100, 0, 0, 0},
    {"Blue - Yellow", -100, 100, 0, 0, 0},
};
constexpr ParamTable<3> kTable(kParams, kNoticeLine, "Color Correction");
constexpr ParamDefTable kTableDef = kTable.Def();

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  int32_t redCyan, greenMagenta, blueYellow;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    redCyan = params.Int(1, t, 0);
    greenMagenta = params.Int(2, t, 0);
    blueYellow = params.Int(3, t, 0);
  }
  ColorBalanceFrame(redCyan, greenMagenta, blueYellow, r.sourceA, r.height, r.width, call.testAbort,
                    call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Video Color Correction.",
    .aboutCaption = "Color Correction",
    .params = &kTableDef,
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
