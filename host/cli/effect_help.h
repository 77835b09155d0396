// `vfx help EFFECT`, and the plain words `describe` shares with it: the
// module's own texts with the words of the effect's folder (effect_table.h),
// found by the module's file name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/effect_table.h"
#include "host/cli/host_session.h"
#include "host/cli/settings.h"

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

// The module key of a module's file name or path: "Displace.vfx" -> "displace".
std::string ModuleKey(std::string_view fileName);
// The effect of the build that the module `fileName` (a file name or path, in
// any case) carries; null for a module the build does not make.
const EffectDescriptor* EffectOfModule(std::string_view fileName);
// The row, with its words, of the parameter `param` of the module `fileName`
// (trailing blanks ignored); null when the build has no words for it.
const ParamDef* ParamWords(const std::string& fileName, const ParamInfo& param);

// Whether the effect of the module `fileName` renders each field on its
// own in a field render, and how: one sentence.
std::string FieldsText(const std::string& fileName);

// "whole number", "number" or "switch", then the role its flags give
// ("red", "left edge" ...).
std::string ParamKind(const ParamInfo& param);
// The unit of a parameter of the module `fileName`, "" when undocumented.
std::string ParamUnit(const std::string& fileName, const ParamInfo& param);
// The roles of the inputs of an effect with `sourceCount` sources, in -i order:
// "displacement map", "picture".
std::vector<std::string> InputNames(const std::string& fileName, int32_t sourceCount);

}  // namespace vfxcli
