// The .vfx module: every value sampled once, at the frame's time, for both fields alike.
#include "module.h"

// A missing block or a failed read gives 0 (Thickness 0: the frame is copied).
const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Edges Glow.",
    .aboutCaption = "Glow",
    .done = DoneTiming::Never,
    .sampling = Sampling::AtFrameTime,
};
