// Border: paints bands of one colour, alpha included, over the edges of the
// picture, in place over sourceA. One set of values serves both fields.
#include "border_kernel.h"
#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Border", "This video effect will make a border aroung an image without scaling the image.", "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Red", 0, 255, 0, 0, PF_RED},
    {"Green", 0, 255, 0, 0, PF_GREEN},
    {"Blue", 0, 255, 0, 0, PF_BLUE},
    {"Alpha", 0, 255, 255, 255, 0},
    {"Horizontal Width", 0, 100, 5, 5, PF_FLOAT},
    {"Vertical Width", 0, 100, 5, 5, PF_FLOAT},
};
constexpr ParamTable<6> kTable(kParams, kNoticeLine, "Border");
constexpr ParamDefTable kTableDef = kTable.Def();

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  int32_t red, green, blue, alpha;
  float horizontalWidth, verticalWidth;
  {
    const ParamSampler params(r);
    const float t = FrameTime(r);
    red = params.Int(1, t, 0);
    green = params.Int(2, t, 0);
    blue = params.Int(3, t, 0);
    alpha = params.Int(4, t, 0);
    horizontalWidth = params.Float(5, t, 0.0f);
    verticalWidth = params.Float(6, t, 0.0f);
  }
  BorderFrame(red, green, blue, alpha, horizontalWidth, verticalWidth, r.sourceA, r.height, r.width,
              call.testAbort, call.progress, static_cast<int32_t>(r.flags & RF_FIELDS));
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Video Tint.",
    .aboutCaption = "Tint",
    .params = &kTableDef,
    .done = DoneTiming::Never,
    .render = Render,
};
