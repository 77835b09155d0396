#include "host/cli/sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "host/cli/cli_error.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/media_description.h"
#include "host/cli/picture_codecs.h"
#include "host/cli/progress.h"
#include "host/cli/raw_frames.h"

namespace vfxcli {

namespace {

// A still picture, decoded straight into the frame it is asked for: its
// size is known from the start, its pixels cost memory only there.
class ImageSource : public FrameSource {
 public:
  explicit ImageSource(const InputDescription& input) : still_(input.stillPicture) {
    name = input.name;
    width = input.width;
    height = input.height;
    frameCount = 1;
    still = true;
  }
  bool Next(Pixel* frame) override {
    DecodeStill(still_, frame);
    if (!noticed_) {  // once the picture has proved good
      std::ifstream file(name, std::ios::binary);
      char head[32] = {};
      file.read(head, sizeof head);
      const std::string kind = PngConversion(reinterpret_cast<const uint8_t*>(head),
                                             static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
      if (!kind.empty()) PrintNotice(name + " is " + kind + "; the effects get it as 8-bit RGBA");
      noticed_ = true;
    }
    return true;
  }

 private:
  StillPicture still_;
  bool noticed_ = false;
};

class VideoSource : public FrameSource {
 public:
  // `decoder`: one already started for these frames; null: started here.
  VideoSource(const InputDescription& input, const FrameSelection& selection, std::unique_ptr<FfmpegTool> decoder)
      : decoder_(std::move(decoder)) {
    name = input.name;
    video = input.video;
    width = video->width;
    height = video->height;
    frameCount = video->frameCount;
    frameRate = video->frameRate;
    // Started here rather than at the first frame, which with -j is read on
    // another thread: a child started then could inherit the encoder's pipe on Windows.
    if (decoder_ == nullptr)
      decoder_ =
          std::make_unique<FfmpegTool>(DecoderArguments(name, *video, selection), Stream::Inherited(), Stream::Piped());
  }
  bool Next(Pixel* frame) override {
    const size_t bytes = PixelCount(height, width) * sizeof(Pixel);
    const size_t got = std::fread(frame, 1, bytes, decoder_->child().output());
    if (got == bytes) return true;
    decoder_->child().CloseOutput();
    const int status = decoder_->child().Wait();
    // The decoder's own end, not the pipe's: a frame cut short is its doing.
    if (status > 128) throw CliError("the decoder of " + name + " (ffmpeg) ended early: " + SignalText(status - 128));
    if (status != 0) throw CliError("ffmpeg cannot decode " + name + ": " + decoder_->Diagnostics());
    if (got > 0)
      throw CliError("the decoder of " + name + " (ffmpeg) ended early, in the middle of a frame (" + std::to_string(got) +
                     " of " + std::to_string(bytes) + " bytes)");
    return false;
  }

 private:
  std::unique_ptr<FfmpegTool> decoder_;
};

// Raw frames on standard input: a pipe's, or a -j worker's fed frames of any input.
class PipeSource : public FrameSource {
 public:
  explicit PipeSource(const InputDescription& input) {
    frameRate = input.frameRate;
    name = input.shownName();
    width = input.width;
    height = input.height;
    frameCount = input.frameCount;
    video = input.video;
    UseBinaryStandardStreams();
  }
  bool Next(Pixel* frame) override { return ReadRawFrame(stdin, frame, PixelCount(height, width)); }
};

}  // namespace

std::unique_ptr<EarlyDecoder> StartEarlyDecoder(const std::string& path) {
  try {
    auto early = std::make_unique<EarlyDecoder>();
    early->arguments = DecoderArguments(path, ProbeStreamFacts(path), {});
    early->tool = std::make_unique<FfmpegTool>(early->arguments, Stream::Inherited(), Stream::Piped());
    return early;
  } catch (const std::exception&) {
    return nullptr;  // an interrupt or a file ffprobe cannot read: the probe says so
  }
}

std::unique_ptr<FrameSource> OpenSource(const InputDescription& input, const FrameSelection& selection,
                                        std::unique_ptr<EarlyDecoder> early) {
  switch (input.kind) {
    case InputKind::kPipe: return std::make_unique<PipeSource>(input);
    case InputKind::kStill: return std::make_unique<ImageSource>(input);
    case InputKind::kSequence:
    case InputKind::kClip: break;
  }
  // Every frame, read up to the selection's end, is the selection of the whole clip.
  const bool whole = selection.start == 0 && (selection.count == 0 || selection.count == input.video->frameCount);
  std::unique_ptr<FfmpegTool> decoder;
  if (early != nullptr && whole && early->arguments == DecoderArguments(input.name, *input.video, {}))
    decoder = std::move(early->tool);
  return std::make_unique<VideoSource>(input, selection, std::move(decoder));
}

std::unique_ptr<FrameSource> OpenFedSource(const InputDescription& input) {
  return std::make_unique<PipeSource>(input);
}

}  // namespace vfxcli
