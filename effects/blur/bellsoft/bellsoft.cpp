// Gaussian blur: a bell-shaped blur built from a stack of disc blurs whose
// outer radius follows the frame diagonal; written into target.
#include "bellsoft_kernel.h"
#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"gaussian blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Blur Width", 0, 100, 2, 2, PF_FLOAT},
    {"Blur Height", 0, 255, 2, 2, 0},
};
constexpr ParamTable<2> kTable(kParams, kNoticeLine, "gaussian blur");
constexpr ParamDefTable kTableDef = kTable.Def();

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  float blurWidth;
  int32_t blurHeight;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    blurWidth = params.Float(1, t, 0.0f);
    blurHeight = params.Int(2, t, 0);
  }
  GaussianBlurFrame(blurWidth, blurHeight, r.sourceA, r.target, r.height, r.width, call.testAbort, call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 0,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Video blur.",
    .aboutCaption = "gaussian blur",
    .params = &kTableDef,
    .done = DoneTiming::BeforeSampling,
    .render = Render,
};
