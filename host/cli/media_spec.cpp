/*
 * Describes the inputs and the output of a render in two stages. The Describe functions settle the
 * kind from the name alone; ReadInputFacts then branches on that kind to fill in size, length and
 * rate, so it has to come second. It works through the inputs in order and marks each one once its
 * facts are complete. The first input that fails throws and leaves the later ones unread.
 */
#include "host/cli/media_spec.h"

#include <algorithm>
#include <fstream>

#include "host/cli/cli_error.h"
#include "host/cli/files.h"
#include "host/cli/progress.h"

namespace vfxcli {

namespace {

#if defined(_WIN32)
constexpr const char* kProbingWord = "probing input...";  // the console's code page may not be UTF-8
#else
constexpr const char* kProbingWord = "probing input\u2026";
#endif

}  // namespace

InputSpec DescribeInput(const std::string& name) {
  InputSpec spec;
  spec.name = name;
  // The order matters: "-" has no extension and would otherwise fall through to a clip. Whatever
  // is neither pipe, still nor pattern ends up as a clip, whatever its extension.
  if (name == kPipeName)
    spec.kind = InputKind::kPipe;
  else if (IsImagePath(name))
    spec.kind = InputKind::kStill;
  else
    spec.kind = IsSequencePattern(name) ? InputKind::kSequence : InputKind::kClip;
  return spec;
}

std::vector<InputSpec> DescribeInputs(const std::vector<std::string>& names) {
  std::vector<InputSpec> specs;
  for (const std::string& name : names) specs.push_back(DescribeInput(name));
  return specs;
}

OutputSpec DescribeOutput(const std::string& name) {
  OutputSpec spec;
  spec.name = name;
  // A pipe returns early with the default kind and no extension.
  if (name == kPipeName) return spec;
  spec.extension = LowerExtension(name);
  spec.format = PictureFormatOf(name);
  // kNone covers both a numbered pattern and an extension vfx does not write itself, so the
  // pattern test below separates the two: out_%d.png is a sequence, out.mp4 and out.webp are
  // videos.
  if (spec.format != PictureFormat::kNone)
    spec.kind = OutputKind::kPicture;
  else
    spec.kind = IsSequencePattern(name) ? OutputKind::kSequence : OutputKind::kVideo;
  return spec;
}

std::string WhatInputIs(const InputSpec& input) {
  switch (input.kind) {
    case InputKind::kPipe: return "standard input carries raw frames";
    case InputKind::kStill: return input.name + " is one picture";
    case InputKind::kSequence: return input.name + " is a picture sequence";
    case InputKind::kClip: return input.name + " is a video";
  }
  // Reached only by a value outside the four kinds. Without a default case, a compiler can warn
  // when a new kind is not handled above.
  return input.name;
}

void CheckOutputIsNoInput(const std::vector<InputSpec>& inputs, const OutputSpec& output) {
  // Pipes are left out because "-" names a stream, not a file to compare.
  for (const InputSpec& input : inputs)
    if (!input.pipe() && !output.pipe() && SameFile(input.name, output.name))
      throw CliError("the output " + output.name + " is also an input; choose another output name");
}

void ReadInputFacts(std::vector<InputSpec>* inputs, const PipeFormat& pipe, int32_t knownFrames, ProgressBar* bar) {
  for (InputSpec& input : *inputs) {
    switch (input.kind) {
      case InputKind::kPipe:
        // The width alone tells whether a size was given; 0 means it was not.
        if (pipe.width <= 0) throw CliError("raw frames on standard input need --size WxH");
        if (IsTerminal(stdin)) throw CliError("raw frames are not read from a terminal; redirect standard input");
        input.width = pipe.width;
        input.height = pipe.height;
        // 0 is passed on as it is and means that the length is unknown.
        input.frameCount = pipe.frames;
        input.frameRate = pipe.rate.empty() ? "25" : pipe.rate;
        break;
      case InputKind::kStill:
        // Reads the size only; the pixels are decoded later. ProbeStill applies the picture limits
        // itself, which is why no check follows here as it does for clips.
        input.stillPicture = ProbeStill(input.name);
        input.width = input.stillPicture.width;
        input.height = input.stillPicture.height;
        input.frameCount = 1;
        break;
      case InputKind::kSequence:
      case InputKind::kClip:
        // Probing a clip decodes all of it, which takes a while for a long one.
        if (bar != nullptr) bar->Busy(kProbingWord);
        // The input keeps the address of the probe result without owning it, so that result must
        // outlive the input. The flag tells the probe whether the name is a numbered pattern.
        input.video = &ProbeVideo(input.name, input.kind == InputKind::kSequence, pipe.rate, knownFrames);
        // Checked before anything is copied, so an oversized clip or sequence throws while
        // factsRead is still unset.
        CheckPictureLimits(input.name, input.video->width, input.video->height);
        input.width = input.video->width;
        input.height = input.video->height;
        input.frameCount = input.video->frameCount;
        input.frameRate = input.video->frameRate;
        break;
    }
    input.factsRead = true;
  }
}

}  // namespace vfxcli
