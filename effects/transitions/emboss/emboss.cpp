// Emboss transition: sourceA is a relief lit by a point light, and the light
// level modulates the brightness of sourceB, the texture, into target.
#include "effect.h"
#include "emboss_kernel.h"

namespace {

constexpr SubEffect kEffects[] = {
    {"Emboss", "This transition will Emboss the input channel and use the output channel as a texturemap.",
     "_1PICON1"},
    {"Emboss without changing brightness",
     "This transition will Emboss the input channel and use the output channel as a texturemap without changing "
     "the brightness of points with normal = 0.",
     "_1PICON1"},
};

enum Param { kLightX = 1, kLightY, kElevation, kStrength, kAmbient, kBumpHeight };

constexpr ParamDef kParams[] = {
    {"Light Source X Position", -150, 150, 40, 40, PF_FLOAT | PF_POINT_X, units::kFromCentreX,
     "Column of the point light: -50 the left side of the picture, 0 its centre, 50 its right side, and beyond "
     "them outside the frame."},
    {"Light Source Y Position", -150, 150, 40, 40, PF_FLOAT | PF_POINT_Y, units::kFromCentreY,
     "Row of the point light: -50 the top of the picture, 0 its centre, 50 its bottom, and beyond them outside "
     "the frame."},
    {"Light Source Elevation", 0, 100, 50, 50, PF_FLOAT, "% of the frame height",
     "Height of the light above the picture, added to half the frame height; a higher light shades more "
     "evenly."},
    {"Light Source Strength", 0, 100, 50, 50, PF_FLOAT, units::kPercent,
     "Brightness of the point light, which fades with the distance from it; 0 leaves the ambient light only."},
    {"Ambient Light Strength", 0, 100, 10, 10, PF_FLOAT, units::kPercent,
     "Light added evenly everywhere: on its own, 100 keeps the texture about as bright as it is, and less "
     "darkens what the point light does not reach."},
    {"Bump Height", -100, 100, 10, 10, PF_FLOAT, units::kPercent,
     "Steepness of the relief: larger values shade deeper, negative values turn hills into valleys, and 0 makes "
     "the relief flat."},
};
constexpr ParamTable<6> kTable(kParams, kNoticeLine, "Emboss Transition");
constexpr ParamDefTable kTableDef = kTable.Def();

// The sub-effects differ only where a slope faces away from the light: a low
// light at one corner on steep relief, and no relief at all, show it.
constexpr const char* kLowLight[] = {"Light Source X Position=-100", "Light Source Y Position=-100",
                                     "Light Source Elevation=0", "Bump Height=100"};
constexpr ShowcaseWords kShowcases[] = {
    {1, "a low light from the top left on steep relief: slopes facing away from it go dark",
     {kLowLight[0], kLowLight[1], kLowLight[2], kLowLight[3]}},
    {1, "Bump Height 0: no relief at all, only the distance from the light shades the bricks", {"Bump Height=0"}},
    {2, "a low light from the top left on steep relief: slopes facing away from it keep the brick's own brightness",
     {kLowLight[0], kLowLight[1], kLowLight[2], kLowLight[3]}},
    {2, "Bump Height 0: the flat light shows no relief, but slopes facing away still keep the brick's own "
        "brightness",
     {"Bump Height=0"}},
};

// The demo's strip: a low light at mid height sweeping from far left to
// far right, the relief's shading turning with it and flat while it is overhead.
constexpr const char* kStrip[] = {"Light Source X Position=0:-100,1000:100", "Light Source Y Position=0",
                                  "Light Source Elevation=0", "Bump Height=40"};

constexpr EffectWords kWords = {
    .inputs = {{"relief", "relief",
                "the relief: the brightest of its red, green and blue is the height of each point; the result takes "
                "its alpha, and its outermost rows and columns are shown as they are"},
               {"texture", "texture", "the texture: the picture that is shown, lit as the relief is lit"}},
    .still = {"Bump Height=30"},
    .animated = "Light Source X Position=0:-100,1000:100",
    .animatedText = "the light sweeps from far left at the start of the span to far right at its end",
    .showcases = kShowcases,
    .strip = kStrip,
};

// The kernel takes the bump height before the two strengths.
void Apply(const FrameValues& v, const KernelFrame& f) {
  const ParamValues& p = v.first;
  EmbossFrame(f.effectIndex, p.Float(kLightX), p.Float(kLightY), p.Float(kElevation), p.Float(kBumpHeight),
              p.Float(kStrength), p.Float(kAmbient), f.sourceA, f.sourceB, f.target, f.height, f.width, f.testAbort,
              f.progress);
}

}  // namespace

namespace effects::emboss {

const EffectDescriptor kEffect = {
    .subEffects = kEffects,
    .subEffectCount = 2,
    .sourceCount = 2,
    .renderMode = 0,
    .params = &kTableDef,
    .rows = kParams,
    .words = &kWords,
    .apply = Apply,
};

}  // namespace effects::emboss
