// The .vfx module: the three axes sampled once per frame.
#include "module.h"
#include "params.h"

namespace {

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  FrameValues values;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    for (int32_t n = 1; n <= 3; ++n) values.first.SetInt(n, params.Int(n, t, 0));
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video Color Correction.",
    .aboutCaption = "Color Correction",
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
