/*
 * Renders the effects of each module in a directory on generated pictures and writes PNGs, a
 * contact sheet and an index page into one output directory. The drawn sources are saved first,
 * because the recorded commands refer to them by file name. Each effect then becomes one entry
 * holding its sources, its start values, any showcases and an optional animation strip, while a
 * module that cannot be opened becomes an entry with the error text. The entries stay in memory
 * with their pictures until the end, when the sheet and the page are built from them.
 */
#include "host/cli/demo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/cli/active_progress.h"
#include "host/cli/cli_error.h"
#include "host/cli/demo_page.h"
#include "host/cli/files.h"
#include "host/cli/picture_codecs.h"
#include "host/cli/host_session.h"
#include "host/cli/plain_text.h"
#include "host/cli/settings.h"
#include "host/cli/shell_words.h"
#include "tools/pictures.h"

namespace vfxcli {

namespace {

// The section id of an effect: its module's name and number, in letters,
// digits and hyphens only.
std::string DemoAnchor(const std::string& stem, int32_t effectIndex) {
  // Letters are lowered by ASCII ranges, so the locale plays no part, and each other byte becomes
  // one hyphen: stem "My_Blur2" with effect 3 gives "effect-my-blur2-3".
  std::string anchor;
  for (const char c : stem) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    anchor += ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) ? lower : '-';
  }
  return "effect-" + anchor + "-" + std::to_string(effectIndex);
}

}  // namespace

int RunDemo(const DemoOptions& o) {
  namespace fs = std::filesystem;
  const std::string pluginDir = PluginDirOr(o.pluginDir);
  const std::vector<std::string> files = ModuleFiles(pluginDir);
  // Checked before the output directory is created, so a wrong module directory leaves no empty
  // output behind.
  if (files.empty()) throw CliError("no modules (*.vfx) in " + pluginDir);
  // The error_code form keeps a failure from surfacing as a filesystem exception; it becomes a
  // CliError like other bad input. A directory that already exists is no error.
  std::error_code ec;
  fs::create_directories(o.outDir, ec);
  if (ec) throw CliError("cannot create " + o.outDir + ": " + ec.message());
  // Images carry bare file names and the directory is joined on only for writing, so the recorded
  // commands name files relative to the output directory.
  auto outPath = [&](const std::string& file) { return (fs::path(o.outDir) / file).string(); };

  constexpr int32_t kWidth = 320, kHeight = 240;
  auto make = [&](void (*draw)(Pixel*, int32_t, int32_t), const char* file, const char* label, const char* caption) {
    return DemoImage{file, label, caption, Picture{kWidth, kHeight, MakePicture(draw, kWidth, kHeight)}, ""};
  };
  const DemoImage meadow = make(FruitInMeadow, "source-meadow.png", "before", "Before: an apple in a meadow");
  const DemoImage apple = make(FruitOnTransparency, "source-apple.png", "before", "Before: an apple on transparency");
  const DemoImage screen =
      make(FruitOnGreenScreen, "source-green-screen.png", "before", "Before: an apple in front of a green screen");
  const DemoImage bricks = make(BrickWall, "source-bricks.png", "second source", "Second source: a brick wall");
  for (const DemoImage* s : {&meadow, &apple, &screen, &bricks}) SavePng(outPath(s->file), s->picture);

  // Quiet whatever o.quiet says; that option governs only the closing line.
  ActiveProgress progress(true);
  std::vector<DemoEntry> entries;
  size_t rendered = 0;
  for (const std::string& file : files) {
    const std::string moduleName = fs::path(file).filename().string();
    const std::string stem = fs::path(file).stem().string();
    std::unique_ptr<LoadedModule> module;
    // Only CliError is caught, so one module that will not open does not end the run, while
    // Interrupted, which is not a CliError, still does. The anchor takes index 0, the number that
    // means "no effect chosen" when a module is picked.
    try {
      module = LoadedModule::Open(file);
    } catch (const CliError& e) {
      DemoEntry failed;
      failed.anchor = DemoAnchor(stem, 0);
      failed.title = moduleName;
      failed.error = e.what();
      entries.push_back(std::move(failed));
      continue;
    }
    for (const SubEffectInfo& effect : module->effects) {
      CheckInterrupt();
      DemoEntry entry;
      entry.module = stem;
      entry.anchor = DemoAnchor(stem, effect.index);
      entry.title = moduleName + ": " + effect.name;
      entry.description = effect.description;
      entry.params = module->params;
      // Chosen from the module's parameter table, so all effects of one module start from the same
      // first source.
      const DemoSource choice = ChooseSource(module->params);
      const DemoImage& first = choice == DemoSource::GreenScreen ? screen
                               : choice == DemoSource::Transparent ? apple
                                                                   : meadow;
      const bool twoSources = effect.sourceCount >= 2;
      entry.sources.push_back(first);
      if (twoSources) entry.sources.push_back(bricks);
      std::vector<std::string> inputs = {first.file};
      if (twoSources) inputs.push_back(bricks.file);
      // The number is added only where it is needed: "blur" for a module with one effect, "blur:2"
      // for the second of several.
      const std::string effectName = module->effects.size() > 1 ? stem + ":" + std::to_string(effect.index) : stem;

      // Renders exactly as `vfx render` does with these arguments: the
      // settings go through the same parser, a picture without --frame is
      // frame 0 of a 1-frame span, and the target starts as the first source.
      const std::string prefix = stem + "-" + std::to_string(effect.index);
      auto render = [&](const std::string& name, const std::string& label, const std::string& caption,
                        const std::vector<std::string>& settings, int32_t frameIndex, int32_t frameCount) {
        const ParamBlock block = module->MakeParamBlock(effect.index, ParseSettings(settings, module->params));
        // Fresh copies for each call, so nothing a module writes into its buffers reaches the
        // sources shared by later renders.
        Picture a = first.picture, b = bricks.picture, target = first.picture;
        FrameRequest request{a.pixels.data(), twoSources ? b.pixels.data() : nullptr, target.pixels.data(),
                             kWidth, kHeight, frameIndex, frameCount, 0};
        // The returned pointer is not owned here and the local pictures end with this call, so the
        // pixels are copied into the image at once.
        const Pixel* result = module->Render(effect.index, block, request);
        DemoImage image{prefix + "-" + name + ".png", label, caption,
                        Picture{kWidth, kHeight, std::vector<Pixel>(result, result + PixelCount(kHeight, kWidth))}, ""};
        CheckInterrupt();
        const std::string frame =
            frameCount > 1 ? std::to_string(frameIndex) + "/" + std::to_string(frameCount) : std::string();
        image.command = RenderCommand(effectName, inputs, image.file, settings, frame.empty() ? "" : " --frame " + ShellWord(frame));
        SavePng(outPath(image.file), image.picture);
        return image;
      };
      entry.results.push_back(render("start", "start values", "After: the start values", {}, 0, 1));
      const std::vector<Showcase> showcases = ShowcasesFor(stem, effect.index);
      // Numbers follow the position in the list, so a skipped showcase leaves a gap: showcase-2
      // can exist without showcase-1.
      for (size_t i = 0; i < showcases.size(); ++i) {
        // A trial parse whose result is dropped. render() parses the same settings outside any
        // try, where a CliError would end the whole demo.
        try {
          ParseSettings(showcases[i].settings, module->params);
        } catch (const CliError&) {
          continue;  // a module of that name with another table
        }
        std::string label;
        for (const std::string& setting : showcases[i].settings) label += (label.empty() ? "" : ", ") + setting;
        entry.results.push_back(render("showcase-" + std::to_string(i + 1), label,
                                       "After: " + showcases[i].caption + " (" + label + ")", showcases[i].settings, 0, 1));
      }

      const StripPlan strip = PlanStrip(stem, module->params);
      if (strip.param >= 0) {
        const ParamInfo& p = module->params[static_cast<size_t>(strip.param)];
        const std::string name(WithoutTrailingBlanks(p.name));
        auto nameOf = [&](size_t row) { return std::string(WithoutTrailingBlanks(module->params[row].name)); };
        // The pictures sample the span at its start, its end and between
        // (--frame 0/N to N/N); rows whose table ends elsewhere than it starts
        // move over the span as well, unless set.
        entry.animation = name + " from " + AnimatedValueText(p, strip.from, strip.to, 0) + " to " +
                          AnimatedValueText(p, strip.from, strip.to, 1000) + ", at " +
                          std::to_string(kStripSpan + 1) + " even steps from the span's start to its end";
        for (size_t i = 0; i < strip.held.size(); ++i) {
          const auto& [row, value] = strip.held[i];
          entry.animation += (i == 0 ? "; held: " : ", ") + nameOf(row) + " " +
                             AnimatedValueText(module->params[row], value, value, 0);
        }
        // Names the other rows that move during the strip. Left out are the animated row itself,
        // rows that end where they start, and held rows, which are listed above.
        for (size_t other = 0; other < module->params.size(); ++other) {
          const ParamInfo& q = module->params[other];
          const bool held =
              std::any_of(strip.held.begin(), strip.held.end(), [&](const auto& h) { return h.first == other; });
          if (static_cast<int>(other) == strip.param || q.startValue == q.endValue || held) continue;
          entry.animation += "; " + nameOf(other) + " moves from " + std::to_string(q.startValue) + " to " +
                             std::to_string(q.endValue) + " with it, as its table ends";
        }
        // The bound is inclusive, giving kStripSpan + 1 pictures, the last with its frame index
        // equal to the frame count. The label's position is in thousandths, cut to a whole number:
        // a span of 3 would give 0, 333, 666 and 1000.
        for (int32_t f = 0; f <= kStripSpan; ++f) {
          const std::string value = AnimatedValueText(p, strip.from, strip.to, f * 1000 / kStripSpan);
          entry.frames.push_back(render("anim-" + std::to_string(f), name + " " + value,
                                        "frame " + std::to_string(f) + "/" + std::to_string(kStripSpan) + ": " +
                                            name + " " + value,
                                        strip.settings, f, kStripSpan));
        }
      }
      entries.push_back(std::move(entry));
      // Counts effects, so a module that could not be opened adds nothing here although it has an
      // entry.
      ++rendered;
    }
  }

  const std::string sheetFile = "contact-sheet.png";
  SavePng(outPath(sheetFile), ContactSheet(entries));
  const std::string indexPath = outPath("index.html");
  {
    PendingOutput page(indexPath);
    std::ofstream out(page.path(), std::ios::binary);
    out << IndexHtml(entries, sheetFile);
    // Closed before the test so that a failed final flush is seen too, and before Commit so that
    // the page is complete by then.
    out.close();
    if (!out) throw CliError("cannot write " + indexPath);
    page.Commit();
  }
  if (!o.quiet)
    std::printf("%s from %s rendered into %s\n", Plural(rendered, "effect", "effects").c_str(),
                Plural(files.size(), "module", "modules").c_str(), indexPath.c_str());
  // Modules that could not be opened do not change the status; they show up only as entries.
  return 0;
}

}  // namespace vfxcli
