// Chroma keyer: makes pixels near an animated key colour transparent, with a
// soft band around the cut, in place over sourceA. Leaves flags alone.
#include "effect.h"
#include "rgbkeyer_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Chroma Keyer", "This video effect allows keying on RGB values.", "_1PICON1"},
};

// Numbered from 1 in the order of the kParams rows, so a row moved there must move here too.
enum Param { kRed = 1, kGreen, kBlue, kBlend, kThreshold };

constexpr uint32_t kKeyColour = PF_KEYCOLOR_A | PF_KEYCOLOR_B;
// With the defaults, Threshold and Blend both become 25 (10 * 255 / 100) and half a Blend is 12.
// Distances up to 13 turn transparent with their colour kept, 14 to 37 are transparent too but
// with the colour pushed away from the key, 38 to 61 are the rising band, and from 62 on the pixel
// stays as it was.
constexpr ParamDef kParams[] = {
    {"Red", 0, 255, 128, 128, PF_RED | kKeyColour, units::kLevel, "Red of the key colour."},
    {"Green", 0, 255, 128, 128, PF_GREEN | kKeyColour, units::kLevel, "Green of the key colour."},
    {"Blue", 0, 255, 128, 128, PF_BLUE | kKeyColour, units::kLevel, "Blue of the key colour."},
    {"Blend", 0, 100, 10, 10, 0, units::kFullScale,
     "Width of the soft band: half of it widens the fully transparent core beyond the threshold, then alpha rises "
     "over a whole Blend more to opaque (fast at first, then slower), and the colour there, transparent core "
     "included, is pushed away from the key; 0 keys hard at the threshold."},
    {"Threshold", 0, 100, 10, 10, 0, units::kFullScale,
     "How far a colour may lie from the key colour, as a distance in red, green and blue, and still become fully "
     "transparent (with Blend, half a Blend farther)."},
};
constexpr ParamTable<5> kTable(kParams, kNoticeLine, "Keying");
constexpr ParamDefTable kTableDef = kTable.Def();

constexpr ShowcaseWords kShowcases[] = {
    {0, "keyed on the screen's green", {"Red=31", "Green=184", "Blue=69", "Threshold=20"}},
};

constexpr EffectWords kWords = {
    .inputs = {{"picture", "picture",
                "the picture to key: pixels near the key colour become transparent, the others keep their alpha"}},
    .still = {"Red=0", "Green=255", "Blue=0", "Threshold=30"},
    .animated = "Threshold=0:0,1000:40",
    .animatedText = "Threshold from 0 (only the key colour itself) at the start of the span to 40 at its end",
    .showcases = kShowcases,
};

// The kernel wants Threshold and Blend ahead of the colour, unlike the enum's order; all five are
// plain integers, so the compiler would not notice a swap.
void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  ChromaKeyFrame(p.Int(kThreshold), p.Int(kBlend), p.Int(kRed), p.Int(kGreen), p.Int(kBlue), f.sourceA, f.height,
                 f.width, f.testAbort, f.progress);
}

// Same keying as Apply, but read from sourceA and written to target, so the source survives. No
// callbacks are handed on, so there is no abort to report and the result is always true.
bool ApplyKeepingSource(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  ChromaKeyInto(p.Int(kThreshold), p.Int(kBlend), p.Int(kRed), p.Int(kGreen), p.Int(kBlue), f.sourceA, f.target,
                f.height, f.width);
  return true;
}

}  // namespace

namespace effects::rgbkeyer {

// The pixelwise flag fits because each result depends only on the pixel at the same place and the
// frame's five values; a change that reads neighbouring pixels would break that.
const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 1,
    .sourceCount = 1,
    .renderMode = 2,
    .params = &kTableDef,
    .rows = kParams,
    .words = &kWords,
    .apply = Apply,
    .pixelwise = true,
    .applyKeepingSource = ApplyKeepingSource,
};

}  // namespace effects::rgbkeyer
