// The .vfx module: the three axes sampled once per frame.
#include "module.h"

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video Color Correction.",
    .aboutCaption = "Color Correction",
    .done = DoneTiming::AfterKernel,
    .sampling = Sampling::AtFrameTime,
};
