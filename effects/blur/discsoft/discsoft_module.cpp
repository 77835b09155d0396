// The .vfx module: Blur Factor sampled once per frame.
#include "module.h"

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video blur.",
    .aboutCaption = "circle blur",
    .done = DoneTiming::BeforeSampling,
    .sampling = Sampling::AtFrameTime,
};
