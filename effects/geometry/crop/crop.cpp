// Crop: keeps an animated rectangle of the picture and clears the rest to
// transparent black, in place over sourceA. In field mode each field gets the
// rectangle of its own sample time.
#include "../crop_edges.h"
#include "crop_kernel.h"
#include "effect.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Crop Image", kCropDescription, "_1PICON1"},
};

enum Param { kLeft = 1, kTop, kRight, kBottom };

constexpr ParamDef kParams[] = {kLeftEdge, kTopEdge, kRightEdge, kBottomEdge};
constexpr const char* kUnits[] = {kEdgeUnit, kEdgeUnit, kEdgeUnit, kEdgeUnit};
constexpr ParamTable<4> kTable(kParams, kNoticeLine, "Crop Video");
constexpr ParamDefTable kTableDef = kTable.Def();

// The kernel takes each edge as field 2's value, then field 1's.
void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues &first = v.first, &second = v.second;
  CropFrame(second.Float(kLeft), first.Float(kLeft), second.Float(kTop), first.Float(kTop), second.Float(kRight),
            first.Float(kRight), second.Float(kBottom), first.Float(kBottom), f.fields ? RF_FIELDS : 0, f.sourceA,
            f.height, f.width, f.testAbort, f.progress);
}

}  // namespace

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .params = &kTableDef,
    .units = kUnits,
    .apply = Apply,
};
