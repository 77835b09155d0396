// `vfx help EFFECT`, and the plain words `describe` shares with it: the
// module's own texts with the host's gloss of effect_docs.h.
#pragma once

#include <string>
#include <vector>

#include "host_session.h"
#include "settings.h"

namespace vfxcli {

// What a module tells the host about itself.
struct ModuleTexts {
  std::string fileName;  // "displace.vfx"
  std::vector<SubEffectInfo> effects;
  bool hasDialog = false;
  std::string dialogTitle;
  std::string notice;
  std::vector<ParamInfo> params;
};
ModuleTexts TextsOf(const LoadedModule& module);

// The help of the module's effect `effectIndex` (0: of all its effects).
// `commandName` names the module in the example commands ("lighten", or a
// path), `extraOptions` is appended to them (" --plugins DIR" or empty).
std::string EffectHelp(const ModuleTexts& module, int32_t effectIndex, const std::string& commandName,
                       const std::string& extraOptions = {});

// Prints the help of EFFECT, found by the forgiving names; throws CliError.
int ShowEffectHelp(const std::string& effect, const std::string& pluginDir);

// "whole number", "number" or "switch", then the role its flags give
// ("red", "left edge" ...).
std::string ParamKind(const ParamInfo& param);
// The unit of a parameter of the module `fileName`, "" when undocumented.
std::string ParamUnit(const std::string& fileName, const ParamInfo& param);
// The roles of the inputs of an effect with `sourceCount` sources, in -i order:
// "displacement map", "picture".
std::vector<std::string> InputNames(const std::string& fileName, int32_t sourceCount);

}  // namespace vfxcli
