// vfx demo: every effect of the plug-in folder rendered on built-in pictures
// into PNGs and one page, exactly as `vfx render` renders them.
#pragma once

#include <string>

namespace vfxcli {

struct DemoOptions {
  std::string outDir = "out/demo";
  std::string pluginDir;
  bool quiet = false;
};
int RunDemo(const DemoOptions& options);

}  // namespace vfxcli
