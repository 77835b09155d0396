// The .vfx module: every value sampled once per frame.
#include "module.h"
#include "params.h"

namespace {

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  FrameValues values;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    for (int32_t n = 1; n <= 4; ++n) values.first.SetInt(n, params.Int(n, t, 0));
    values.first.SetFloat(5, params.Float(5, t, 0.0f));
    values.first.SetFloat(6, params.Float(6, t, 0.0f));
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video Tint.",
    .aboutCaption = "Tint",
    .done = DoneTiming::Never,
    .render = Render,
};
