// What the effects of the build do, in words for people: per module the role
// of each input and examples of --set, per parameter its unit and what it
// does. The modules' own texts stay as they are; this is the host's gloss.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vfxcli {

struct ParamDoc {
  const char* module;  // file name without .vfx, lower case
  const char* param;   // the table's name without trailing blanks
  const char* unit;    // what a value of 1 measures: "%", "% of the frame diagonal", "switch" ...
  const char* about;   // one sentence
};

struct InputDoc {
  const char* name;   // a few words: "displacement map"
  const char* file;   // the example commands' file name, without extension
  const char* about;  // what the effect does with it
};

// One per module: its sub-effects share the inputs and the parameter table.
struct EffectDoc {
  const char* module;
  InputDoc inputs[2];      // the first and the second -i; the second all null for one input
  const char* example[5];  // NAME=VALUE of --set for a still, up to four, null-terminated
  const char* animated;    // NAME=TIME:VALUE,... animating one parameter; null without parameters
  const char* animatedText;  // what `animated` does
};

// The documentation of `module` (the file name, with or without .vfx, in any
// case) and of its parameter `param` (trailing blanks ignored); null if none.
const EffectDoc* FindEffectDoc(std::string_view module);
const ParamDoc* FindParamDoc(std::string_view module, std::string_view param);

// Every parameter documented for `module`, in the table's order.
std::vector<const ParamDoc*> ParamDocsOf(std::string_view module);

// The module key of a module's file name or path: "Displace.vfx" -> "displace".
std::string ModuleKey(std::string_view fileName);

}  // namespace vfxcli
