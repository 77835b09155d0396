// The .vfx module: every value sampled once per frame.
#include "module.h"

// Without a block, or for a failed read, a value is 0: keying on black with a
// hard edge, so only pure black pixels turn transparent.
const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Color Keying.",
    .aboutCaption = "Color Keying",
    .done = DoneTiming::Never,
    .sampling = Sampling::AtFrameTime,
};
