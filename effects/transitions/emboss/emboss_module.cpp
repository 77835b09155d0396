// The .vfx module: the curves are read through the host library's own
// reader, imported by name, once for the whole frame, fields or not.
#include "callback.h"
#include "module.h"
#include "params.h"

namespace {

// A failed read, or no block at all, gives 0.
float Sample(const ParamSampler& params, int32_t n, float x) {
  float value;
  if (!params.HasBlock() || GetParamValueFloat(n, x, params.Locked(), &value) == 0) return 0.0f;
  return value;
}

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  FrameValues values;
  {
    const ParamSampler params(r);
    const float x = FieldSampleTimes(r).first;
    for (int32_t n = 1; n <= 6; ++n) values.first.SetFloat(n, Sample(params, n, x));
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 2,
    .aboutLine = "Emboss Transition.",
    .aboutCaption = "Emboss transition",
    .done = DoneTiming::AfterKernel,
    .sampling = Sampling::Custom,
    .render = Render,
};
