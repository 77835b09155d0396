// The .vfx module: Blur Factor sampled once per frame.
#include "module.h"
#include "params.h"

namespace {

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  FrameValues values;
  {
    const ParamSampler params(r);
    values.first.SetFloat(1, params.Float(1, FrameTime(r), 0.0f));
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video blur.",
    .aboutCaption = "circle blur",
    .done = DoneTiming::BeforeSampling,
    .render = Render,
};
