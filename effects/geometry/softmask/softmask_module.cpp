// The .vfx module: the matte sampled at both sample times, whether or not the
// frame is field-rendered.
#include "module.h"
#include "params.h"

namespace {

ParamValues SampleMatte(const ParamSampler& params, float time) {
  ParamValues matte;
  for (int32_t n = 1; n <= 5; ++n) matte.SetFloat(n, params.Float(n, time, 0.0f));
  return matte;
}

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  const SampleTimes times = FieldSampleTimes(r);
  FrameValues values;
  {
    const ParamSampler params(r);
    values.first = SampleMatte(params, times.first);
    values.second = SampleMatte(params, times.second);
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video SoftMaske effect.",
    .aboutCaption = "SoftMaske",
    .done = DoneTiming::Never,
    .render = Render,
};
