// Emboss transition: sourceA is a relief lit by a point light, and the light
// level modulates the brightness of sourceB, the texture, into target.
#include "callback.h"
#include "emboss_kernel.h"
#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Emboss", "This transition will Emboss the input channel and use the output channel as a texturemap.",
     "_1PICON1"},
    {"Emboss without changing brightness",
     "This transition will Emboss the input channel and use the output channel as a texturemap without changing "
     "the brightness of points with normal = 0.",
     "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    {"Light Source X Position", -150, 150, 40, 40, PF_FLOAT | PF_POINT_X},
    {"Light Source Y Position", -150, 150, 40, 40, PF_FLOAT | PF_POINT_Y},
    {"Light Source Elevation", 0, 100, 50, 50, PF_FLOAT},
    {"Light Source Strength", 0, 100, 50, 50, PF_FLOAT},
    {"Ambient Light Strength", 0, 100, 10, 10, PF_FLOAT},
    {"Bump Height", -100, 100, 10, 10, PF_FLOAT},
};
constexpr ParamTable<6> kTable(kParams, kNoticeLine, "Emboss Transition");
constexpr ParamDefTable kTableDef = kTable.Def();

// emboss reads its curves through the host library's own reader, imported by
// name; a failed read, or no block at all, gives 0.
float Sample(const ParamSampler& params, int32_t n, float x) {
  float value;
  if (!params.HasBlock() || GetParamValueFloat(n, x, params.Locked(), &value) == 0) return 0.0f;
  return value;
}

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  float v[6];
  {
    const ParamSampler params(r);
    // One set of values for the whole frame, fields or not.
    const float x = FieldSampleTimes(r).first;
    for (int32_t n = 1; n <= 6; ++n) v[n - 1] = Sample(params, n, x);
  }
  EmbossFrame(call.effectIndex, v[0], v[1], v[2], v[5], v[3], v[4], r.sourceA, r.sourceB, r.target, r.height,
              r.width, call.testAbort, call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 2,
    .sourceCount = 2,
    .renderMode = 0,
    .subEffects = kEffects,
    .subEffectCount = 2,
    .aboutLine = "Emboss Transition.",
    .aboutCaption = "Emboss transition",
    .params = &kTableDef,
    .done = DoneTiming::AfterKernel,
    .render = Render,
};
