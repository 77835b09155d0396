// vfx: the command-line host of the effect plug-ins.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "host/cli/cli_error.h"
#include "host/cli/commands.h"
#include "host/cli/demo.h"
#include "host/cli/describe.h"
#include "host/cli/effect_help.h"
#include "host/cli/picture_codecs.h"
#include "host/cli/raw_frames.h"
#include "host/cli/host_session.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/names.h"
#include "host/cli/progress.h"
#include "host/cli/sinks.h"

#ifndef VFX_VERSION
// A build may define the version itself; this is the text shown when it does not.
#define VFX_VERSION "unknown"
#endif

using namespace vfxcli;

namespace {

// Run only when --version is given, since the option gets the function and not its result: looking
// for ffmpeg costs nothing otherwise.
std::string VersionText() {
  const std::string ffmpeg = FfmpegVersion();
  return std::string("vfx ") + VFX_VERSION + "\nplug-in folder: " + DefaultPluginDir() +
         "\nffmpeg: " + (ffmpeg.empty() ? "no ffmpeg on PATH (PNG images and raw pipes only)" : ffmpeg);
}

// Given a filter, get_subcommands goes through the declared commands; without one it returns those
// found by parsing. The filter that accepts everything is therefore what makes this usable before
// app.parse().
std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(command->get_name());
  return names;
}

// Shared by the check before parsing and by vfx help, so that both word a mistyped command alike.
std::string UnknownCommand(const CLI::App& app, const std::string& name) {
  const std::vector<std::string> names = CommandNames(app);
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  return "unknown command \"" + name + "\"" + DidYouMean(name, names) + "commands: " + list;
}

}  // namespace

int main(int argc, char** argv) {
  CatchInterrupts();
  CLI::App app{"vfx: list, describe and render the video-effect plug-ins on pictures, clips and raw frame pipes"};
  // Exactly one command must be given, which is what lets the chain of tests at the end stop at
  // the first match.
  app.require_subcommand(1);
  // "/path/file.png" is a file name, never a Windows-style option (the
  // sub-commands inherit this).
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", VersionText, "the version, the plug-in folder in use and the ffmpeg found");
  const char* moduleHelp = "an effect: a module of the plug-in folder (lighten, Lighten.vfx), an effect's display name "
                           "(\"fast blur\"), or a module's path; optionally :INDEX";
  const char* pluginsHelp = "the plug-in folder (default: ../plugins beside vfx)";

  // The options are bound to these variables by reference and filled during app.parse(), so each
  // has to live in main until its command has run.
  std::string listDir;
  CLI::App* list = app.add_subcommand("list", "every module in DIR with its effects, sources and parameters");
  list->add_option("DIR", listDir, pluginsHelp);

  DescribeOptions describe;
  CLI::App* describeCmd = app.add_subcommand("describe", "a module's effects and parameter table");
  describeCmd->add_option("MODULE", describe.module, moduleHelp)->required();
  describeCmd->add_flag("--json", describe.json, "print JSON");
  describeCmd->add_option("--icon", describe.iconFile,
                          "write the effect's icon as a picture: PNG, JPEG, BMP, TIFF or TGA by the extension");
  describeCmd->add_option("--plugins", describe.pluginDir, pluginsHelp);

  std::string aboutModule, aboutPlugins;
  CLI::App* about = app.add_subcommand("about", "the module's about box");
  about->add_option("MODULE", aboutModule, moduleHelp)->required();
  about->add_option("--plugins", aboutPlugins, pluginsHelp);

  // The checks attached below look at one option's value at a time. How options fit together is
  // not examined here; apart from the two sizes, RenderWithModule gets them as the parser stored
  // them.
  RenderOptions render;
  CLI::App* renderCmd = app.add_subcommand("render", "apply an effect to PNG images, videos or raw bgra frames");
  renderCmd->add_option("MODULE", render.module, moduleHelp)->required();
  // A vector option would otherwise take the following words as further inputs. This way each -i
  // takes one value: "-i a.png lighten" leaves lighten for MODULE, and a second input needs a
  // second -i.
  renderCmd->add_option("-i,--input", render.inputs, "input: PNG, video, or - for raw bgra frames on standard input "
                                                     "(twice for two-source effects)")
      ->required()
      ->allow_extra_args(false);
  renderCmd->add_option("-o,--output", render.output,
                        "output, its format by the extension: a picture (PNG, JPEG, BMP, TIFF, TGA), a picture sequence "
                        "(out_%04d.png), a video ffmpeg writes, or - for raw bgra frames on standard output")
      ->required();
  // One value per --set as well, or a MODULE typed after it would be swallowed.
  renderCmd->add_option("--set", render.settings,
                        "NAME=VALUE or NAME=TIME:VALUE,... with times 0 to 1000 over the span (repeatable); NAME in any "
                        "case, or the parameter's number in describe")
      ->allow_extra_args(false);
  renderCmd->add_option("--frame", render.frame,
                        "I/N: render a picture as frame I of an N-frame span; I: only frame I (from 0) of a video");
  // A bare --fields leaves the value empty: on.
  const CLI::Validator fieldModes(
      [](const std::string& v) { return v.empty() || v == "on" || v == "off" || v == "auto" ? "" : "expected on, off or auto"; },
      "on|off|auto");
  renderCmd->add_option("--fields", render.fields,
                        "render as two interlaced fields: --fields (on), --fields off, or --fields auto (the default: "
                        "on for interlaced video)")
      ->expected(0, 1)
      ->check(fieldModes);
  renderCmd->add_option("--field-order", render.fieldOrder,
                        "which field comes first in time, with --fields: top (field 1, the even rows) or bottom "
                        "(sets RF_FIELD_ORDER); default: the video's own order, else top")
      ->check(CLI::IsMember({"top", "bottom"}));
  // Kept as text and parsed once the command is known, inside the try block, so that a bad size is
  // reported like other errors.
  std::string size;
  renderCmd->add_option("--size", size, "WxH of raw frames on standard input");
  renderCmd->add_option("--frames", render.pipe.frames,
                        "frames to render from --start of a video; for raw frames on standard input, the span")
      ->check(CLI::PositiveNumber);
  renderCmd->add_option("--rate", render.pipe.rate, "frame rate of raw frames on standard input or of a picture sequence (default 25)");
  // 0 is allowed here as the clip's first frame, while the counts --frames and --jobs must be
  // positive.
  renderCmd->add_option("--start", render.start, "first frame of a video to render, counted from 0 (frame times "
                                                 "stay those of the whole clip)")
      ->check(CLI::NonNegativeNumber);
  renderCmd->add_option("--start-time", render.startTime, "render a video from this many seconds on")
      ->check(CLI::NonNegativeNumber);
  renderCmd->add_option("--duration", render.duration, "render this many seconds of a video")
      ->check(CLI::PositiveNumber);
  renderCmd->add_option("--part", render.part, "K/N: render the K-th of N equal pieces (for a job array; "
                                               "join them with vfx join)");
  renderCmd->add_option("-j,--jobs", render.jobs, "worker processes for a video (default: the CPUs this process may use)")
      ->check(CLI::PositiveNumber);
  // The empty group hides an option from the help without disabling it; this one and the next are
  // for the processes that -j starts.
  renderCmd
      ->add_option("--worker", render.worker, "I/N: render every N-th frame from I, fed on standard input (used by -j)")
      ->group("");
  renderCmd
      ->add_option("--input-facts", render.inputFacts,
                   "WxH:FRAMES:RATE:PIXEL_FORMAT of each input, already read (used by -j)")
      ->allow_extra_args(false)
      ->group("");
  renderCmd->add_flag("--no-audio", render.noAudio, "leave the input's audio and subtitles out of a video output");
  renderCmd->add_option("--background", render.background,
                        "flatten alpha onto this colour (#RRGGBB or black, white, grey, red, green, blue)");
  renderCmd->add_option("--codec", render.codec,
                        "ffmpeg video encoder for a video output (default: by container, one that keeps alpha "
                        "when the frames have it)");
  renderCmd->add_flag("-q,--quiet", render.quiet, "no progress bar");
  renderCmd->add_option("--plugins", render.pluginDir, pluginsHelp);
  std::string maxSize;
  renderCmd->add_option("--max-size", maxSize, "WxH: refuse input pictures wider or taller (default 16384x16384)");

  JoinOptions join;
  CLI::App* joinCmd = app.add_subcommand("join", "join pieces rendered with --part into one video, without re-encoding");
  joinCmd->add_option("PIECE", join.pieces, "the pieces, in order")->required();
  joinCmd->add_option("-o,--output", join.output, "the joined video")->required();

  DemoOptions demo;
  CLI::App* demoCmd = app.add_subcommand("demo", "render every effect on built-in pictures into PNGs and index.html");
  demoCmd->add_option("--out", demo.outDir, "output folder (default: out/demo)");
  demoCmd->add_option("--plugins", demo.pluginDir, pluginsHelp);
  demoCmd->add_flag("-q,--quiet", demo.quiet, "no summary line");

  std::string helpTopic, helpPlugins;
  CLI::App* helpCmd = app.add_subcommand(
      "help", "this help, a command's (vfx help render), or an effect's inputs, parameters and examples (vfx help lighten)");
  helpCmd->add_option("TOPIC", helpTopic, "the command or the effect to explain");
  helpCmd->add_option("--plugins", helpPlugins, pluginsHelp);

  // A mistyped command would otherwise read as a stray argument.
  if (argc > 1 && argv[1][0] != '-') {
    // Only the first word is examined, and only when it is no option; anything else is left to the
    // parser. The names come from the app itself, so a new command needs no second list.
    const std::vector<std::string> names = CommandNames(app);
    if (std::find(names.begin(), names.end(), argv[1]) == names.end()) {
      std::fprintf(stderr, "vfx: %s\n", UnknownCommand(app, argv[1]).c_str());
      return kExitBadInput;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive as a ParseError, with exit code 0; app.exit() prints
    // their text.
    if (e.get_exit_code() == 0) return app.exit(e);
    // One line, as every other error.
    std::fprintf(stderr, "vfx: %s; see vfx help\n", e.what());
    return kExitBadInput;
  }

  // A command tests true when it was given on the command line. Each path in this block returns,
  // so the dispatch below does not handle help.
  if (*helpCmd) {
    // app.help() would show the help of the command given: "help" itself.
    const auto formatter = app.get_formatter();
    if (helpTopic.empty()) {
      std::printf("%s", formatter->make_help(&app, "vfx", CLI::AppFormatMode::Normal).c_str());
      return 0;
    }
    const std::vector<std::string> names = CommandNames(app);
    // A command's name wins over an effect's: only a topic that is no command is looked up in the
    // plug-in folder.
    if (std::find(names.begin(), names.end(), helpTopic) == names.end()) {
      try {
        return ShowEffectHelp(helpTopic, helpPlugins.empty() ? DefaultPluginDir() : helpPlugins);
      } catch (const CliError& e) {
        // A near miss of a command is more likely meant than an effect's.
        if (ClosestName(helpTopic, names)) {
          std::fprintf(stderr, "vfx: %s\n", UnknownCommand(app, helpTopic).c_str());
        } else if (std::string_view(e.what()).rfind("no effect called", 0) != 0) {
          // Another kind of failure, such as a module that does not load, where listing the
          // commands would not help. The kinds are told apart by the opening words of the message,
          // which FindInPluginDir writes, so changing that text changes which branch runs.
          std::fprintf(stderr, "vfx: %s\n", e.what());
        } else {
          // Neither a command nor an effect fits the topic, so the message offers both: the
          // effects are already in the error's text and the commands are added.
          std::string list;
          for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
          std::fprintf(stderr, "vfx: %s; commands: %s\n", e.what(), list.c_str());
        }
        return kExitBadInput;
      }
    }
    // get_subcommand throws for an unknown name; the lookup above has ruled that out.
    std::printf("%s", formatter->make_help(app.get_subcommand(helpTopic), "vfx " + helpTopic, CLI::AppFormatMode::Normal).c_str());
    return 0;
  }

  try {
    // Each command's result becomes the exit code of the process; exceptions are turned into one
    // below.
    if (*list) return ListModules(listDir);
    if (*describeCmd) return DescribeModule(describe);
    if (*about) return ShowAbout(aboutModule, aboutPlugins);
    if (*renderCmd) {
      if (!size.empty()) ParseSize(size, &render.pipe.width, &render.pipe.height);
      // The limits have to be set before the render reads a picture. The text is handed on too, as
      // render.maxSize.
      if (!maxSize.empty()) SetPictureLimits(ParseMaxSize(maxSize));
      render.maxSize = maxSize;
      return RenderWithModule(render);
    }
    if (*joinCmd) return JoinRenders(join);
    if (*demoCmd) return RunDemo(demo);
  } catch (const OutputClosed&) {
    return 0;  // the reader of our frames has all it wanted
  } catch (const Interrupted& e) {
    std::fprintf(stderr, "vfx: %s\n", e.what());
    // Adds the signal's number to a base, so that a calling script can tell an interrupt from bad
    // input.
    return kExitSignalBase + InterruptSignal();
  } catch (const std::exception& e) {
    // Handlers are tried in order, so this broad one has to stay after the two special cases:
    // placed first, it would take every exception derived from std::exception.
    std::fprintf(stderr, "vfx: %s\n", e.what());
    return kExitBadInput;
  }
  // Reached only if no branch above matched, which the demand for exactly one command prevents.
  return kExitBadInput;
}
