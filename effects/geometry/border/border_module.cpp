// The .vfx module: every value sampled once per frame; one set serves both fields.
#include "module.h"

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video Tint.",
    .aboutCaption = "Tint",
    .done = DoneTiming::Never,
    .sampling = Sampling::AtFrameTime,
};
