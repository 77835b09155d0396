// The .vfx module: every value sampled once per frame, as the curves give it.
#include "module.h"

namespace {

// Without a block the measured midpoint is on, so the fixed one goes unused.
constexpr float kFallbacks[] = {1, 1, 1, 0, 0, 50, 1};

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video Contrast/Brightness.",
    .aboutCaption = "Contrast/Brightness",
    .done = DoneTiming::AfterKernel,
    .sampling = Sampling::AtFrameTime,
    .fallbacks = kFallbacks,
};
