// Black and white: every Pixel takes the largest of its three colour
// channels, in place over sourceA. No parameters, so no dialog.
#include "grayscale_kernel.h"
#include "module.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Black and White", "This video effect will transform a color image into a grayscale image.", "_1PICON1"},
};

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  GrayscaleFrame(r.sourceA, r.height, r.width, call.testAbort, call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Convert to Black and White",
    .aboutCaption = "Black and White",
    .params = nullptr,
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
