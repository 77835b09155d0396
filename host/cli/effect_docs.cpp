/*
 * Holds the host's own wording for the effects in two constant tables, one row per module and one
 * per parameter, and the lookups that search them. A module's file name or path is first reduced
 * to a key by ModuleKey, so the callers may pass a full path, an extension or capitals and still
 * hit the same rows. The lookups then scan the tables from the top and hand out pointers into
 * them, which stay valid for the whole run and are not the caller's to free. A name without a row
 * yields null or an empty list instead of an error, so callers need their own fallback text.
 */
#include "effect_docs.h"

#include "names.h"
#include "settings.h"

namespace vfxcli {

namespace {

// Units shared by several parameters.
constexpr const char* kFullScale = "% of full scale";
// A share of something the parameter's own sentence names, such as the way towards red in
// huebalance or the strength of the light in emboss.
constexpr const char* kPercent = "%";
// Sizes tied to the diagonal look alike at every frame size: an 800 x 600 frame has a diagonal of
// 1000 pixels, so a blur of 3 has a radius of 30 pixels there and 60 pixels at 1600 x 1200.
constexpr const char* kDiagonal = "% of the frame diagonal";
// The value is the level itself and not a percentage: the examples write full red as Red=255,
// where a parameter in kFullScale would say 100.
constexpr const char* kLevel = "channel level";
// For parameters that only turn something on or off; the effect help prints this unit without
// adding "whole numbers" when the table flags the parameter as a switch.
constexpr const char* kSwitch = "0 off, 1 on";
// Positions count from the middle, so the sides lie at -50 and 50: in a frame 800 pixels wide, 25
// is 200 pixels right of the centre, at column 600.
constexpr const char* kFromCentreX = "% of the frame width from the centre";
// Negative values lie towards the top: in a frame 600 pixels high, -30 is 180 rows above the
// centre, 120 rows below the top edge.
constexpr const char* kFromCentreY = "% of the frame height from the centre";

// Fills the second input slot of effects that take one picture. The help tests these pointers for
// null before it uses them and falls back to its own words, so a half-filled slot would mix the
// two.
constexpr InputDoc kNone = {nullptr, nullptr, nullptr};

// Keys must be lower case and without .vfx, as ModuleKey makes them, or the row is not found.
// Example slots left out become null, so four settings, as in crop, still leave the fifth as the
// end mark. The last two members go together: ExampleOf tests only the animated setting for null
// and then copies both, so they are either both set or, as for grayscale, both null. Times run
// from 0 to 1000 with straight lines between keyframes: tonecontrast's 0:0,500:60,1000:0 gives 30
// at time 250 and again at 750.
constexpr EffectDoc kEffects[] = {
    {"add",
     {{"picture", "picture", "the picture the colours are added to; the result keeps its alpha"},
      {"added picture", "added",
       "the colours to add: its red, green and blue, scaled by Strength, are added to the first input's; its "
       "alpha is not used"}},
     {"Strength=50"},
     "Strength=0:0,1000:100",
     "Strength from 0 at the start of the span to 100 at its end, fading the second picture in"},
    {"bellsoft",
     {{"picture", "picture", "the picture to blur; colour is averaged by alpha, so transparent pixels lend no colour"},
      kNone},
     {"Blur Width=3", "Blur Height=10"},
     "Blur Width=0:0,1000:4",
     "Blur Width from 0 (sharp) at the start of the span to 4 at its end"},
    {"border",
     {{"picture", "picture", "the picture, painted over at its edges; it is not scaled"}, kNone},
     {"Red=255", "Horizontal Width=10", "Vertical Width=10"},
     "Horizontal Width=0:0,1000:20",
     "the top and bottom bands grow from nothing at the start of the span to 20 at its end"},
    {"crop",
     {{"picture", "picture", "the picture; everything outside the rectangle becomes transparent black"}, kNone},
     {"Left=-40", "Right=40", "Top=-30", "Bottom=30"},
     "Left=0:-50,1000:-10",
     "the left edge moves in from the side of the picture at the start of the span to -10 at its end"},
    {"discsoft",
     {{"picture", "picture", "the picture to blur; colour is averaged by alpha, so transparent pixels lend no colour"},
      kNone},
     {"Blur Factor=1.5"},
     "Blur Factor=0:0,1000:4",
     "Blur Factor from 0 (sharp) at the start of the span to 4 at its end"},
    {"displace",
     {{"displacement map", "map",
       "the displacement map: its red shifts each point sideways, its green up or down, and its blue lightens or "
       "darkens it; its alpha is not used"},
      {"picture", "picture", "the picture that is displaced and shown; the result keeps its alpha"}},
     {"Max X displacement=10", "Max Y displacement=10"},
     "Max X displacement=0:0,1000:20",
     "the sideways shift grows from none at the start of the span to 20% of the width at its end"},
    {"emboss",
     {{"relief", "relief",
       "the relief: the brightest of its red, green and blue is the height of each point; the result takes its "
       "alpha, and its outermost rows and columns are shown as they are"},
      {"texture", "texture", "the texture: the picture that is shown, lit as the relief is lit"}},
     {"Bump Height=30"},
     "Light Source X Position=0:-100,1000:100",
     "the light sweeps from far left at the start of the span to far right at its end"},
    {"grayscale",
     {{"picture", "picture",
       "the picture; each pixel becomes the grey of its brightest channel (not a weighted luminance), its alpha "
       "kept"},
      kNone},
     {},
     nullptr,
     nullptr},
    {"haloedge",
     {{"picture", "picture",
       "a picture with transparency, such as a shape on a transparent background: the edges of its alpha "
       "channel glow; a fully opaque picture has none and comes out as it is"},
      kNone},
     {"Red=255", "Green=200", "Blue=0", "Thickness=5"},
     "Thickness=0:0,1000:10",
     "the glow spreads from nothing at the start of the span to 10 at its end"},
    {"huebalance",
     {{"picture", "picture", "the picture whose colour balance is moved; alpha is kept"}, kNone},
     {"Blue - Yellow=-30"},
     "Red - Cyan=0:0,1000:50",
     "the picture turns from its own colours at the start of the span halfway to red at its end"},
    {"lighten",
     {{"picture", "picture", "the picture, brightened or darkened; alpha is kept"}, kNone},
     {"Brightness=30"},
     "Brightness=0:-50,1000:50",
     "Brightness from -50 at the start of the span to 50 at its end"},
    {"quicksoft",
     {{"picture", "picture",
       "the picture to blur; colour is averaged by alpha, so transparent pixels lend no colour"},
      kNone},
     {"Blur Factor=1.5"},
     "Blur Factor=0:0,1000:5",
     "Blur Factor from 0 (sharp) at the start of the span to 5 at its end"},
    {"rgbkeyer",
     {{"picture", "picture",
       "the picture to key: pixels near the key colour become transparent, the others keep their alpha"},
      kNone},
     {"Red=0", "Green=255", "Blue=0", "Threshold=30"},
     "Threshold=0:0,1000:40",
     "Threshold from 0 (only the key colour itself) at the start of the span to 40 at its end"},
    {"softmask",
     {{"picture", "picture",
       "the picture; outside the rectangle becomes transparent black, and inside its alpha fades out towards the "
       "edges"},
      kNone},
     {"Blend=20"},
     "Blend=0:0,1000:30",
     "the soft band grows from hard edges at the start of the span to 30 at its end"},
    {"tonecontrast",
     {{"picture", "picture", "the picture whose tones are stretched or flattened; alpha is kept"}, kNone},
     {"Contrast=40", "Automatic Midpoint=0"},
     "Contrast=0:0,500:60,1000:0",
     "Contrast rises from 0 to 60 at the middle of the span and falls back to 0 at its end"},
};

// Rows are matched on module and parameter together, since names recur: "Red" is a colour level in
// border and a switch in tonecontrast. The parameter name must equal the module's own, capitals
// included but without trailing blanks; otherwise the help lists the parameter without its unit
// and sentence. ParamDocsOf returns the rows in the order they stand here, so keep each module's
// rows in the order of its table. Mind the base of each percentage: in an 800 x 600 frame, a
// border width of 10 is 30 rows for the horizontal bands but 40 columns for the vertical ones.
constexpr ParamDoc kParams[] = {
    {"add", "Strength", kPercent,
     "The share of the second input's red, green and blue added to the first input's, up to white; negative "
     "values subtract it, down to black, and 0 adds nothing."},

    {"bellsoft", "Blur Width", kDiagonal,
     "Radius of the bell-shaped blur's widest disc, so that one value looks alike at every frame size; 0 leaves "
     "the picture sharp."},
    {"bellsoft", "Blur Height", "disc layers",
     "How many disc layers the bell is stacked from: more layers weigh the middle more and make the bell "
     "steeper; 0 leaves the picture sharp."},

    {"border", "Red", kLevel, "Red of the border colour."},
    {"border", "Green", kLevel, "Green of the border colour."},
    {"border", "Blue", kLevel, "Blue of the border colour."},
    {"border", "Alpha", "alpha level",
     "Opacity of the border: 255 opaque, 0 fully transparent (bands of transparency in the chosen colour)."},
    {"border", "Horizontal Width", "% of half the frame height",
     "Thickness of the top and bottom bands; 100 paints the whole frame."},
    {"border", "Vertical Width", "% of half the frame width",
     "Thickness of the left and right bands; 100 paints the whole frame."},

    {"crop", "Left", kFromCentreX,
     "Position of one side of the kept rectangle: -50 the left side of the picture, 0 its centre, 50 its right "
     "side; Left and Right may be either way round."},
    {"crop", "Top", kFromCentreY,
     "Position of one end of the kept rectangle: -50 the top of the picture, 0 its centre, 50 its bottom; Top "
     "and Bottom may be either way round."},
    {"crop", "Right", kFromCentreX,
     "Position of the other side of the kept rectangle, from -50 the left side of the picture to 50 its right "
     "side."},
    {"crop", "Bottom", kFromCentreY,
     "Position of the other end of the kept rectangle, from -50 the top of the picture to 50 its bottom."},

    {"discsoft", "Blur Factor", kDiagonal,
     "Radius of the disc each pixel is averaged over, as an out-of-focus lens renders it; 0 leaves the picture "
     "sharp."},

    {"displace", "Max X displacement", "% of the frame width",
     "Largest sideways shift: where the map's red is 128 a point stays, lower red takes it from up to this far "
     "to the right, higher red from the left."},
    {"displace", "Max Y displacement", "% of the frame height",
     "Largest shift up or down: where the map's green is 128 a point stays, lower green takes it from up to "
     "this far below, higher green from above."},
    {"displace", "Highlight Strength", kPercent,
     "How strongly the map's blue lightens the picture (blue below 128) or darkens it (blue above 128); 0 leaves "
     "the colours alone."},

    {"emboss", "Light Source X Position", kFromCentreX,
     "Column of the point light: -50 the left side of the picture, 0 its centre, 50 its right side, and beyond "
     "them outside the frame."},
    {"emboss", "Light Source Y Position", kFromCentreY,
     "Row of the point light: -50 the top of the picture, 0 its centre, 50 its bottom, and beyond them outside "
     "the frame."},
    {"emboss", "Light Source Elevation", "% of the frame height",
     "Height of the light above the picture, added to half the frame height; a higher light shades more "
     "evenly."},
    {"emboss", "Light Source Strength", kPercent,
     "Brightness of the point light, which fades with the distance from it; 0 leaves the ambient light only."},
    {"emboss", "Ambient Light Strength", kPercent,
     "Light added evenly everywhere: on its own, 100 keeps the texture about as bright as it is, and less "
     "darkens what the point light does not reach."},
    {"emboss", "Bump Height", kPercent,
     "Steepness of the relief: larger values shade deeper, negative values turn hills into valleys, and 0 makes "
     "the relief flat."},

    {"haloedge", "Red", kLevel, "Red of the glow colour."},
    {"haloedge", "Green", kLevel, "Green of the glow colour."},
    {"haloedge", "Blue", kLevel, "Blue of the glow colour."},
    {"haloedge", "Thickness", "% of half the frame diagonal",
     "Width of the neighbourhood each alpha edge glows over; 0 turns the effect off."},
    {"haloedge", "Brightness", kPercent,
     "How readily the glow reaches full strength: higher values need weaker edges for a full glow, 100 being "
     "the brightest."},

    {"huebalance", "Red - Cyan", kPercent,
     "Positive values move every pixel that share of the way towards red, negative values towards cyan, and 0 "
     "leaves this balance."},
    {"huebalance", "Green - Magenta", kPercent,
     "Positive values move every pixel that share of the way towards green, negative values towards magenta, "
     "and 0 leaves this balance."},
    {"huebalance", "Blue - Yellow", kPercent,
     "Positive values move every pixel that share of the way towards blue, negative values towards yellow, and "
     "0 leaves this balance."},

    {"lighten", "Brightness", kFullScale,
     "Added to red, green and blue alike: 100 turns every pixel white, -100 black, and 0 leaves the picture."},

    {"quicksoft", "Blur Factor", kDiagonal,
     "Radius of the box blur, so that one value looks alike at every frame size; 0 leaves the picture sharp."},

    {"rgbkeyer", "Red", kLevel, "Red of the key colour."},
    {"rgbkeyer", "Green", kLevel, "Green of the key colour."},
    {"rgbkeyer", "Blue", kLevel, "Blue of the key colour."},
    {"rgbkeyer", "Blend", kFullScale,
     "Width of the band past the threshold in which pixels turn partly transparent and their colour is pushed "
     "away from the key; 0 keys hard."},
    {"rgbkeyer", "Threshold", kFullScale,
     "How far a colour may lie from the key colour, as a distance in red, green and blue, and still become fully "
     "transparent."},

    {"softmask", "Left", kFromCentreX,
     "Position of the rectangle's left side: -50 the left side of the picture, 0 its centre, 50 its right side; "
     "it must be less than Right, else the whole frame is cleared."},
    {"softmask", "Top", kFromCentreY,
     "Position of one end of the rectangle: -50 the top of the picture, 0 its centre, 50 its bottom; it must be "
     "greater than Bottom, which makes it the lower end as vfx shows pictures, else the whole frame is "
     "cleared."},
    {"softmask", "Right", kFromCentreX,
     "Position of the rectangle's right side, from -50 the left side of the picture to 50 its right side."},
    {"softmask", "Bottom", kFromCentreY,
     "Position of the other end of the rectangle, from -50 the top of the picture to 50 its bottom."},
    {"softmask", "Blend", "% of the rectangle's diagonal",
     "Width of the band inside the edges over which the picture fades out towards them; 0 gives hard edges."},

    {"tonecontrast", "Red", kSwitch, "On, the red channel takes the change; off, red is left as it is."},
    {"tonecontrast", "Green", kSwitch, "On, the green channel takes the change; off, green is left as it is."},
    {"tonecontrast", "Blue", kSwitch, "On, the blue channel takes the change; off, blue is left as it is."},
    {"tonecontrast", "Contrast", kPercent,
     "Stretches the tones away from the midpoint (at 100 to pure black and white) or flattens them towards it "
     "(at -100 to one flat tone); 0 leaves them."},
    {"tonecontrast", "Brightness", kFullScale,
     "Added after the contrast: 100 turns every changed channel to full, -100 to none."},
    {"tonecontrast", "Contrast Midpoint", kFullScale,
     "The tone that contrast turns around while Automatic Midpoint is off: 0 black, 50 mid-grey, 100 white."},
    {"tonecontrast", "Automatic Midpoint", kSwitch,
     "On, the midpoint is measured from each frame, its average brightness; off, Contrast Midpoint is used."},
};

}  // namespace

// Cuts a path down to the form the tables use: "fx/Displace.vfx" loses its folder, is folded to
// "displace.vfx" and then loses its ending, leaving "displace". A name already in that form comes
// back as it is, so a key can be passed in again. A path that ends in a slash gives an empty key,
// which matches no row.
std::string ModuleKey(std::string_view fileName) {
  // Both kinds of slash count on every platform, so a Windows path is cut correctly elsewhere too.
  const size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  // Folding comes before the ending is tested, so that ".VFX" is recognised as well.
  std::string key = FoldName(fileName);
  // The size test has to come first: for a name shorter than four characters, size() - 4 would
  // wrap around and compare would throw. Being strict, it also leaves a bare ".vfx" alone instead
  // of emptying it. Only one ending is removed, and other extensions stay in the key.
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".vfx") == 0) key.resize(key.size() - 4);
  return key;
}

// Runs the name through ModuleKey and returns the first row with that key. A plain scan is enough
// for a table this short.
const EffectDoc* FindEffectDoc(std::string_view module) {
  const std::string key = ModuleKey(module);
  // The loop variable has to be a reference: its address is returned, and the address of a copy
  // would dangle.
  for (const EffectDoc& doc : kEffects)
    if (key == doc.module) return &doc;
  // No row is an ordinary outcome, not a failure: the help then describes the module from its own
  // table.
  return nullptr;
}

// Needs both names to match. The module name may be a path in any case, but the parameter name is
// compared with its capitals: "Blur Width" finds its row in bellsoft, "blur width" does not.
const ParamDoc* FindParamDoc(std::string_view module, std::string_view param) {
  const std::string key = ModuleKey(module);
  // Module tables may pad their names with blanks while the rows here have none, so "Strength  "
  // has to be cut to "Strength" before it can match.
  const std::string_view name = WithoutTrailingBlanks(param);
  for (const ParamDoc& doc : kParams)
    if (key == doc.module && name == doc.param) return &doc;
  return nullptr;
}

// Collects pointers to the rows, not copies. The list is empty both for an unknown module and for
// a known one without parameters, such as grayscale; FindEffectDoc tells the two apart.
std::vector<const ParamDoc*> ParamDocsOf(std::string_view module) {
  const std::string key = ModuleKey(module);
  std::vector<const ParamDoc*> docs;
  // Goes through the whole table without stopping at the end of a group, so a row placed away from
  // its module's others is still found, only later in the list.
  for (const ParamDoc& doc : kParams)
    if (key == doc.module) docs.push_back(&doc);
  return docs;
}

}  // namespace vfxcli
