// Runs a RenderPlan: opens the sources and the output, renders each frame
// through the module (or takes them from -j's workers), flattens and writes
// them, and stops cleanly on Ctrl-C. It reads no option strings: what to do
// was decided by the plan.
#pragma once

#include "host/cli/active_progress.h"
#include "host/cli/host_session.h"
#include "host/cli/render_plan.h"
#include "host/cli/sources.h"

namespace vfxcli {

// `early`: the first input's decoder, if one was started before the plan
// (OpenSource takes it where it decodes the plan's frames). Returns the exit
// status; throws CliError, Interrupted or OutputClosed.
int RunRender(const RenderPlan& plan, const LoadedModule& module, int32_t effectIndex, ActiveProgress& progress,
              std::unique_ptr<EarlyDecoder> early = nullptr);

}  // namespace vfxcli
