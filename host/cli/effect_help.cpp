/*
 * Joins what a module reports about itself with the words the build keeps for its effect, and lays
 * both out as help text. The link between the two is the module's file name: ModuleKey reduces it
 * to a key, EffectOfModule looks that key up, and the helpers here go through that lookup. Where
 * it finds nothing, inputs, units and examples fall back to neutral wording or to values from the
 * module's own parameter table. ShowEffectHelp opens the module, copies its texts and prints what
 * EffectHelp composed from them.
 */
#include "host/cli/effect_help.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "host/cli/cli_error.h"
#include "host/cli/names.h"
#include "host/cli/shell_words.h"

namespace vfxcli {

namespace {

constexpr size_t kLineWidth = 100;

// `text` broken into lines of at most kLineWidth at blanks, the first line
// starting with `indent` and the others with `hanging` (default: the same).
std::string Wrapped(const std::string& text, const std::string& indent, std::string hanging = {}) {
  // An empty `hanging` means "same as indent", so later lines without indentation can be had only
  // with an empty `indent` too.
  if (hanging.empty()) hanging = indent;
  std::string out, line = indent;
  size_t lineStart = indent.size();  // where the words of this line begin
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The first test keeps a word longer than the width whole on a line of its own, with no blank
    // line before it. A line of 95 characters still takes a word of 4 (95 + 1 + 4 = 100) but not
    // one of 5.
    if (line.size() > lineStart && line.size() + 1 + word.size() > kLineWidth) {
      out += line + "\n";
      line = hanging;
      lineStart = hanging.size();
    }
    // Two blanks in a row yield an empty word, which still adds its separator, so the double
    // blanks between the columns of a parameter line survive within a line.
    line += (line.size() > lineStart ? " " : "") + word;
    at = end + 1;
  }
  return out + line + "\n";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Always in double quotes, with what would end or expand them escaped.
std::string Trimmed(const std::string& name) { return std::string(WithoutTrailingBlanks(name)); }

// The flag alone is not enough for "0 or 1": a switch with other limits shows them as numbers.
std::string Range(const ParamInfo& p) {
  if ((p.flags & PF_SWITCH) != 0 && p.minValue == 0 && p.maxValue == 1) return "0 or 1";
  return std::to_string(p.minValue) + " to " + std::to_string(p.maxValue);
}

std::string StartText(const ParamInfo& p) {
  if (p.startValue == p.endValue) return "starts at " + std::to_string(p.startValue);
  return "runs from " + std::to_string(p.startValue) + " to " + std::to_string(p.endValue) + " over the span";
}

// The first input of an effect with one source is "-i"; two are told apart.
const char* InputLabel(size_t index, size_t count) {
  return count == 1 ? "-i" : index == 0 ? "first -i" : "second -i";
}

struct Example {
  std::vector<std::string> still;  // NAME=VALUE
  std::string animated;            // NAME=TIME:VALUE,...
  std::string animatedText;
};

// The effect's own examples, or ones made from the table: the first
// parameter at its start value, and running from its minimum to its maximum.
Example ExampleOf(const ModuleTexts& module, const EffectWords* words) {
  Example example;
  // Tested before the effect's own words, so a module that reports no parameters gets no settings
  // in its commands, and front() below has an element to return.
  if (module.params.empty()) return example;
  // The effect's own examples are taken as a set: without an `animated` text its still settings
  // are passed over too.
  if (words != nullptr && words->animated != nullptr) {
    // Unused places in the list are null, and a std::string must not be made from a null pointer.
    for (const char* setting : words->still)
      if (setting != nullptr) example.still.push_back(setting);
    example.animated = words->animated;
    example.animatedText = words->animatedText;
    return example;
  }
  const ParamInfo& p = module.params.front();
  const std::string name = Trimmed(p.name);
  example.still.push_back(name + "=" + std::to_string(p.startValue));
  // Times run from 0 to 1000 over the span: a parameter Size with limits 5 and 80 gives
  // "Size=0:5,1000:80".
  example.animated = name + "=0:" + std::to_string(p.minValue) + ",1000:" + std::to_string(p.maxValue);
  example.animatedText = name + " from " + std::to_string(p.minValue) + " at the start of the span to " +
                         std::to_string(p.maxValue) + " at its end";
  return example;
}

// The words of the module's effect; null for a module the build does not make.
const EffectWords* WordsOf(const std::string& fileName) {
  const EffectDescriptor* effect = EffectOfModule(fileName);
  return effect != nullptr ? effect->words : nullptr;
}

}  // namespace

ModuleTexts TextsOf(const LoadedModule& module) {
  // Filled by position, so the order must follow the members of ModuleTexts; swapping dialogTitle
  // and notice, both strings, would still compile.
  return {module.fileName, module.effects, module.hasDialog, module.dialogTitle, module.notice, module.params};
}

std::string ParamKind(const ParamInfo& param) {
  // The switch flag is tested first and wins over the number type. With a role the result reads
  // like "whole number, left edge".
  std::string kind = (param.flags & PF_SWITCH) != 0 ? "switch" : param.isFloat() ? "number" : "whole number";
  const std::string role = ParamRole(param.flags);
  return role.empty() ? kind : kind + ", " + role;
}

std::string ModuleKey(std::string_view fileName) {
  // Both separators count on every platform, so a path written with backslashes gives the same key
  // as one with slashes.
  const size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  std::string key = FoldName(fileName);
  // The ending is compared after folding, so its case does not matter. A file named just ".vfx"
  // keeps its name, as cutting it would leave an empty key.
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".vfx") == 0) key.resize(key.size() - 4);
  return key;
}

const EffectDescriptor* EffectOfModule(std::string_view fileName) { return FindEffect(ModuleKey(fileName)); }

std::string FieldsText(const std::string& fileName) {
  const EffectDescriptor* effect = EffectOfModule(fileName);
  // An effect without words is answered like an unknown module; this must come before `fields` is
  // read, where null has a meaning of its own: the frame is rendered whole.
  if (effect == nullptr || effect->words == nullptr) return "not known to this build";
  if (effect->words->fields == nullptr) return "renders the whole frame at once: a field render (--fields) gives it the same result";
  return std::string("by field: ") + effect->words->fields;
}

const ParamDef* ParamWords(const std::string& fileName, const ParamInfo& param) {
  const EffectDescriptor* effect = EffectOfModule(fileName);
  if (effect == nullptr) return nullptr;
  // Row numbers count from 1 and 0 means not found, hence the n - 1. The result points into the
  // effect's own table, so callers must not free it.
  const int32_t n = RowNumber(*effect, param.name);
  return n != 0 ? &effect->rows[n - 1] : nullptr;
}

std::string ParamUnit(const std::string& fileName, const ParamInfo& param) {
  const ParamDef* row = ParamWords(fileName, param);
  return row != nullptr ? row->unit : "";
}

std::vector<std::string> InputNames(const std::string& fileName, int32_t sourceCount) {
  const EffectWords* words = WordsOf(fileName);
  // Clamped to one or two, whatever the module reports: 0 sources still name one input, 3 name
  // two. That keeps the index into words->inputs at 0 or 1.
  const size_t count = sourceCount >= 2 ? 2 : 1;
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    const char* name = words != nullptr ? words->inputs[i].role : nullptr;
    names.push_back(name != nullptr ? name : count == 1 ? "picture" : i == 0 ? "first picture" : "second picture");
  }
  return names;
}

std::string EffectHelp(const ModuleTexts& module, int32_t effectIndex, const std::string& commandName,
                       const std::string& extraOptions) {
  const EffectWords* words = WordsOf(module.fileName);
  // These point into module.effects, which must stay unchanged while the text is built.
  std::vector<const SubEffectInfo*> effects;
  for (const SubEffectInfo& effect : module.effects)
    if (effectIndex == 0 || effect.index == effectIndex) effects.push_back(&effect);
  // Also reached with index 0 when the module lists no effects, so front() and back() below have
  // an element.
  if (effects.empty())
    throw CliError(module.fileName + " has effects 1 to " + std::to_string(module.effects.size()) + ", not " +
                   std::to_string(effectIndex));
  // Counts the module's effects, not the chosen ones: help for effect 2 alone still writes
  // "name:2" in its commands.
  const bool several = module.effects.size() > 1;
  auto effectName = [&](const SubEffectInfo& effect) {
    return several ? commandName + ":" + std::to_string(effect.index) : commandName;
  };

  std::string text;
  if (several && effects.size() > 1)
    text += module.fileName + " holds " + std::to_string(effects.size()) +
            " effects with one parameter table; name one as " + effectName(*effects.front()) + " or " +
            effectName(*effects.back()) + ".\n\n";
  for (const SubEffectInfo* effect : effects) {
    text += effect->name + " (" + module.fileName + (several ? ", effect " + std::to_string(effect->index) : "") +
            ")\n";
    text += Wrapped(effect->description, "  ");
  }
  if (module.hasDialog) {
    text += "  Settings dialog: " + Quoted(module.dialogTitle) + "\n";
    if (!module.notice.empty()) text += Wrapped("Notice: " + module.notice, "  ");
  }
  text += "  About box: vfx about " + ShellWord(commandName) + extraOptions + "\n";

  // The first chosen effect stands for the others from here on: its source count sets the inputs,
  // and its name goes into both example commands.
  const SubEffectInfo& first = *effects.front();
  // Must be the same clamp as in InputNames, since names[i] is read for each input below.
  const size_t inputCount = first.sourceCount >= 2 ? 2 : 1;
  text += inputCount == 1 ? "\nInput:\n" : "\nInputs, in this order:\n";
  const std::vector<std::string> names = InputNames(module.fileName, first.sourceCount);
  std::vector<std::string> stills, clips;
  for (size_t i = 0; i < inputCount; ++i) {
    // The words of an input are used only if it has an `about`; otherwise its file name is the
    // neutral one as well.
    const InputWords* input = words != nullptr && words->inputs[i].about != nullptr ? &words->inputs[i] : nullptr;
    const std::string about = input != nullptr ? input->about : "the " + names[i];
    text += Wrapped(std::string(InputLabel(i, inputCount)) + ": " + about, "  ", "      ");
    const std::string file = input != nullptr ? input->file : inputCount == 1 ? "picture" : i == 0 ? "first" : "second";
    stills.push_back(file + ".png");
    // A single input is called clip.mp4 in the animated example even when its still has a name of
    // its own; two inputs keep their names, as first.png and first.mp4, so that they can be told
    // apart.
    clips.push_back((inputCount == 1 ? std::string("clip") : file) + ".mp4");
  }

  text += "\n" + Wrapped("Fields: " + FieldsText(module.fileName), "", "  ");

  if (module.params.empty()) {
    text += "\nParameters: none.\n";
  } else {
    text += "\nParameters (--set NAME=VALUE, NAME in any case or by its number):\n";
    for (size_t i = 0; i < module.params.size(); ++i) {
      const ParamInfo& p = module.params[i];
      const ParamDef* row = ParamWords(module.fileName, p);
      std::string unit = row != nullptr ? row->unit : "";
      // A unit "%" becomes "%, whole numbers". Switches are left out, their range already showing
      // the values they take.
      if (!p.isFloat() && (p.flags & PF_SWITCH) == 0) unit += unit.empty() ? "whole numbers" : ", whole numbers";
      text += Wrapped(std::to_string(i + 1) + "  " + Quoted(Trimmed(p.name)) + "  " + Range(p) +
                          (unit.empty() ? "" : " (" + unit + ")") + "; " + StartText(p),
                      "  ", "      ");
      // An empty text is skipped, as Wrapped would print a line of bare indentation for it.
      if (row != nullptr && *row->about != '\0') text += Wrapped(row->about, "      ");
    }
  }

  const Example example = ExampleOf(module, words);
  const std::string effect = effectName(first);
  text += "\nKeyframes:\n";
  if (module.params.empty()) {
    text += "  This effect has no parameters: there is nothing to set or animate.\n";
  } else {
    // By the formula printed here, frame 5 of a 25-frame span is at time 1000 x 5 / 25 = 200.
    text += Wrapped(
        "--set NAME=VALUE holds a value over the whole span; --set NAME=TIME:VALUE,TIME:VALUE,... animates it, "
        "TIME running from 0 at the start of the span to 1000 at its end: the value moves in a straight line from "
        "keyframe to keyframe and is held before the first and after the last. Frame I of an N-frame span (the "
        "frames of a clip, or --frame I/N for a picture) is at time 1000 x I / N. For example, " +
            example.animatedText + ":",
        "  ");
    // Commands bypass Wrapped: a line break inside one would spoil it for copying into a shell.
    text += "    " + RenderCommand(effect, clips, "out.mp4", {example.animated}, extraOptions) + "\n";
  }

  text += "\nExample:\n";
  text += "  " + RenderCommand(effect, stills, "out.png", example.still, extraOptions) + "\n";
  return text;
}

int ShowEffectHelp(const std::string& effectText, const std::string& pluginDir) {
  namespace fs = std::filesystem;
  const ModuleChoice choice = ResolveModule(effectText, pluginDir);
  const auto module = LoadedModule::Open(choice.path);
  if (choice.effectIndex != 0) module->Effect(choice.effectIndex);  // one that exists
  // A module of the plug-in folder goes by its name, any other by its path.
  std::error_code ec;
  // With `ec` a failed comparison gives false instead of throwing. A bare file name has an empty
  // parent folder, so it ends up here as false and is shown as the path it was given.
  const bool inPluginDir = fs::equivalent(fs::path(choice.path).parent_path(), pluginDir, ec);
  const std::string commandName = inPluginDir ? fs::path(choice.path).stem().string() : choice.path;
  // The folder is spelled out only when the module goes by its short name and lies outside the
  // default folder; without it the printed commands would look in the wrong place.
  const std::string help = EffectHelp(TextsOf(*module), choice.effectIndex, commandName,
                                      inPluginDir && pluginDir != DefaultPluginDir() ? " --plugins " + ShellWord(pluginDir) : "");
  // Printed with fputs because the text may hold percent signs, which printf would read as
  // formats.
  std::fputs(help.c_str(), stdout);
  return 0;
}

}  // namespace vfxcli
