// Black and white: every Pixel takes the largest of its three colour
// channels, in place over sourceA. No parameters, so no dialog.
#include "effect.h"
#include "grayscale_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Black and White", "This video effect will transform a color image into a grayscale image.", "_1PICON1"},
};

constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture",
                "the picture; each pixel becomes the grey of its brightest channel (not a weighted luminance), its "
                "alpha kept"}},
};

void Apply(const FrameValues& /*values*/, const KernelFrame& f) {
  GrayscaleFrame(f.sourceA, f.height, f.width, f.testAbort, f.progress);
}

}  // namespace

namespace effects::grayscale {

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .params = nullptr,
    .rows = nullptr,
    .words = &kWords,
    .apply = Apply,
};

}  // namespace effects::grayscale
