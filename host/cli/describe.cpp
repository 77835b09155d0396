/*
 * Lists the modules of a plug-in folder, describes one module as text or JSON, and opens a
 * module's About. The commands for a single module share one path: the folder is settled, the name
 * is resolved to a file and an effect index, and the file is opened as a LoadedModule. The
 * description is then built from pointers into that object, which must stay alive until the output
 * is done. ListModules reports a module that fails to open and goes on, while the other two let
 * the CliError reach their caller.
 */
#include "host/cli/describe.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host/cli/cli_error.h"
#include "host/cli/effect_help.h"
#include "host/cli/picture_codecs.h"
#include "host/cli/host_session.h"
#include "host/cli/media_description.h"
#include "host/cli/plain_text.h"
#include "host/cli/shell_words.h"

namespace vfxcli {

namespace {

std::string Pad(const std::string& text, size_t width) {
  // Text that is too long comes back whole, so a wide value shifts the rest of its row but is not
  // cut. The width counts bytes.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The effects of a module the command is about: one when INDEX is given.
std::vector<const SubEffectInfo*> ChosenEffects(const LoadedModule& module, int32_t index) {
  std::vector<const SubEffectInfo*> chosen;
  // Index 0 means that no single effect was asked for.
  if (index != 0) {
    chosen.push_back(&module.Effect(index));
  } else {
    // Taken by reference, because the stored address must be that of the module's own element and
    // not of a loop copy.
    for (const SubEffectInfo& effect : module.effects) chosen.push_back(&effect);
  }
  return chosen;
}

// Which -i is which, in plain words: "two inputs: first -i the relief, second -i the texture".
std::string InputsText(const LoadedModule& module, const SubEffectInfo& effect) {
  const std::vector<std::string> names = InputNames(module.fileName, effect.sourceCount);
  // A result of any size but one is read as a pair, so InputNames has to give at least two names
  // otherwise.
  if (names.size() == 1) return "one input: the " + names[0];
  return "two inputs: first -i the " + names[0] + ", second -i the " + names[1];
}

void PrintDescription(const LoadedModule& module, const std::vector<const SubEffectInfo*>& effects) {
  std::printf("%s (%s), %s\n", module.fileName.c_str(), module.path.c_str(),
              Plural(module.effects.size(), "effect", "effects").c_str());
  for (const SubEffectInfo* effect : effects) {
    std::printf("effect %d: %s\n", effect->index, effect->name.c_str());
    std::printf("  %s\n", effect->description.c_str());
    std::printf("  %s; %s\n", InputsText(module, *effect).c_str(), effect->iconBits != nullptr ? "icon" : "no icon");
  }
  std::printf("fields: %s\n", FieldsText(module.fileName).c_str());
  // Without a dialog there is no parameter table to print, so the description ends here.
  if (!module.hasDialog) {
    std::printf("parameters: none (no settings dialog)\n");
    return;
  }
  std::printf("settings dialog %s, %s\n", Quoted(module.dialogTitle).c_str(),
              Plural(module.params.size(), "parameter", "parameters").c_str());
  // The starting widths are the lengths of the headings "name", "range" and "unit", so a column is
  // never narrower than its heading.
  size_t nameWidth = 4, rangeWidth = 5, unitWidth = 4;
  std::vector<std::string> ranges, units;
  // The widths must be known before the first row is printed. The range and unit texts are kept in
  // table order, and the printing loop picks them up by the same index.
  for (const ParamInfo& p : module.params) {
    // The 2 leaves room for the quotes around the name.
    nameWidth = std::max(nameWidth, p.name.size() + 2);
    ranges.push_back(std::to_string(p.minValue) + " to " + std::to_string(p.maxValue));
    rangeWidth = std::max(rangeWidth, ranges.back().size());
    units.push_back(ParamUnit(module.fileName, p));
    unitWidth = std::max(unitWidth, units.back().size());
  }
  // Uses the same two-blank gaps as the rows. The four blanks after "end" are two to fill its
  // column of 5 and two for the gap.
  std::printf("  #  %s  %s  %s  start  end    type\n", Pad("name", nameWidth).c_str(), Pad("range", rangeWidth).c_str(),
              Pad("unit", unitWidth).c_str());
  for (size_t i = 0; i < module.params.size(); ++i) {
    const ParamInfo& p = module.params[i];
    std::printf("  %zu  %s  %s  %s  %s  %s  %s\n", i + 1, Pad(Quoted(p.name), nameWidth).c_str(),
                Pad(ranges[i], rangeWidth).c_str(), Pad(units[i], unitWidth).c_str(),
                Pad(std::to_string(p.startValue), 5).c_str(), Pad(std::to_string(p.endValue), 5).c_str(),
                ParamKind(p).c_str());
  }
}

nlohmann::json DescriptionJson(const LoadedModule& module, const std::vector<const SubEffectInfo*>& effects) {
  nlohmann::json json;
  json["module"] = module.fileName;
  json["path"] = module.path;
  // Counts the whole module, so it can be larger than the "effects" list when one effect was
  // chosen.
  json["effectCount"] = module.effects.size();
  // Set to an array explicitly, so that an empty list is written as [] and not as null.
  json["effects"] = nlohmann::json::array();
  for (const SubEffectInfo* effect : effects)
    json["effects"].push_back({{"index", effect->index},
                               {"name", effect->name},
                               {"description", effect->description},
                               {"effectClass", effect->effectClass},
                               {"sourceCount", effect->sourceCount},
                               {"renderMode", effect->renderMode},
                               {"hasIcon", effect->iconBits != nullptr},
                               {"inputs", InputNames(module.fileName, effect->sourceCount)}});
  json["fields"] = FieldsText(module.fileName);
  // Null tells a module without a dialog from one whose dialog has an empty title.
  json["dialogTitle"] = module.hasDialog ? nlohmann::json(module.dialogTitle) : nlohmann::json(nullptr);
  json["notice"] = module.hasDialog ? nlohmann::json(module.notice) : nlohmann::json(nullptr);
  json["parameters"] = nlohmann::json::array();
  for (size_t i = 0; i < module.params.size(); ++i) {
    const ParamInfo& p = module.params[i];
    // Null when there are no words for this parameter; "about" is then null in the output, though
    // the key is still there.
    const ParamDef* words = ParamWords(module.fileName, p);
    json["parameters"].push_back({{"index", i + 1},
                                  {"name", p.name},
                                  {"min", p.minValue},
                                  {"max", p.maxValue},
                                  {"start", p.startValue},
                                  {"end", p.endValue},
                                  {"flags", p.flags},
                                  {"type", DescribeFlags(p.flags)},
                                  {"unit", ParamUnit(module.fileName, p)},
                                  {"about", words != nullptr ? nlohmann::json(words->about) : nlohmann::json(nullptr)}});
  }
  return json;
}


}  // namespace

int ListModules(const std::string& dirOption) {
  const std::string dir = PluginDirOr(dirOption);
  const std::vector<std::string> files = ModuleFiles(dir);
  // An empty folder is only reported: the loop has nothing to do and the result is 0.
  if (files.empty()) std::printf("no modules (*.vfx) in %s\n", dir.c_str());
  bool failed = false;
  for (const std::string& file : files) {
    const std::string name = std::filesystem::path(file).filename().string();
    // Declared outside the try so that it can be used after it. It ends with each turn of the
    // loop, so one module is released before the next is opened.
    std::unique_ptr<LoadedModule> module;
    try {
      module = LoadedModule::Open(file);
    } catch (const CliError& e) {
      std::printf("%s: %s\n", name.c_str(), e.what());
      failed = true;
      continue;
    }
    std::printf("%s: %s, %s\n", name.c_str(), Plural(module->effects.size(), "effect", "effects").c_str(),
                Plural(module->params.size(), "parameter", "parameters").c_str());
    for (const SubEffectInfo& effect : module->effects)
      std::printf("  %d  %s  (%s)\n", effect.index, effect.name.c_str(),
                  Plural(effect.sourceCount, "source", "sources").c_str());
  }
  // Every module is listed; a script still learns that one would not load.
  return failed ? kExitBadInput : 0;
}

int DescribeModule(const DescribeOptions& options) {
  // Checked before the module is opened, so a wrong extension for the icon is refused without
  // loading anything.
  const OutputDescription icon = DescribeOutput(options.iconFile);
  if (!options.iconFile.empty() && !icon.picture())
    throw CliError("--icon writes " + PictureFormatList() + ", chosen by its extension: " + options.iconFile);
  const ModuleChoice choice = ResolveModule(options.module, PluginDirOr(options.pluginDir));
  const auto module = LoadedModule::Open(choice.path);
  const auto effects = ChosenEffects(*module, choice.effectIndex);
  if (!options.iconFile.empty()) {
    // The chosen effect, or the module's first one when no index was given.
    const SubEffectInfo& effect = *effects.front();
    if (effect.iconBits == nullptr) throw CliError(module->fileName + " effect " + std::to_string(effect.index) + " has no icon");
    SavePicture(icon.name, IconPicture(effect.iconBits));
  }
  // Without the replace handler, dump would throw on the first byte that is not valid UTF-8. The
  // JSON branch prints nothing after the object, so the output can be parsed as it is.
  if (options.json) {
    // The texts are 8-bit, not necessarily UTF-8: bytes that are not become U+FFFD.
    const std::string json =
        DescriptionJson(*module, effects).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", json.c_str());
  } else {
    PrintDescription(*module, effects);
    // Repeats the module as the user gave it, quoted for the shell, and adds the folder only if
    // one was given, so that the printed command looks in the same place.
    std::string help = "vfx help " + ShellWord(options.module);
    if (!options.pluginDir.empty()) help += " --plugins " + ShellWord(options.pluginDir);
    std::printf("what the inputs and parameters do, with examples: %s\n", help.c_str());
  }
  return 0;
}

int ShowAbout(const std::string& moduleName, const std::string& pluginDir) {
  const ModuleChoice choice = ResolveModule(moduleName, PluginDirOr(pluginDir));
  // Only the path of the choice is used. The temporary that Open returns lives to the end of this
  // statement, so the module stays loaded while About() runs.
  LoadedModule::Open(choice.path)->About();
  return 0;
}
}  // namespace vfxcli
