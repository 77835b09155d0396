// The .vfx module: the matte sampled at both sample times, whether or not the
// frame is field-rendered.
#include "module.h"

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video SoftMaske effect.",
    .aboutCaption = "SoftMaske",
    .done = DoneTiming::Never,
    .sampling = Sampling::AtBothFieldTimes,
};
