// Soft crop matte: keeps an animated rectangle of the picture, fades its
// alpha towards the edges over an animated band, and clears the rest to
// transparent black, in place over sourceA. In field mode each field gets the
// rectangle and band of its own sample time.
#include "../crop_edges.h"
#include "module.h"
#include "params.h"
#include "softmask_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"SoftMaske Image", kCropDescription, "_1PICON1"},
};

constexpr ParamDef kParams[] = {
    kLeftEdge, kTopEdge, kRightEdge, kBottomEdge, {"Blend", 0, 100, 0, 50, PF_FLOAT},
};
constexpr ParamTable<5> kTable(kParams, kNoticeLine, "Crop Video");
constexpr ParamDefTable kTableDef = kTable.Def();

struct Matte {
  float left, top, right, bottom, blend;
};

Matte SampleMatte(const ParamSampler& params, float time) {
  return {params.Float(1, time, 0.0f), params.Float(2, time, 0.0f), params.Float(3, time, 0.0f),
          params.Float(4, time, 0.0f), params.Float(5, time, 0.0f)};
}

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  // Both sample times are read whether or not the frame is field-rendered.
  const SampleTimes times = FieldSampleTimes(r);
  Matte first, second;
  {
    const ParamSampler params(r);
    first = SampleMatte(params, times.first);
    second = SampleMatte(params, times.second);
  }
  SoftmaskFrame(second.left, first.left, second.top, first.top, second.right, first.right, second.bottom,
                first.bottom, static_cast<int32_t>(r.flags & RF_FIELDS), r.sourceA, r.height, r.width,
                second.blend, first.blend, call.testAbort, call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Video SoftMaske effect.",
    .aboutCaption = "SoftMaske",
    .params = &kTableDef,
    .done = DoneTiming::Never,
    .render = Render,
};
