// What each name of a render is, decided once: a still picture, a picture
// sequence, raw frames on a pipe, or a clip for the inputs; raw frames, a
// picture vfx writes itself, a sequence or a video for the output. Every
// other file takes these answers instead of asking the name again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/cli/picture_codecs.h"
#include "host/cli/media_names.h"
#include "host/cli/probe.h"

namespace vfxcli {

class ProgressBar;

// The size of raw frames on standard input, the span's frameCount and the rate.
struct PipeFormat {
  int32_t width = 0;   // 0: not given
  int32_t height = 0;
  int32_t frames = 0;  // 0: not given
  std::string rate;  // --rate, also of a picture sequence; empty: 25
};


enum class InputKind { kPipe, kStill, kSequence, kClip };
enum class OutputKind { kPipe, kPicture, kSequence, kVideo };

struct InputDescription {
  std::string name;
  InputKind kind = InputKind::kPipe;
  // Read by ReadInputFacts: the size, length and rate of the frames.
  bool factsRead = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 0;  // 1 for a still; 0 for a pipe of unknown length
  std::string frameRate = "25";
  const VideoInfo* video = nullptr;          // a clip's or sequence's probe result
  StillPicture stillPicture;                // a still's size; it is decoded into its frame

  bool pipe() const { return kind == InputKind::kPipe; }
  bool still() const { return kind == InputKind::kStill; }
  // As messages name it.
  std::string shownName() const { return pipe() ? "standard input" : name; }
  // A clip or a sequence: frames that ffmpeg decodes and ffprobe counts.
  bool probed() const { return kind == InputKind::kClip || kind == InputKind::kSequence; }
  // Frames with a rate of the command line's (--rate): a pipe or a sequence.
  bool rated() const { return kind == InputKind::kPipe || kind == InputKind::kSequence; }
};

struct OutputDescription {
  std::string name;
  OutputKind kind = OutputKind::kPipe;
  PictureFormat format = PictureFormat::kNone;  // of a picture
  std::string extension;                        // lower case, ".mp4"; empty for a pipe

  bool pipe() const { return kind == OutputKind::kPipe; }
  bool picture() const { return kind == OutputKind::kPicture; }
  bool sequence() const { return kind == OutputKind::kSequence; }
  // Written by ffmpeg: a video or a picture sequence.
  bool encoded() const { return kind == OutputKind::kVideo || kind == OutputKind::kSequence; }
  // JPEG holds no alpha: its pictures are always flattened.
  bool withoutAlpha() const { return format == PictureFormat::kJpeg; }
};

// From the name alone; no file is looked at.
InputDescription DescribeInput(const std::string& name);
OutputDescription DescribeOutput(const std::string& name);
std::vector<InputDescription> DescribeInputs(const std::vector<std::string>& names);

// What an input is, as a reason an option does not apply to it.
std::string WhatInputIs(const InputDescription& input);

// What the effects lose of an input's frames, said once before the first:
// more than 8 bits a channel, and for an output that is no video, the HDR
// metadata of the first input.
std::vector<std::string> LossNotices(const std::vector<InputDescription>& inputs, const OutputDescription& output);

// Throws CliError when the output is one of the input files (under any name).
void CheckOutputIsNoInput(const std::vector<InputDescription>& inputs, const OutputDescription& output);

// Probes each clip and sequence (a busy line on `bar` meanwhile), reads each
// still's size, and takes a pipe's size, length and rate from `pipe`; or,
// given `handed` (a -j worker's: one FactsWord per input, from the run that
// started it), takes every input's facts from its word and opens no file.
// Throws CliError.
void ReadInputFacts(std::vector<InputDescription>* inputs, const PipeFormat& pipe,
                    const std::vector<std::string>& handed, ProgressBar* bar);

// What a worker of -j needs of an input whose facts are read, as one word:
// "WIDTHxHEIGHT:FRAMES:RATE:PIXEL_FORMAT". A worker is fed the frames, so
// it takes these rather than probing the file again.
std::string FactsWord(const InputDescription& input);

}  // namespace vfxcli
