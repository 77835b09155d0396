// The .vfx module: every value sampled once, at the frame's time.
#include "module.h"
#include "params.h"

namespace {

// One set of values for both fields alike; a missing block or a failed read
// gives 0 (Thickness 0: the frame is copied).
void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  FrameValues values;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    for (int32_t n = 1; n <= 3; ++n) values.first.SetInt(n, params.Int(n, t, 0));
    values.first.SetFloat(4, params.Float(4, t, 0.0f));
    values.first.SetFloat(5, params.Float(5, t, 0.0f));
  }
  kEffect.apply(values, FrameOf(call));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Edges Glow.",
    .aboutCaption = "Glow",
    .done = DoneTiming::Never,
    .render = Render,
};
