// The demo's choices and its two overviews: which picture each effect is
// shown on, which settings it is shown with, the command line that makes each
// picture, the contact sheet and index.html.
#pragma once

#include <string>
#include <vector>

#include "host/cli/picture_codecs.h"
#include "host/cli/settings.h"

namespace vfxcli {

// The parameter the demo animates, chosen from the table alone: the first
// float parameter (sizes, positions, strengths), else the first plain
// whole-number one, else the first colour component or switch; parameters
// whose range is a single value are skipped. -1 when none fits.
int ChooseAnimatedParam(const std::vector<ParamInfo>& params);
// Where the animation ends: halfway from the start value to the farther end
// of the range (the farther end itself when halfway is still the start).
int32_t AnimationTarget(const ParamInfo& param);
// The frames of the animated strip: frame 0 to kStripSpan of a
// kStripSpan-frame span, so that they sample the times 0, 250, ... 1000.
constexpr int32_t kStripSpan = 4;
// The setting's value at `time` (0 to 1000) of a straight line from the start
// value to `goal`, as the effect reads it: whole-number parameters truncated.
std::string AnimatedValueText(const ParamInfo& param, int32_t goal, int32_t time);
// The same on a line from `from`.
std::string AnimatedValueText(const ParamInfo& param, double from, double goal, int32_t time);

// The demo's strip of pictures over the span: the strip of the effect's
// words when they give one, else the parameter ChooseAnimatedParam picks,
// from its start value to AnimationTarget.
struct StripPlan {
  int param = -1;  // the table's row that moves; -1: no strip
  double from = 0, to = 0;
  std::vector<std::string> settings;  // as --set takes them, the moving row's first
  std::vector<std::pair<size_t, double>> held;  // the rows the settings hold and their values, in the table's order
};
StripPlan PlanStrip(const std::string& moduleStem, const std::vector<ParamInfo>& params);

// The first source an effect is shown on: keyers get the green screen, tables
// with colour parameters (glows, borders) the apple on transparency, and the
// rest the opaque meadow.
enum class DemoSource { Meadow, Transparent, GreenScreen };
DemoSource ChooseSource(const std::vector<ParamInfo>& params);

// Settings worth a picture beside the start values, where the start values
// hide what an effect does or two variants look alike at them: the showcases
// of the effect's own words, for the module of that file name (without .vfx).
struct Showcase {
  std::string caption;
  std::vector<std::string> settings;  // as --set takes them
};
std::vector<Showcase> ShowcasesFor(const std::string& moduleStem, int32_t effectIndex);


struct DemoImage {
  std::string file;     // relative to the page
  std::string label;    // short: the contact sheet and the strip
  std::string caption;  // long: under the picture on the page
  Picture picture;      // for the contact sheet
  std::string command;  // the vfx command that makes `file` in the page's folder; empty for the sources
};

struct DemoEntry {
  std::string module;       // the module's file name without .vfx, whose words the table shows; "": none
  std::string anchor;       // the section's id: "emboss-2"
  std::string title;        // "lighten.vfx: Adjust Brightness"
  std::string description;  // the module's own text
  std::vector<ParamInfo> params;
  std::vector<DemoImage> sources;  // before
  std::vector<DemoImage> results;  // after: start values first, then the showcases
  std::string animation;           // what the strip animates; empty when nothing is
  std::vector<DemoImage> frames;   // the strip
  std::string error;               // set when the module could not be shown
};

std::string IndexHtml(const std::vector<DemoEntry>& entries, const std::string& contactSheetFile);
// One labelled row per entry: its title, then its pictures at half size
// (alpha over a checkerboard), each with its label under it.
Picture ContactSheet(const std::vector<DemoEntry>& entries);

}  // namespace vfxcli
