// The .vfx module: every value sampled once per frame.
#include "module.h"
#include "params.h"

namespace {

// Without a block, or for a failed read, a value is 0: keying on black with a
// hard edge, so only pure black pixels turn transparent.
void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  FrameValues values;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    for (int32_t n = 1; n <= 5; ++n) values.first.SetInt(n, params.Int(n, t, 0));
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Color Keying.",
    .aboutCaption = "Color Keying",
    .done = DoneTiming::Never,
    .render = Render,
};
