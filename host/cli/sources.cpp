#include "host/cli/sources.h"

#include <algorithm>

#include "host/cli/cli_error.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/raw_frames.h"
#include "host/cli/media_spec.h"

namespace vfxcli {

namespace {

class ImageSource : public FrameSource {
 public:
  explicit ImageSource(const InputSpec& input) : picture_(input.picture) {
    name = input.name;
    width = input.width;
    height = input.height;
    frameCount = 1;
    still = true;
  }
  bool Next(Pixel* frame) override {
    std::copy(picture_->pixels.begin(), picture_->pixels.end(), frame);
    return true;
  }

 private:
  std::shared_ptr<const Picture> picture_;
};

class VideoSource : public FrameSource {
 public:
  VideoSource(const InputSpec& input, const FrameSelection& selection) {
    name = input.name;
    video = input.video;
    width = video->width;
    height = video->height;
    frameCount = video->frameCount;
    frameRate = video->frameRate;
    selection_ = selection;
  }
  bool Next(Pixel* frame) override {
    // Started at the first frame: with -j the workers decode, not this process.
    if (decoder_ == nullptr)
      decoder_ = std::make_unique<FfmpegTool>(DecoderArguments(name, *video, selection_), Stream::Inherited(), Stream::Piped());
    if (ReadRawFrame(decoder_->child().output(), frame, PixelCount(height, width))) return true;
    decoder_->child().CloseOutput();
    if (decoder_->child().Wait() != 0) throw CliError("ffmpeg cannot decode " + name + ": " + decoder_->Diagnostics());
    return false;
  }

 private:
  FrameSelection selection_;
  std::unique_ptr<FfmpegTool> decoder_;
};

class PipeSource : public FrameSource {
 public:
  explicit PipeSource(const InputSpec& input) {
    frameRate = input.frameRate;
    name = input.shownName();
    width = input.width;
    height = input.height;
    frameCount = input.frameCount;
    UseBinaryStandardStreams();
  }
  bool Next(Pixel* frame) override { return ReadRawFrame(stdin, frame, PixelCount(height, width)); }
};

}  // namespace

std::unique_ptr<FrameSource> OpenSource(const InputSpec& input, const FrameSelection& selection) {
  switch (input.kind) {
    case InputKind::kPipe: return std::make_unique<PipeSource>(input);
    case InputKind::kStill: return std::make_unique<ImageSource>(input);
    case InputKind::kSequence:
    case InputKind::kClip: break;
  }
  return std::make_unique<VideoSource>(input, selection);
}

}  // namespace vfxcli
