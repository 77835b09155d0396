// vfx: the command-line host of the effect plug-ins.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli_error.h"
#include "commands.h"
#include "frame_io.h"
#include "progress.h"

using namespace vfxcli;

int main(int argc, char** argv) {
  CatchInterrupts();
  CLI::App app{"vfx: list, describe and render the video-effect plug-ins on pictures, clips and raw frame pipes"};
  app.require_subcommand(1);
  // "/path/file.png" is a file name, never a Windows-style option (the
  // sub-commands inherit this).
  app.allow_windows_style_options(false);
  const char* moduleHelp = "a module name (NAME for NAME.vfx in the plug-in folder) or path, optionally :INDEX";
  const char* pluginsHelp = "the plug-in folder (default: ../plugins beside vfx)";

  std::string listDir;
  CLI::App* list = app.add_subcommand("list", "every module in DIR with its effects, sources and parameters");
  list->add_option("DIR", listDir, pluginsHelp);

  DescribeOptions describe;
  CLI::App* describeCmd = app.add_subcommand("describe", "a module's effects and parameter table");
  describeCmd->add_option("MODULE", describe.module, moduleHelp)->required();
  describeCmd->add_flag("--json", describe.json, "print JSON");
  describeCmd->add_option("--icon", describe.iconFile, "write the effect's icon as a PNG file");
  describeCmd->add_option("--plugins", describe.pluginDir, pluginsHelp);

  std::string aboutModule, aboutPlugins;
  CLI::App* about = app.add_subcommand("about", "the module's about box");
  about->add_option("MODULE", aboutModule, moduleHelp)->required();
  about->add_option("--plugins", aboutPlugins, pluginsHelp);

  RenderOptions render;
  CLI::App* renderCmd = app.add_subcommand("render", "apply an effect to PNG images, videos or raw bgra frames");
  renderCmd->add_option("MODULE", render.module, moduleHelp)->required();
  renderCmd->add_option("-i,--input", render.inputs, "input: PNG, video, or - for raw bgra frames on standard input "
                                                     "(twice for two-source effects)")
      ->required()
      ->allow_extra_args(false);
  renderCmd->add_option("-o,--output", render.output, "output: PNG, video, or - for raw bgra frames on standard output")
      ->required();
  renderCmd->add_option("--set", render.settings,
                        "NAME=VALUE or NAME=TIME:VALUE,... with times 0 to 1000 over the span (repeatable)")
      ->allow_extra_args(false);
  renderCmd->add_option("--frame", render.frame, "I/N: render a picture as frame I of an N-frame span");
  renderCmd->add_flag("--fields", render.fields, "render as two interlaced fields");
  renderCmd->add_flag("--field-order", render.fieldOrder, "exchange the two field sample times");
  std::string size;
  renderCmd->add_option("--size", size, "WxH of raw frames on standard input");
  renderCmd->add_option("--frames", render.pipe.frames, "number of raw frames on standard input (the span)")
      ->check(CLI::PositiveNumber);
  renderCmd->add_option("--codec", render.codec, "ffmpeg video encoder for a video output (default: ffmpeg's choice)");
  renderCmd->add_flag("-q,--quiet", render.quiet, "no progress bar");
  renderCmd->add_option("--plugins", render.pluginDir, pluginsHelp);
  std::string maxSize;
  renderCmd->add_option("--max-size", maxSize, "WxH: refuse input pictures wider or taller (default 16384x16384)");

  DemoOptions demo;
  CLI::App* demoCmd = app.add_subcommand("demo", "render every effect on built-in pictures into PNGs and index.html");
  demoCmd->add_option("--out", demo.outDir, "output folder (default: out/demo)");
  demoCmd->add_option("--plugins", demo.pluginDir, pluginsHelp);
  demoCmd->add_flag("-q,--quiet", demo.quiet, "no summary line");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kExitBadInput;
  }

  try {
    if (*list) return ListModules(listDir);
    if (*describeCmd) return DescribeModule(describe);
    if (*about) return ShowAbout(aboutModule, aboutPlugins);
    if (*renderCmd) {
      if (!size.empty()) ParseSize(size, &render.pipe.width, &render.pipe.height);
      if (!maxSize.empty()) SetPictureLimits(ParseMaxSize(maxSize));
      return RenderWithModule(render);
    }
    if (*demoCmd) return RunDemo(demo);
  } catch (const OutputClosed&) {
    return 0;  // the reader of our frames has all it wanted
  } catch (const Interrupted& e) {
    std::fprintf(stderr, "vfx: %s\n", e.what());
    return kExitInterrupted;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vfx: %s\n", e.what());
    return kExitBadInput;
  }
  return kExitBadInput;
}
