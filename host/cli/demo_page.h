// The demo's choices and its two overviews: which setting to animate, the
// contact sheet, and index.html.
#pragma once

#include <string>
#include <vector>

#include "frame_io.h"
#include "settings.h"

namespace vfxcli {

// The parameter the demo animates, chosen from the table alone: the first
// float parameter (sizes, positions, strengths), else the first plain
// whole-number one, else the first colour component or switch; parameters
// whose range is a single value are skipped. -1 when none fits.
int ChooseAnimatedParam(const std::vector<ParamInfo>& params);
// Where the animation ends: halfway from the start value to the farther end
// of the range.
int32_t AnimationTarget(const ParamInfo& param);

// Tables whose colour parameters suggest a shape on transparency (keyers,
// glows, borders) rather than colour bars.
bool PrefersShapePicture(const std::vector<ParamInfo>& params);

struct DemoImage {
  std::string file;  // relative to the page
  std::string caption;
  Picture picture;   // for the contact sheet
};

struct DemoEntry {
  std::string title;        // "lighten.vfx: Adjust Brightness"
  std::string description;
  std::vector<std::string> notes;  // parameters and what is animated
  std::vector<DemoImage> images;
  std::string error;        // set when the module could not be shown
};

std::string IndexHtml(const std::vector<DemoEntry>& entries, const std::string& contactSheetFile);
// One row per entry of thumbnails (half size, alpha over a checkerboard).
Picture ContactSheet(const std::vector<DemoEntry>& entries);

}  // namespace vfxcli
