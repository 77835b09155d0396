// The effects' words against the modules of the build: every parameter a
// module's table holds has words and nothing else has, and `vfx help EFFECT`
// shows each effect's texts, inputs, parameters and examples that the effect
// accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "frame/effect_table.h"
#include "host/cli/effect_help.h"
#include "host/cli/host_session.h"
#include "host/cli/settings.h"
#include "module_harness.h"

using namespace vfxcli;
namespace fs = std::filesystem;

namespace {

// What vfx learns of a module through CMD_INIT, CMD_DESCRIBE and CMD_SETTINGS,
// asked here through the test harness.
ModuleTexts BuiltModule(const std::string& path) {
  ModuleTexts texts;
  texts.fileName = fs::path(path).filename().string();
  std::string error;
  auto module = vfxtest::Module::Load(path, &error);
  // A module that fails to load adds a failure but does not stop the test. The caller gets texts
  // with only fileName set, and its empty effects list is what the first test below checks before
  // going further.
  if (module == nullptr) {
    ADD_FAILURE() << error;
    return texts;
  }
  vfxtest::HostLibrary& host = vfxtest::HostLibrary::Get();
  host.Reset();
  vfxtest::Request init;
  // The value CMD_INIT returns is taken as the number of effects. They are numbered from 1, so
  // effect n ends up at texts.effects[n - 1], and a count of 0 leaves the list empty.
  const int32_t count = module->Call(1, CMD_INIT, &*init);
  for (int32_t index = 1; index <= count; ++index) {
    EffectInfo info{};
    module->Call(index, CMD_DESCRIBE, &info);
    texts.effects.push_back({index, info.name, info.description, info.effectClass, info.sourceCount,
                             info.renderMode, nullptr});
  }
  // A module without parameters may open no dialog, and then lastDialog() says nothing about it.
  // The call counter is therefore noted before CMD_SETTINGS, and the dialog's fields are read only
  // if it has grown since.
  const int32_t callsBefore = host.lastDialog()->calls;
  vfxtest::Request settings;
  module->Call(1, CMD_SETTINGS, &*settings);
  const HostDialogCall& dialog = *host.lastDialog();
  texts.hasDialog = dialog.calls > callsBefore;
  if (texts.hasDialog) {
    // The parameter block that came back in the request is released through the host. The names
    // and ranges below are read from the dialog record, not from this block.
    host.freeParamBlock(settings->paramBlock);
    texts.dialogTitle = dialog.dialogTitle;
    texts.notice = dialog.noticeString;
    // The dialog record holds parallel arrays: entry i of each one describes the same parameter,
    // and only the first paramCount entries are read.
    for (int32_t i = 0; i < dialog.paramCount; ++i)
      texts.params.push_back({dialog.paramNames[i], dialog.minValues[i], dialog.maxValues[i], dialog.startValues[i],
                              dialog.endValues[i], dialog.paramFlags[i]});
  }
  return texts;
}

std::vector<std::string> BuiltModuleFiles() {
  std::vector<std::string> files = ModuleFiles(vfxtest::PluginDir());
  // With no files the loop over the modules would run zero times and check none of them, so an
  // empty folder is reported here.
  EXPECT_FALSE(files.empty()) << "no modules in " << vfxtest::PluginDir();
  return files;
}

// Splits at line feeds and drops them. A line feed at the very end adds no empty line, while a
// blank line in the middle is kept as an empty string.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(EffectWords, EveryParameterOfEveryBuiltEffectAndNoOtherHasWords) {
  size_t modules = 0;
  for (const std::string& file : BuiltModuleFiles()) {
    const ModuleTexts module = BuiltModule(file);
    SCOPED_TRACE(module.fileName);
    // The ASSERT checks in this loop end the whole test, so after one of them fails the remaining
    // modules are not looked at and the final count is not compared.
    ASSERT_FALSE(module.effects.empty());
    const EffectDescriptor* effect = EffectOfModule(module.fileName);
    ASSERT_NE(effect, nullptr) << "not in the table of the build's effects";
    ++modules;
    for (const ParamInfo& p : module.params) {
      const ParamDef* row = ParamWords(module.fileName, p);
      ASSERT_NE(row, nullptr) << "no words for \"" << p.name << "\"";
      EXPECT_STRNE(row->unit, "") << p.name;
      EXPECT_STRNE(row->about, "") << p.name;
    }
    // An effect may have no parameter table at all. That counts as 0 rows, and the module must
    // then have no parameters either.
    const int32_t rows = effect->params != nullptr ? effect->params->paramCount : 0;
    for (int32_t n = 1; n <= rows; ++n)
      EXPECT_NE(FindParam(module.params, effect->rows[n - 1].name), nullptr)
          << "words for a parameter it lacks: " << effect->rows[n - 1].name;
    // The two searches above can both succeed while the tables differ in length: if two parameters
    // found their words in one and the same row, each lookup would pass, but 1 row against 2
    // parameters fails here.
    EXPECT_EQ(static_cast<size_t>(rows), module.params.size());

    // Each effect's inputs, and examples the table accepts.
    const EffectWords* words = effect->words;
    ASSERT_NE(words, nullptr) << "no words for its inputs";
    for (const SubEffectInfo& sub : module.effects) {
      EXPECT_NE(words->inputs[0].about, nullptr) << sub.name;
      // One set of words serves all effects of a module, and the second input must be described
      // exactly when an effect takes two or more sources. A module mixing one-source and
      // two-source effects could not meet this for both.
      EXPECT_EQ(words->inputs[1].about != nullptr, sub.sourceCount >= 2) << sub.name;
    }
    EXPECT_EQ(words->animated != nullptr, !module.params.empty());
    if (words->animated != nullptr) {
      // The settings sit in a fixed array whose unused places are null, so those are left out
      // before parsing.
      std::vector<std::string> still;
      for (const char* setting : words->still)
        if (setting != nullptr) still.push_back(setting);
      EXPECT_FALSE(still.empty());
      EXPECT_NO_THROW(ParseSettings(still, module.params)) << still.front();
      std::vector<Setting> animated;
      // This check is fatal because the lines below read the first parsed setting, which exists
      // only if parsing succeeded.
      ASSERT_NO_THROW(animated = ParseSettings({words->animated}, module.params)) << words->animated;
      EXPECT_GT(animated.front().points.size(), 1u);
      EXPECT_NE(animated.front().points.front().value, animated.front().points[1].value) << "nothing animates";
    }
    // The demo's showcases are settings the table accepts, for sub-effects it has.
    for (const ShowcaseWords& showcase : words->showcases) {
      // Effects are numbered from 1, so the highest index allowed equals the number of effects.
      EXPECT_LE(showcase.effectIndex, static_cast<int32_t>(module.effects.size())) << showcase.caption;
      std::vector<std::string> settings;
      for (const char* setting : showcase.settings)
        if (setting != nullptr) settings.push_back(setting);
      EXPECT_FALSE(settings.empty()) << showcase.caption;
      EXPECT_NO_THROW(ParseSettings(settings, module.params)) << showcase.caption;
    }
  }
  // Every effect of the table is a module of the build, and the other way round.
  EXPECT_EQ(modules, EveryEffect().size());
}

TEST(EffectHelp, ShowsTextsInputsParametersKeyframesAndAnExample) {
  struct Case {
    const char* module;
    int32_t effect;  // 0: every effect of the module
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
  };
  // The texts pin the layout as well as the words: a leading line feed ties a match to the start
  // of a line. In the add case, "Strength " with a blank before the closing quote must not appear,
  // so names are shown without trailing blanks.
  const Case cases[] = {
      {"lighten", 0,
       {"Adjust Brightness (lighten.vfx)\n  This video effect will adjust the brightness of the video.\n",
        "  Settings dialog: \"Adjust Brightness\"\n", "\nInput:\n  -i: the picture",
        "  1  \"Brightness\"  -100 to 100 (% of full scale, whole numbers); starts at 0\n      Added to red",
        "TIME running from 0 at the start of the span to 1000 at its end",
        "    vfx render lighten -i clip.mp4 -o out.mp4 --set Brightness=0:-50,1000:50\n",
        "\nExample:\n  vfx render lighten -i picture.png -o out.png --set Brightness=30\n"},
       {"Inputs"}},
      {"displace", 2,
       {"Displace Wrap Edges (displace.vfx, effect 2)\n", "\nInputs, in this order:\n  first -i: the displacement map",
        "\n  second -i: the picture that is displaced",
        "(% of the frame width, whole numbers); starts at 3\n      Largest sideways shift",
        "\n  vfx render displace:2 -i map.png -i picture.png -o out.png --set \"Max X displacement=10\""},
       {"Displace Repeat Edges", "holds 2 effects"}},
      {"displace", 0,
       {"displace.vfx holds 2 effects with one parameter table; name one as displace:1 or displace:2.\n",
        "Displace Repeat Edges (displace.vfx, effect 1)\n", "Displace Wrap Edges (displace.vfx, effect 2)\n",
        "vfx render displace:1 -i map.png -i picture.png"},
       {}},
      {"emboss", 1,
       {"  first -i: the relief: the brightest of its red, green and blue", "\n  second -i: the texture",
        "  1  \"Light Source X Position\"  -150 to 150 (% of the frame width from the centre); starts at 40\n",
        "vfx render emboss:1 -i relief.mp4 -i texture.mp4 -o out.mp4 --set \"Light Source X Position=0:-100,1000:100\""},
       {"whole numbers"}},
      {"add", 0,
       {"  first -i: the picture the colours are added to", "\n  second -i: the colours to add",
        "  1  \"Strength\"  -100 to 100 (%, whole numbers); starts at 100\n"},
       {"\"Strength \""}},
      {"softmask", 0, {"  5  \"Blend\"  0 to 100 (% of the rectangle's diagonal); runs from 0 to 50 over the span\n"}, {}},
      {"tonecontrast", 0, {"  7  \"Automatic Midpoint\"  0 or 1 (0 off, 1 on); starts at 1\n"}, {}},
      {"grayscale", 0,
       {"Black and White (grayscale.vfx)\n", "\nParameters: none.\n", "This effect has no parameters",
        "\nExample:\n  vfx render grayscale -i picture.png -o out.png\n"},
       {"--set", "Settings dialog"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + ":" + std::to_string(c.effect));
    // The parts are joined without a separator, so PluginDir() has to end in one.
    const ModuleTexts module = BuiltModule(vfxtest::PluginDir() + c.module + ".vfx");
    // The third argument is the name the printed commands use: "displace" with effect 2 gives "vfx
    // render displace:2".
    const std::string help = EffectHelp(module, c.effect, c.module);
    for (const std::string& text : c.shown) EXPECT_NE(help.find(text), std::string::npos) << text << "\nin\n" << help;
    for (const std::string& text : c.notShown) EXPECT_EQ(help.find(text), std::string::npos) << text << "\nin\n" << help;
    // Prose is wrapped; the commands stay whole to be copied.
    for (const std::string& line : Lines(help))
      if (line.find("vfx render ") == std::string::npos) {
        // size() counts bytes, so a character outside ASCII uses up more than one of the 100.
        EXPECT_LE(line.size(), 100u) << line;
      }
  }
}

TEST(EffectHelp, AnUndocumentedModuleGetsItsTableAndExamplesMadeFromIt) {
  ModuleTexts module;
  module.fileName = "mystery.vfx";
  module.effects = {{1, "Mystery", "Does something.", 2, 2, 0, nullptr}};
  module.hasDialog = true;
  module.dialogTitle = "Mystery";
  // Level starts and ends at 3, so the help says "starts at 3"; Amount goes from 25 to 75, so it
  // "runs". PF_FLOAT takes away "whole numbers". The example commands use the first parameter: its
  // range, -10 to 10, gives the keyframes and its start value, 3, the still setting.
  module.params = {{"Level ", -10, 10, 3, 3, 0}, {"Amount", 0, 100, 25, 75, PF_FLOAT}};
  // A path with a blank and a shell character is one quoted word in the commands.
  const std::string help = EffectHelp(module, 0, "/tmp/my $mods/mystery.vfx");
#if defined(_WIN32)
  const std::string path = "\"/tmp/my $mods/mystery.vfx\"";  // cmd.exe expands no $
#else
  // A POSIX shell would expand $mods inside double quotes, so single quotes are expected here.
  const std::string path = "'/tmp/my $mods/mystery.vfx'";
#endif
  for (const std::string& text :
       {std::string("  first -i: the first picture\n  second -i: the second picture\n"),
        std::string("  1  \"Level\"  -10 to 10 (whole numbers); starts at 3\n"),
        std::string("  2  \"Amount\"  0 to 100; runs from 25 to 75 over the span\n"),
        "vfx render " + path + " -i first.mp4 -i second.mp4 -o out.mp4 --set Level=0:-10,1000:10\n",
        "vfx render " + path + " -i first.png -i second.png -o out.png --set Level=3\n"})
    EXPECT_NE(help.find(text), std::string::npos) << text << "\nin\n" << help;
  // The suggested setting must also parse. The parameter is stored as "Level " with a trailing
  // blank, so the parser has to match it to the shown name "Level".
  EXPECT_NO_THROW(ParseSettings({"Level=0:-10,1000:10"}, module.params));
}
