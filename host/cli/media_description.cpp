/*
 * Turns the input and output names of a run into descriptions the rest of the program can plan
 * with. A name alone decides the kind; ReadInputFacts then adds size, frame count and rate, either
 * by probing or from a word handed over by the run that started this one. FactsWord writes that
 * word and TakeFacts reads it, so the two must change together. LossNotices works from the video
 * facts and finds nothing to report for a clip until ReadInputFacts has run.
 */
#include "host/cli/media_description.h"

#include <algorithm>
#include <charconv>
#include <list>

#include "host/cli/cli_error.h"
#include "host/cli/codec_policy.h"
#include "host/cli/files.h"
#include "host/cli/progress.h"

namespace vfxcli {

namespace {

#if defined(_WIN32)
constexpr const char* kProbingWord = "probing input...";  // the console's code page may not be UTF-8
#else
constexpr const char* kProbingWord = "probing input\u2026";
#endif

// An input's facts from its FactsWord; a clip or sequence gets the VideoInfo
// a worker's plan reads (no frame times: its frames come without them).
void TakeFacts(InputDescription* input, const std::string& word) {
  // Descriptions keep plain pointers to these elements. A list never moves its elements as it
  // grows, where a vector would leave earlier inputs pointing at freed memory; being static, it
  // also outlives every description.
  static std::list<VideoInfo> handedVideos;
  const char* at = word.data();
  const char* end = word.data() + word.size();
  // Reads one number and steps over the character that must follow it. Overflow, a minus sign, a
  // wrong separator or a number that ends the word all fail.
  auto number = [&](int32_t* value, char follows) {
    auto [next, ec] = std::from_chars(at, end, *value);
    const bool ok = ec == std::errc() && next != end && *next == follows && *value >= 0;
    at = ok ? next + 1 : end;
    return ok;
  };
  int32_t width = 0, height = 0, frames = 0;
  const bool ok = number(&width, 'x') && number(&height, ':') && number(&frames, ':');
  // For "1920x1080:250:25/1:yuv420p" the numbers take 1920, 1080 and 250, and the rate runs to the
  // next colon, "25/1". An empty rate is refused, but nothing after the last colon is fine: inputs
  // without a video have no pixel format.
  const char* rateEnd = std::find(at, end, ':');
  if (!ok || rateEnd == at || rateEnd == end)
    throw CliError("--input-facts expects WIDTHxHEIGHT:FRAMES:RATE:PIXEL_FORMAT, got \"" + word + "\"");
  input->width = width;
  input->height = height;
  input->frameCount = frames;
  input->frameRate.assign(at, rateEnd);
  if (!input->probed()) return;
  VideoInfo& video = handedVideos.emplace_back();
  video.path = input->name;
  video.width = width;
  video.height = height;
  video.frameCount = frames;
  video.frameRate = input->frameRate;
  video.pixelFormat.assign(rateEnd + 1, end);
  input->video = &video;
}

}  // namespace

InputDescription DescribeInput(const std::string& name) {
  InputDescription description;
  description.name = name;
  // The order matters: a name IsImagePath accepts is never tried as a sequence pattern, and
  // whatever no test claims counts as a clip.
  if (name == kPipeName)
    description.kind = InputKind::kPipe;
  else if (IsImagePath(name))
    description.kind = InputKind::kStill;
  else
    description.kind = IsSequencePattern(name) ? InputKind::kSequence : InputKind::kClip;
  return description;
}

std::vector<InputDescription> DescribeInputs(const std::vector<std::string>& names) {
  std::vector<InputDescription> descriptions;
  for (const std::string& name : names) descriptions.push_back(DescribeInput(name));
  return descriptions;
}

OutputDescription DescribeOutput(const std::string& name) {
  OutputDescription description;
  description.name = name;
  // Standard output has no extension to judge by, so it keeps the values a new OutputDescription
  // starts with.
  if (name == kPipeName) return description;
  description.extension = LowerExtension(name);
  description.format = PictureFormatOf(name);
  if (description.format != PictureFormat::kNone)
    description.kind = OutputKind::kPicture;
  else
    description.kind = IsSequencePattern(name) ? OutputKind::kSequence : OutputKind::kVideo;
  return description;
}

std::string WhatInputIs(const InputDescription& input) {
  switch (input.kind) {
    case InputKind::kPipe: return "standard input carries raw frames";
    case InputKind::kStill: return input.name + " is one picture";
    case InputKind::kSequence: return input.name + " is a picture sequence";
    case InputKind::kClip: return input.name + " is a video";
  }
  // Reached only if kind holds a value outside the enumeration. Leaving out a default case lets
  // the compiler warn when a new kind is not handled above.
  return input.name;
}

std::vector<std::string> LossNotices(const std::vector<InputDescription>& inputs, const OutputDescription& output) {
  std::vector<std::string> notices;
  for (const InputDescription& input : inputs) {
    if (input.video == nullptr) continue;  // a still says so as it is decoded
    const int32_t bits = ChannelBits(input.video->pixelFormat);
    // In the voice of a 16-bit PNG's notice.
    if (bits > 8)
      notices.push_back(input.name + " is a " + std::to_string(bits) + "-bit " +
                        (input.kind == InputKind::kSequence ? "picture sequence" : "video") +
                        "; the effects get it as 8-bit RGBA");
  }
  // A video's encoder says what it keeps when it starts.
  const VideoInfo* first = inputs.empty() ? nullptr : inputs[0].video;
  // Only the first input is asked about side data; that of later inputs is not reported.
  const std::string what = first != nullptr ? SideDataOf(*first) : "";
  if (!what.empty() && !output.encoded())
    notices.push_back(SideDataLost(*first, what, output.pipe() ? "raw frames" : "a " + output.extension + " file",
                                   output.extension));
  return notices;
}

void CheckOutputIsNoInput(const std::vector<InputDescription>& inputs, const OutputDescription& output) {
  // A pipe's name stands for a stream, not a file, so it is left out of the comparison on either
  // side.
  for (const InputDescription& input : inputs)
    if (!input.pipe() && !output.pipe() && SameFile(input.name, output.name))
      throw CliError("the output " + output.name + " is also an input; choose another output name");
}

std::string FactsWord(const InputDescription& input) {
  // The last colon is written even when there is no pixel format, because TakeFacts refuses a word
  // without it. The rate must not contain a colon, as the reader cuts there.
  return std::to_string(input.width) + "x" + std::to_string(input.height) + ":" + std::to_string(input.frameCount) +
         ":" + input.frameRate + ":" + (input.video != nullptr ? input.video->pixelFormat : "");
}

void ReadInputFacts(std::vector<InputDescription>* inputs, const PipeFormat& pipe,
                    const std::vector<std::string>& handed, ProgressBar* bar) {
  // Handed words are matched to inputs by position, so it is all or none; an empty list means that
  // each input is read here.
  if (!handed.empty() && handed.size() != inputs->size())
    throw CliError("--input-facts is given once per input: " + std::to_string(handed.size()) + " for " +
                   std::to_string(inputs->size()) + " inputs");
  for (size_t i = 0; i < inputs->size(); ++i) {
    InputDescription& input = (*inputs)[i];
    input.factsRead = true;
    if (!handed.empty()) {
      // A handed word replaces probing altogether: a clip is not decoded to count its frames, and
      // a pipe's size comes from the word rather than from `pipe`.
      TakeFacts(&input, handed[i]);
      // The limits are this run's own (--max-size), as the starting run's were.
      if (!input.pipe()) CheckPictureLimits(input.name, input.width, input.height);
      continue;
    }
    switch (input.kind) {
      case InputKind::kPipe:
        // Raw frames carry no header, so the size has to be told; a width of 0 means it was not.
        if (pipe.width <= 0) throw CliError("raw frames on standard input need --size WxH");
        if (IsTerminal(stdin)) throw CliError("raw frames are not read from a terminal; redirect standard input");
        input.width = pipe.width;
        input.height = pipe.height;
        // May be 0, which stands for a pipe of unknown length.
        input.frameCount = pipe.frames;
        input.frameRate = pipe.rate.empty() ? "25" : pipe.rate;
        break;
      case InputKind::kStill:
        input.stillPicture = ProbeStill(input.name);
        input.width = input.stillPicture.width;
        input.height = input.stillPicture.height;
        input.frameCount = 1;
        break;
      case InputKind::kSequence:
      case InputKind::kClip:
        // Probing a clip decodes all of it, which takes a while for a long one.
        if (bar != nullptr) bar->Busy(kProbingWord);
        // Keeps a pointer to the description ProbeVideo returns by reference, not a copy.
        input.video = &ProbeVideo(input.name, input.kind == InputKind::kSequence, pipe.rate);
        // Checked before the facts are copied, so a picture over the limits stops the run here,
        // ahead of any rendering.
        CheckPictureLimits(input.name, input.video->width, input.video->height);
        input.width = input.video->width;
        input.height = input.video->height;
        input.frameCount = input.video->frameCount;
        input.frameRate = input.video->frameRate;
        break;
    }
  }
}

}  // namespace vfxcli
