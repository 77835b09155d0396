// The .vfx module: Brightness sampled once per frame.
#include "module.h"

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video Brightness.",
    .aboutCaption = "Brightness",
    .done = DoneTiming::AfterKernel,
    .sampling = Sampling::AtFrameTime,
};
