// The .vfx module: the edges sampled at both sample times, whether or not
// the frame is field-rendered.
#include "module.h"
#include "params.h"

namespace {

ParamValues SampleEdges(const ParamSampler& params, float time) {
  ParamValues edges;
  for (int32_t n = 1; n <= 4; ++n) edges.SetFloat(n, params.Float(n, time, 0.0f));
  return edges;
}

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  const SampleTimes times = FieldSampleTimes(r);
  FrameValues values;
  {
    const ParamSampler params(r);
    values.first = SampleEdges(params, times.first);
    values.second = SampleEdges(params, times.second);
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video Crop effect.",
    .aboutCaption = "Crop",
    .done = DoneTiming::Never,
    .render = Render,
};
