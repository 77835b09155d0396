// Every effect of the build in one table, gathered by the build from the
// effect folders (add_vfx_module writes the list): for programs that know all
// effects at once, as vfx's help and the speed table do. A program built
// around one effect links that effect alone (effect.h).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include "effect.h"

struct EffectEntry {
  const char* module;  // the module's file name without .vfx: "rgbkeyer"
  const char* folder;  // its folder in the source tree: "effects/tone/rgbkeyer"
  const EffectDescriptor* effect;
};

// In the order of the folders' paths.
std::span<const EffectEntry> EveryEffect();

// The effect of the module `module` (its file name without .vfx, lower case);
// null if the build has none.
const EffectDescriptor* FindEffect(std::string_view module);

// The number (from 1) of the row named `name`, trailing blanks ignored on
// both sides; 0 if the effect has none.
int32_t RowNumber(const EffectDescriptor& effect, std::string_view name);

// One frame's values as --set NAME=VALUE gives them: every row at its start
// value but the named ones; a whole-number row takes the value truncated, as
// a curve's sample would. Throws std::invalid_argument for a name the table
// lacks.
using NamedValue = std::pair<std::string_view, double>;
ParamValues ValuesByName(const EffectDescriptor& effect, std::initializer_list<NamedValue> settings);
