// Soft crop matte: keeps an animated rectangle of the picture, fades its
// alpha towards the edges over an animated band, and clears the rest to
// transparent black, in place over sourceA. In field mode each field gets the
// rectangle and band of its own sample time.
#include "../crop_edges.h"
#include "effect.h"
#include "softmask_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"SoftMaske Image", kCropDescription, "_1PICON1"},
};

enum Param { kLeft = 1, kTop, kRight, kBottom, kBlend };

constexpr ParamDef kParams[] = {
    kLeftEdge, kTopEdge, kRightEdge, kBottomEdge, {"Blend", 0, 100, 0, 50, PF_FLOAT},
};
constexpr const char* kUnits[] = {kEdgeUnit, kEdgeUnit, kEdgeUnit, kEdgeUnit, "%"};
constexpr ParamTable<5> kTable(kParams, kNoticeLine, "Crop Video");
constexpr ParamDefTable kTableDef = kTable.Def();

// The kernel takes each value as field 2's, then field 1's.
void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues &first = v.first, &second = v.second;
  SoftmaskFrame(second.Float(kLeft), first.Float(kLeft), second.Float(kTop), first.Float(kTop),
                second.Float(kRight), first.Float(kRight), second.Float(kBottom), first.Float(kBottom),
                f.fields ? RF_FIELDS : 0, f.sourceA, f.height, f.width, second.Float(kBlend), first.Float(kBlend),
                f.testAbort, f.progress);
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
