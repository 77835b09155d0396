// The .vfx module: integer curves read as floats, one set of values for the
// whole frame, fields or not.
#include "module.h"
#include "params.h"

namespace {

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  FrameValues values;
  {
    const ParamSampler params(r);
    const float x = FieldSampleTimes(r).first;
    for (int32_t n = 1; n <= 3; ++n) values.first.SetFloat(n, params.IntAsFloat(n, x, 0.0f));
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 2,
    .aboutLine = "Displace Transition.",
    .aboutCaption = "Displace transition",
    .done = DoneTiming::AfterKernel,
    .sampling = Sampling::Custom,
    .render = Render,
};
