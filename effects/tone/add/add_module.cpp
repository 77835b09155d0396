// The .vfx module: Strength sampled once per frame.
#include "module.h"

// Without a block, or when the read fails, the strength is 0 (the frame is
// left as it is), not the dialog's start value.
const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 2,
    .aboutLine = "Video Tint.",
    .aboutCaption = "Tint",
    .done = DoneTiming::AfterKernel,
    .sampling = Sampling::AtFrameTime,
};
