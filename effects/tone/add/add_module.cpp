// The .vfx module: Strength sampled once per frame.
#include "module.h"
#include "params.h"

namespace {

// Without a block, or when the read fails, the strength is 0 (the frame is
// left as it is), not the dialog's start value.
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
    .effectClass = 2,
    .aboutLine = "Video Tint.",
    .aboutCaption = "Tint",
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
