// The .vfx module: nothing to sample.
#include "module.h"

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Convert to Black and White",
    .aboutCaption = "Black and White",
    .done = DoneTiming::AfterKernel,
    .sampling = Sampling::AtFrameTime,
};
