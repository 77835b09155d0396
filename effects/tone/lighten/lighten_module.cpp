// The .vfx module: Brightness sampled once per frame.
#include "module.h"
#include "params.h"

namespace {

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  FrameValues values;
  {
    const ParamSampler params(r);
    values.first.SetInt(1, params.Int(1, FrameTime(r), 0));
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video Brightness.",
    .aboutCaption = "Brightness",
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
