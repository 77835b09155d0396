// Alpha edge glow: a glow of an animated colour around the edges of the alpha
// channel, written into target (sourceA is overwritten with the same frame).
// Leaves flags alone.
#include "effect.h"
#include "haloedge_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Glow Alpha channel", "This video effect will make the edges of the alpha channel glow with the selected color.",
     "_1PICON1"},
};

// Apply and ApplyKeepingSource read these rows by position counted from 1, so Red is 1 and
// Brightness is 5; reordering rows means changing both. Brightness starts at 1 because
// GlowSaturation takes its logarithm: 1 gives a saturation of 100, 50 about 15 and 100 gives 0.1,
// and a lower saturation lowers the cap.
constexpr ParamDef kParams[] = {
    {"Red", 0, 255, 128, 128, PF_RED, units::kLevel, "Red of the glow colour."},
    {"Green", 0, 255, 128, 128, PF_GREEN, units::kLevel, "Green of the glow colour."},
    {"Blue", 0, 255, 128, 128, PF_BLUE, units::kLevel, "Blue of the glow colour."},
    {"Thickness ", 0, 100, 10, 10, PF_FLOAT, "% of half the frame diagonal",
     "Width of the neighbourhood each alpha edge glows over; 0 turns the effect off."},
    {"Brightness", 1, 100, 50, 50, PF_FLOAT, units::kPercent,
     "How readily the glow reaches full strength: higher values need weaker edges for a full glow, 100 being "
     "the brightest."},
};
constexpr ParamTable<5> kTable(kParams, kNoticeLine, "Adjust Glow");
constexpr ParamDefTable kTableDef = kTable.Def();

constexpr ShowcaseWords kShowcases[] = {
    {0, "a warm, thicker glow", {"Red=255", "Green=190", "Blue=40", "Thickness=30"}},
};

// The animated setting runs from 0 to 10, and animatedText says the same in words, so the two must
// change together.
constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture",
                "a picture with transparency, such as a shape on a transparent background: the edges of its alpha "
                "channel glow; a fully opaque picture has none and comes out as it is"}},
    .still = {"Red=255", "Green=200", "Blue=0", "Thickness=5"},
    .animated = "Thickness=0:0,1000:10",
    .animatedText = "the glow spreads from nothing at the start of the span to 10 at its end",
    .showcases = kShowcases,
    .fields = "each field's edges (the even rows, then the odd rows) glow within that field alone, with the "
              "values at the frame's time",
};

// The kernel takes brightness before thickness, hence 5 ahead of 4. It builds the glow in sourceA
// and uses target for the edge map until the final copy, so both frames must be writable.
void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  EdgeGlowFrame(p.Float(5), p.Float(4), p.Int(1), p.Int(2), p.Int(3), f.sourceA, f.target, f.height, f.width,
                f.testAbort, f.progress, f.fields ? 1 : 0);
}

// Here the edge map has memory of its own and sourceA is only read. The kernel call has no field,
// abort or progress arguments, so those members of the frame go unused. False means the working
// memory could not be had and target is unwritten.
bool ApplyKeepingSource(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  return EdgeGlowInto(p.Float(5), p.Float(4), p.Int(1), p.Int(2), p.Int(3), f.sourceA, f.target, f.height, f.width);
}

}  // namespace

namespace effects::haloedge {

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 1,
    .renderMode = 0,
    .params = &kTableDef,
    .rows = kParams,
    .words = &kWords,
    .apply = Apply,
    .applyKeepingSource = ApplyKeepingSource,
};

}  // namespace effects::haloedge
