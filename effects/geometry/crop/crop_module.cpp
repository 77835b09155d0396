// The .vfx module: the edges sampled at both sample times, whether or not
// the frame is field-rendered.
#include "module.h"

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video Crop effect.",
    .aboutCaption = "Crop",
    .done = DoneTiming::Never,
    .sampling = Sampling::AtBothFieldTimes,
};
