#include "media.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "child_process.h"
#include "cli_error.h"
#include "progress.h"

namespace vfxcli {

namespace {

// ffmpeg reads names with a protocol prefix ("http:", "concat:") or a
// leading "-" as something else; "file:" makes every name a plain file.
std::string FileUrl(const std::string& path) { return "file:" + path; }

// Containers whose default encoder would pick a pixel format most players
// cannot show; 4:2:0 needs even sizes.
struct PlayableFormat {
  const char* extension;
  const char* pixelFormat;
};
constexpr PlayableFormat kPlayableFormats[] = {{".mp4", "yuv420p"}, {".m4v", "yuv420p"}};

#if defined(_WIN32)
constexpr const char* kInstallHint =
    "put ffmpeg.exe and ffprobe.exe (a Windows build of ffmpeg) on PATH; PNG images and raw pipes work without them";
#else
constexpr const char* kInstallHint =
    "install ffmpeg (Debian/Ubuntu: apt install ffmpeg) and put it on PATH; PNG images and raw pipes work without it";
#endif

std::string LastLine(const std::string& text) {
  std::string_view view = text;
  while (!view.empty() && (view.back() == '\n' || view.back() == '\r')) view.remove_suffix(1);
  size_t start = view.find_last_of("\r\n");
  return std::string(start == std::string_view::npos ? view : view.substr(start + 1));
}

// ffmpeg or ffprobe with its diagnostics kept in a temporary file, so that
// a failure becomes one line of ours.
class Tool {
 public:
  Tool(const std::vector<std::string>& argv, Stream in, Stream out) : errors_(OpenTemporaryFile()) {
    std::string error;
    child_ = ChildProcess::Start(argv, in, out, errors_ ? Stream::ToFile(errors_) : Stream::Inherited(), &error);
    if (!child_) {
      if (errors_ != nullptr) std::fclose(errors_);
      throw CliError("cannot start " + argv[0] + " (needed for video): " + error + "; " + kInstallHint);
    }
  }
  ~Tool() {
    child_.reset();
    if (errors_ != nullptr) std::fclose(errors_);
  }
  ChildProcess& child() { return *child_; }
  // Waits for the child to end; Ctrl-C stops it (counting the frames of a
  // long clip takes a while).
  int WaitUnlessInterrupted() {
    int status;
    while (!child_->TryWait(&status)) {
      if (InterruptRequested()) {
        child_->Terminate();
        child_->Wait();
        throw Interrupted();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }
  std::string Diagnostics() {
    std::string line = LastLine(ReadWholeFile(errors_));
    return line.empty() ? "no message" : line;
  }

 private:
  FILE* errors_;
  std::unique_ptr<ChildProcess> child_;
};

int32_t JsonInt(const nlohmann::json& stream, const char* key) {
  if (!stream.contains(key)) return 0;
  const nlohmann::json& value = stream[key];
  if (value.is_number_integer()) return value.get<int32_t>();
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    int32_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec == std::errc() && end == text.data() + text.size()) return number;
  }
  return 0;
}

class ImageSource : public FrameSource {
 public:
  explicit ImageSource(const std::string& path) : picture_(ReadImage(path)) {
    name = path;
    width = picture_.width;
    height = picture_.height;
    frameCount = 1;
    still = true;
  }
  bool Next(Pixel* frame) override {
    std::copy(picture_.pixels.begin(), picture_.pixels.end(), frame);
    return true;
  }

 private:
  Picture picture_;
};

class VideoSource : public FrameSource {
 public:
  explicit VideoSource(const std::string& path) {
    name = path;
    VideoInfo info = ProbeVideo(path);
    CheckPictureLimits(path, info.width, info.height);
    width = info.width;
    height = info.height;
    frameCount = info.frameCount;
    frameRate = info.frameRate;
    decoder_ = std::make_unique<Tool>(DecoderArguments(path), Stream::Inherited(), Stream::Piped());
  }
  bool Next(Pixel* frame) override {
    if (ReadRawFrame(decoder_->child().output(), frame, PixelCount(height, width))) return true;
    decoder_->child().CloseOutput();
    if (decoder_->child().Wait() != 0) throw CliError("ffmpeg cannot decode " + name + ": " + decoder_->Diagnostics());
    return false;
  }

  static VideoInfo ProbeVideo(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw CliError("cannot open " + path + ": no such file");
    const std::unique_ptr<FILE, int (*)(FILE*)> output(OpenTemporaryFile(), &std::fclose);
    if (output == nullptr) throw CliError("cannot create a temporary file");
    Tool probe(ProbeArguments(path), Stream::Inherited(), Stream::ToFile(output.get()));
    if (probe.WaitUnlessInterrupted() != 0) throw CliError("cannot decode " + path + ": " + probe.Diagnostics());
    const std::string json = ReadWholeFile(output.get());
    return ParseProbeOutput(json, path);
  }

 private:
  std::unique_ptr<Tool> decoder_;
};

class PipeSource : public FrameSource {
 public:
  explicit PipeSource(const PipeFormat& pipe) {
    if (pipe.width <= 0 || pipe.frames <= 0)
      throw CliError("raw frames on standard input need --size WxH and --frames N");
    if (IsTerminal(stdin)) throw CliError("raw frames are not read from a terminal; redirect standard input");
    name = "standard input";
    width = pipe.width;
    height = pipe.height;
    frameCount = pipe.frames;
    UseBinaryStandardStreams();
  }
  bool Next(Pixel* frame) override { return ReadRawFrame(stdin, frame, PixelCount(height, width)); }
};

class PngSink : public FrameSink {
 public:
  PngSink(const std::string& path, const FrameSource& like) : path_(path) {
    if (like.frameCount != 1)
      throw CliError(path + " holds one picture but " + like.name + " has " + std::to_string(like.frameCount) +
                     " frames; write a video or raw frames (-o -)");
    picture_.width = like.width;
    picture_.height = like.height;
  }
  void Write(const Pixel* frame) override {
    picture_.pixels.assign(frame, frame + PixelCount(picture_.height, picture_.width));
  }
  void Finish() override { SavePng(path_, picture_); }

 private:
  std::string path_;
  Picture picture_;
};

class VideoSink : public FrameSink {
 public:
  VideoSink(const std::string& path, const FrameSource& like, const std::string& codec)
      : output_(path), count_(PixelCount(like.height, like.width)) {
    encoder_ = std::make_unique<Tool>(EncoderArguments(output_.path(), like.width, like.height, like.frameRate, codec),
                                      Stream::Piped(), Stream::Inherited());
  }
  void Write(const Pixel* frame) override {
    if (!WriteRawFrame(encoder_->child().input(), frame, count_)) Fail();
  }
  void Finish() override {
    encoder_->child().CloseInput();
    if (encoder_->child().Wait() != 0) Fail();
    output_.Commit();
  }

 private:
  [[noreturn]] void Fail() {
    encoder_->child().CloseInput();
    encoder_->child().Wait();
    throw CliError("ffmpeg cannot write the video: " + encoder_->Diagnostics());
  }
  PendingOutput output_;
  size_t count_;
  std::unique_ptr<Tool> encoder_;
};

class PipeSink : public FrameSink {
 public:
  explicit PipeSink(const FrameSource& like) : count_(PixelCount(like.height, like.width)) {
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

std::vector<std::string> ProbeArguments(const std::string& path) {
  return {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
          "stream=width,height,r_frame_rate,nb_read_frames", "-of", "json", FileUrl(path)};
}

VideoInfo ParseProbeOutput(const std::string& json, const std::string& path) {
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("streams") || !parsed["streams"].is_array() ||
      parsed["streams"].empty())
    throw CliError("cannot decode " + path + ": no video stream");
  const nlohmann::json& stream = parsed["streams"][0];
  VideoInfo info;
  info.width = JsonInt(stream, "width");
  info.height = JsonInt(stream, "height");
  info.frameCount = JsonInt(stream, "nb_read_frames");
  if (stream.contains("r_frame_rate") && stream["r_frame_rate"].is_string())
    info.frameRate = stream["r_frame_rate"].get<std::string>();
  if (info.frameRate.empty() || info.frameRate == "0/0") info.frameRate = "25";
  if (info.width <= 0 || info.height <= 0 || info.frameCount <= 0)
    throw CliError("cannot decode " + path + ": no frames in its video stream");
  return info;
}

std::vector<std::string> DecoderArguments(const std::string& path) {
  // Frames exactly as stored: no rotation, no frame-rate conversion.
  return {"ffmpeg",   "-v",    "error",       "-nostdin", "-noautorotate", "-i",   FileUrl(path),
          "-map",     "0:v:0", "-vsync",      "passthrough", "-f",         "rawvideo", "-pix_fmt",
          "bgra",     "-"};
}

std::vector<std::string> EncoderArguments(const std::string& path, int32_t width, int32_t height,
                                          const std::string& frameRate, const std::string& codec) {
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra",
                                   "-s", std::to_string(width) + "x" + std::to_string(height),
                                   "-framerate", frameRate, "-i", "-"};
  if (!codec.empty()) {
    args.insert(args.end(), {"-c:v", codec});
  } else if (width % 2 == 0 && height % 2 == 0) {
    std::string ext = LowerExtension(path);
    for (const PlayableFormat& format : kPlayableFormats)
      if (ext == format.extension) args.insert(args.end(), {"-pix_fmt", format.pixelFormat});
  }
  args.insert(args.end(), {"-y", FileUrl(path)});
  return args;
}

std::unique_ptr<FrameSource> OpenSource(const std::string& name, const PipeFormat& pipe) {
  if (name == kPipeName) return std::make_unique<PipeSource>(pipe);
  if (IsImagePath(name)) return std::make_unique<ImageSource>(name);
  return std::make_unique<VideoSource>(name);
}

std::unique_ptr<FrameSink> OpenSink(const std::string& name, const FrameSource& like, const std::string& codec) {
  if (name == kPipeName) return std::make_unique<PipeSink>(like);
  const std::filesystem::path folder = std::filesystem::path(name).parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
    throw CliError("cannot write " + name + ": there is no folder " + folder.string());
  if (std::filesystem::is_directory(name, ec)) throw CliError("cannot write " + name + ": it is a folder");
  if (IsImagePath(name)) {
    if (LowerExtension(name) != ".png") throw CliError("pictures are written as PNG: " + name);
    return std::make_unique<PngSink>(name, like);
  }
  return std::make_unique<VideoSink>(name, like, codec);
}

}  // namespace vfxcli
