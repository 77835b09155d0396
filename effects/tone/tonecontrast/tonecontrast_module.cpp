// The .vfx module: every value sampled once per frame, as the curves give it.
#include "module.h"
#include "params.h"

namespace {

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  // Without a block the measured midpoint is on, so the fixed one goes unused.
  FrameValues values;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    for (int32_t n = 1; n <= 3; ++n) values.first.SetInt(n, params.Int(n, t, 1));
    values.first.SetFloat(4, params.Float(4, t, 0.0f));
    values.first.SetFloat(5, params.Float(5, t, 0.0f));
    values.first.SetFloat(6, params.Float(6, t, 50.0f));
    values.first.SetInt(7, params.Int(7, t, 1));
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video Contrast/Brightness.",
    .aboutCaption = "Contrast/Brightness",
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
