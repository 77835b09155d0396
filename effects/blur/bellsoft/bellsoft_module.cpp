// The .vfx module: both values sampled once per frame.
#include "module.h"

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video blur.",
    .aboutCaption = "gaussian blur",
    .done = DoneTiming::BeforeSampling,
    .sampling = Sampling::AtFrameTime,
};
