// The .vfx module: both values sampled once per frame.
#include "module.h"
#include "params.h"

namespace {

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  FrameValues values;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    values.first.SetFloat(1, params.Float(1, t, 0.0f));
    values.first.SetInt(2, params.Int(2, t, 0));
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video blur.",
    .aboutCaption = "gaussian blur",
    .done = DoneTiming::BeforeSampling,
    .render = Render,
};
