// Crop: keeps an animated rectangle of the picture and clears the rest to
// transparent black, in place over sourceA. In field mode each field gets the
// rectangle of its own sample time.
#include "../crop_edges.h"
#include "crop_kernel.h"
#include "module.h"
#include "params.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Crop Image", kCropDescription, "_1PICON1"},
};

constexpr ParamDef kParams[] = {kLeftEdge, kTopEdge, kRightEdge, kBottomEdge};
constexpr ParamTable<4> kTable(kParams, kNoticeLine, "Crop Video");
constexpr ParamDefTable kTableDef = kTable.Def();

struct Edges {
  float left, top, right, bottom;
};

Edges SampleEdges(const ParamSampler& params, float time) {
  return {params.Float(1, time, 0.0f), params.Float(2, time, 0.0f), params.Float(3, time, 0.0f),
          params.Float(4, time, 0.0f)};
}

void Render(const RenderCall& call) {
  RenderRequest& r = call.request;
  // Both sample times are read whether or not the frame is field-rendered.
  const SampleTimes times = FieldSampleTimes(r);
  Edges first, second;
  {
    const ParamSampler params(r);
    first = SampleEdges(params, times.first);
    second = SampleEdges(params, times.second);
  }
  CropFrame(second.left, first.left, second.top, first.top, second.right, first.right, second.bottom,
            first.bottom, static_cast<int32_t>(r.flags & RF_FIELDS), r.sourceA, r.height, r.width, call.testAbort,
            call.progress);
}

}  // namespace

const ModuleDescriptor kModule = {
    .effectClass = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .subEffects = kEffects,
    .subEffectCount = 1,
    .aboutLine = "Video Crop effect.",
    .aboutCaption = "Crop",
    .params = &kTableDef,
    .done = DoneTiming::Never,
    .render = Render,
};
