#include "host/cli/sinks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/cli/cli_error.h"
#include "host/cli/codec_policy.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/files.h"
#include "host/cli/picture_codecs.h"
#include "host/cli/raw_frames.h"
#include "host/cli/ivf.h"
#include "host/cli/media_description.h"
#include "host/cli/progress.h"

namespace vfxcli {

namespace {

bool HasTransparency(const Pixel* frame, size_t count) {
  return std::any_of(frame, frame + count, [](Pixel p) { return AlphaOf(p) != 255; });
}

// One picture in a format vfx writes itself; JPEG keeps no alpha (its
// frames come flattened). The frame is written as it arrives, without a copy,
// and appears at Finish().
class StillSink : public FrameSink {
 public:
  // The plan made sure the render has one frame.
  StillSink(const std::string& path, const OutputPlan& plan) : path_(path), width_(plan.width), height_(plan.height) {
  }
  void Write(const Pixel* frame) override {
    output_ = std::make_unique<PendingOutput>(path_);
    WritePicture(path_, output_->path(), width_, height_, frame);
  }
  void Finish() override {
    if (output_ == nullptr) throw CliError("no frames to write into " + path_);
    output_->Commit();
  }

 private:
  std::string path_;
  int32_t width_;
  int32_t height_;
  std::unique_ptr<PendingOutput> output_;
};

// Starts ffmpeg at once, beside the decoder, with the codec of opaque
// frames; a first frame with alpha that needs another codec starts it again.
class VideoSink : public FrameSink {
 public:
  VideoSink(const OutputDescription& output, const OutputPlan& plan)
      : path_(output.name), extension_(output.extension), plan_(plan), count_(PixelCount(plan.height, plan.width)) {
    if (output.sequence())
      sequence_ = std::make_unique<PendingSequence>(path_);
    else
      output_ = std::make_unique<PendingOutput>(path_);
    // Refuses what cannot work before anything renders.
    Start(ChooseVideoCodec(path_, plan_.codec, false, plan_.width, plan_.height, InputPixelFormat()));
  }
  void Write(const Pixel* frame) override {
    const bool alpha = HasTransparency(frame, count_);
    if (written_ == 0) {
      // Refused here, as any frame with alpha that the file cannot keep.
      if (alpha) Restart(ChooseVideoCodec(path_, plan_.codec, true, plan_.width, plan_.height, InputPixelFormat()));
      // Said as the first frame is written, after what the sources say.
      if (!codec_.notice.empty()) PrintNotice(codec_.notice);
      for (const std::string& notice : notices_) PrintNotice(notice);
    }
    if (alpha && !codec_.keepsAlpha)
      throw CliError("frame " + std::to_string(written_ + 1) + " has transparent pixels, which " + codec_.codec +
                     " in a " + extension_ + " file cannot keep (the first frame was opaque); flatten them " +
                     "with --background COLOUR or write a file that keeps alpha: " + kAlphaChoices);
    const int64_t pts = written_ < plan_.framePts.size() ? plan_.framePts[written_] : static_cast<int64_t>(written_);
    const std::string header = IvfFrameHeader(count_ * sizeof(Pixel), pts);
    ++written_;
    FILE* in = encoder_->child().input();
    if (std::fwrite(header.data(), 1, header.size(), in) != header.size() || !WriteRawFrameToChild(in, frame, count_))
      Fail();
  }
  void Finish() override {
    if (written_ == 0) throw CliError("no frames to write into " + path_);
    encoder_->child().CloseInput();
    if (encoder_->child().Wait() != 0) Fail();
    if (sequence_ != nullptr)
      sequence_->Commit(static_cast<int64_t>(written_));
    else
      output_->Commit();
  }

 private:
  std::vector<std::string> Arguments(const VideoCodecChoice& codec, std::vector<std::string>* notices,
                                     std::vector<std::string>* carried) const {
    const std::string& temporary = sequence_ != nullptr ? sequence_->path() : output_->path();
    return EncoderArguments(temporary, plan_, codec, notices, carried);
  }
  void Start(const VideoCodecChoice& codec) {
    codec_ = codec;
    notices_.clear();
    carried_.clear();
    arguments_ = Arguments(codec_, &notices_, &carried_);
    encoder_ = std::make_unique<FfmpegTool>(arguments_, Stream::Piped(), Stream::Inherited());
    const std::string header = IvfHeader(plan_.width, plan_.height, plan_.timeBase, plan_.framePts.size());
    if (std::fwrite(header.data(), 1, header.size(), encoder_->child().input()) != header.size()) Fail();
  }
  // The codec of frames with alpha: the running encoder goes on where its
  // arguments are the same, else another takes its place (and its file).
  void Restart(const VideoCodecChoice& codec) {
    std::vector<std::string> notices, carried;
    if (Arguments(codec, &notices, &carried) == arguments_) {
      codec_ = codec;
      notices_ = notices;
      return;
    }
    encoder_->child().CloseInput();
    encoder_->child().Wait();
    encoder_.reset();
    Start(codec);
  }
  std::string InputPixelFormat() const { return plan_.input != nullptr ? plan_.input->pixelFormat : ""; }
  [[noreturn]] void Fail() {
    encoder_->child().CloseInput();
    encoder_->child().Wait();
    const std::string messages = encoder_->Messages();
    // ffmpeg names the output stream it could not set up: past the video, one of those carried along.
    for (const char* mark : {"output stream 0:", "output stream #0:"}) {
      const size_t at = messages.find(mark);
      if (at == std::string::npos) continue;
      const size_t stream = std::strtoul(messages.c_str() + at + std::strlen(mark), nullptr, 10);
      if (stream >= 1 && stream <= carried_.size())
        throw CliError("cannot write " + path_ + ": ffmpeg cannot put " + carried_[stream - 1] + " into a " + extension_ +
                       " file" + EncoderReason() + "; leave it out with --no-audio or write a .mkv file");
    }
    const std::string codec = codec_.codec.empty() ? std::string("ffmpeg's default codec") : codec_.codec;
    throw CliError("cannot write " + path_ + ": ffmpeg failed to encode " + codec + " video into a " +
                   extension_ + " file" + EncoderReason());
  }
  // ffmpeg's reason (a full disk: "No space left on device"), about the
  // user's file rather than the temporary one; empty when it gave none.
  std::string EncoderReason() {
    std::string reason;
    const std::string messages = encoder_->Messages();
    for (size_t start = 0; start < messages.size();) {
      size_t end = messages.find_first_of("\r\n", start);
      if (end == std::string::npos) end = messages.size();
      const std::string line = messages.substr(start, end - start);
      start = end + 1;
      if (line.empty() || line == "Conversion failed!" || line.find("Last message repeated") != std::string::npos) continue;
      reason = line;
    }
    if (reason.empty()) return "";
    const std::string temporary = sequence_ != nullptr ? sequence_->path() : output_->path();
    for (const std::string& shown : {FileUrl(temporary), temporary})
      for (size_t at; (at = reason.find(shown)) != std::string::npos;) reason.replace(at, shown.size(), path_);
    return " (" + reason + ")";
  }
  std::vector<std::string> carried_;  // the audio and subtitle streams, as output streams 1, 2, ...
  std::vector<std::string> arguments_;  // the running encoder's
  std::vector<std::string> notices_;    // what it cannot keep, said at the first frame
  std::string path_;
  std::string extension_;
  OutputPlan plan_;
  // Declared before the encoder: it goes after ffmpeg has stopped writing.
  std::unique_ptr<PendingOutput> output_;
  std::unique_ptr<PendingSequence> sequence_;
  size_t count_;
  VideoCodecChoice codec_;
  size_t written_ = 0;
  std::unique_ptr<FfmpegTool> encoder_;
};

class PipeSink : public FrameSink {
 public:
  explicit PipeSink(const OutputPlan& plan) : count_(PixelCount(plan.height, plan.width)) {
    if (IsTerminal(stdout)) throw CliError("raw frames are not written to a terminal; redirect standard output");
    UseBinaryStandardStreams();
  }
  void Write(const Pixel* frame) override {
    if (!WriteRawFrame(stdout, frame, count_)) throw OutputClosed{};
  }
  void Finish() override {}

 private:
  size_t count_;
};

}  // namespace

std::unique_ptr<FrameSink> OpenSink(const OutputDescription& output, const OutputPlan& plan) {
  switch (output.kind) {
    case OutputKind::kPipe: return std::make_unique<PipeSink>(plan);
    case OutputKind::kPicture: return std::make_unique<StillSink>(output.name, plan);
    case OutputKind::kSequence:
    case OutputKind::kVideo: break;
  }
  return std::make_unique<VideoSink>(output, plan);
}

}  // namespace vfxcli
