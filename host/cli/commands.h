// vfx render and vfx join. Each returns the exit status; bad input throws
// CliError (status 2), Ctrl-C throws Interrupted.
#pragma once

#include <string>
#include <vector>

#include "host/cli/render_plan.h"

namespace vfxcli {

// Describes the names, loads the module, plans, then runs the plan.
int RenderWithModule(const RenderOptions& options);

struct JoinOptions {
  std::vector<std::string> pieces;
  std::string output;
};
int JoinRenders(const JoinOptions& options);

}  // namespace vfxcli
