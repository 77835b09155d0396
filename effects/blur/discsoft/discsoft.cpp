// Circle blur: the mean over a disc whose radius follows the frame diagonal,
// like an out-of-focus lens; written into target.
#include "discsoft_kernel.h"
#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"circle blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Blur Factor", 0, 100, 2, 2, PF_FLOAT},
};
constexpr ParamTable<1> kTable(kParams, kNoticeLine, "circle blur");
constexpr ParamDefTable kTableDef = kTable.Def();

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  float blurFactor;
  {
    const ParamSampler params(r);
    blurFactor = params.Float(1, FrameTime(r), 0.0f);
  }
  CircleBlurFrame(blurFactor, r.sourceA, r.target, r.height, r.width, call.testAbort, call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 0,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Video blur.",
    .aboutCaption = "circle blur",
    .params = &kTableDef,
    .done = DoneTiming::BeforeSampling,
    .render = Render,
};
