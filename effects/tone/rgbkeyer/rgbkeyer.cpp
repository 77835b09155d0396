// Chroma keyer: makes pixels near an animated key colour transparent, with a
// soft band around the cut, in place over sourceA. Leaves flags alone.
#include "module.h"
#include "params.h"
#include "rgbkeyer_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Chroma Keyer", "This video effect allows keying on RGB values.", "_1PICON1"},
};

constexpr uint32_t kKeyColour = PF_KEYCOLOR_A | PF_KEYCOLOR_B;
constexpr ParamDef kParams[] = {
    {"Red", 0, 255, 128, 128, PF_RED | kKeyColour},
    {"Green", 0, 255, 128, 128, PF_GREEN | kKeyColour},
    {"Blue", 0, 255, 128, 128, PF_BLUE | kKeyColour},
    {"Blend", 0, 100, 10, 10, 0},
    {"Threshold", 0, 100, 10, 10, 0},
};
constexpr ParamTable<5> kTable(kParams, kNoticeLine, "Keying");
constexpr ParamDefTable kTableDef = kTable.Def();

// Without a block, or for a failed read, a value is 0: keying on black with a
// hard edge, so only pure black pixels turn transparent.
void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  int32_t keyRed, keyGreen, keyBlue, blend, threshold;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    keyRed = params.Int(1, t, 0);
    keyGreen = params.Int(2, t, 0);
    keyBlue = params.Int(3, t, 0);
    blend = params.Int(4, t, 0);
    threshold = params.Int(5, t, 0);
  }
  ChromaKeyFrame(threshold, blend, keyRed, keyGreen, keyBlue, r.sourceA, r.height, r.width, call.testAbort,
                 call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Color Keying.",
    .aboutCaption = "Color Keying",
    .params = &kTableDef,
    .done = DoneTiming::Never,
    .render = Render,
};
