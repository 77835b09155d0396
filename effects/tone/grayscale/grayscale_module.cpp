// The .vfx module: nothing to sample.
#include "module.h"

namespace {

void Render(const RenderCall& call) { kEffect.apply(FrameValues{}, FrameOf(call)); }

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Convert to Black and White",
    .aboutCaption = "Black and White",
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
