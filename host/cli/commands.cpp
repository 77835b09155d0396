#include "host/cli/commands.h"

#include <future>

#include "frame/platform/usable_cpus.h"
#include "host/cli/active_progress.h"
#include "host/cli/host_session.h"
#include "host/cli/join.h"
#include "host/cli/media_description.h"
#include "host/cli/output_check.h"
#include "host/cli/render_runner.h"

namespace vfxcli {

namespace {

// A clip rendered whole: its decoder can start before its frames are counted.
bool RendersWholeClip(const RenderOptions& o, const std::vector<InputDescription>& inputs) {
  return !inputs.empty() && inputs[0].kind == InputKind::kClip && o.worker.empty() && o.frame.empty() && o.start < 0 &&
         o.startTime < 0 && o.duration <= 0 && o.part.empty() && o.pipe.frames == 0;
}

ModuleFacts FactsOf(const LoadedModule& module, const ModuleChoice& choice) {
  ModuleFacts facts;
  facts.path = choice.path;
  facts.effectIndex = choice.effectIndex != 0 ? choice.effectIndex : 1;
  const SubEffectInfo& effect = module.Effect(facts.effectIndex);
  facts.effectName = effect.name;
  facts.sourceCount = effect.sourceCount;
  facts.params = module.params;
  return facts;
}

}  // namespace

int RenderWithModule(const RenderOptions& o) {
  // What can be refused from the names and the module's table is refused
  // before a clip is probed: probing decodes all of it.
  std::vector<InputDescription> inputs = DescribeInputs(o.inputs);
  const OutputDescription output = DescribeOutput(o.output);
  CheckOptionsApply(o, inputs, output);
  const ModuleChoice choice = ResolveModule(o.module, PluginDirOr(o.pluginDir));
  const auto module = LoadedModule::Open(choice.path);
  const ModuleFacts facts = FactsOf(*module, choice);
  CheckRequest(o, facts, inputs);
  CheckOutputIsNoInput(inputs, output);

  // The output's trial (a frame through ffmpeg) runs while the inputs are
  // probed; its refusal still comes first, whatever the probe found. The
  // decoder of a clip rendered whole starts meanwhile too, from its stream's
  // facts; the render takes it where it decodes the frames the plan asks for.
  std::future<void> outputTrial = std::async(std::launch::async, [&] { CheckOutput(output, o.codec); });
  std::future<std::unique_ptr<EarlyDecoder>> early;
  if (RendersWholeClip(o, inputs)) early = std::async(std::launch::async, StartEarlyDecoder, inputs[0].name);
  ActiveProgress progress(o.quiet);  // from here: probing a long clip takes a while
  try {
    ReadInputFacts(&inputs, o.pipe, o.inputFacts, &progress.bar());
  } catch (...) {
    outputTrial.get();
    throw;
  }
  outputTrial.get();
  const RenderPlan plan = PlanRender(o, facts, inputs, output, vfxplatform::UsableCpus());
  return RunRender(plan, *module, facts.effectIndex, progress, early.valid() ? early.get() : nullptr);
}

int JoinRenders(const JoinOptions& o) {
  JoinPieces(o.pieces, o.output);
  return 0;
}

}  // namespace vfxcli
