// Alpha edge glow: a glow of an animated colour around the edges of the alpha
// channel, written into target (sourceA is overwritten with the same frame).
// Leaves flags alone.
#include "haloedge_kernel.h"
#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Glow Alpha channel", "This video effect will make the edges of the alpha channel glow with the selected color.",
     "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Red", 0, 255, 128, 128, PF_RED},
    {"Green", 0, 255, 128, 128, PF_GREEN},
    {"Blue", 0, 255, 128, 128, PF_BLUE},
    {"Thickness ", 0, 100, 10, 10, PF_FLOAT},
    {"Brightness", 1, 100, 50, 50, PF_FLOAT},
};
constexpr ParamTable<5> kTable(kParams, kNoticeLine, "Adjust Glow");
constexpr ParamDefTable kTableDef = kTable.Def();

// Every value is read once, at the frame's time, for both fields alike; a
// missing block or a failed read gives 0 (Thickness 0: the frame is copied).
void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  int32_t red, green, blue;
  float thickness, brightness;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    red = params.Int(1, t, 0);
    green = params.Int(2, t, 0);
    blue = params.Int(3, t, 0);
    thickness = params.Float(4, t, 0.0f);
    brightness = params.Float(5, t, 0.0f);
  }
  EdgeGlowFrame(brightness, thickness, red, green, blue, r.sourceA, r.target, r.height, r.width, call.testAbort,
                call.progress, (r.flags & RF_FIELDS) != 0 ? 1 : 0);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 0,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Edges Glow.",
    .aboutCaption = "Glow",
    .params = &kTableDef,
    .done = DoneTiming::Never,
    .render = Render,
};
