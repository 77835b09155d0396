#include "host/cli/media.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/cli/child_process.h"
#include "host/cli/media_spec.h"
#include "host/cli/cli_error.h"
#include "host/cli/progress.h"

namespace vfxcli {

namespace {


#if defined(_WIN32)
// Appended to the error when a tool cannot be started, so it names what still works without
// ffmpeg.
constexpr const char* kInstallHint =
    "put ffmpeg.exe and ffprobe.exe (a Windows build of ffmpeg) on PATH; PNG images and raw pipes work without them";
#else
constexpr const char* kInstallHint =
    "install ffmpeg (Debian/Ubuntu: apt install ffmpeg) and put it on PATH; PNG images and raw pipes work without it";
#endif

// Trailing line breaks go first, otherwise the last line would be the empty one after them:
// "a\nb\r\n" gives "b". Text of line breaks only gives an empty string.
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
    for (const std::string& word : argv)
      if (word.rfind("file:", 0) == 0) urls_.push_back(word);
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
    std::string line = LastLine(Messages());
    return line.empty() ? "no message" : line;
  }
  // ffmpeg's messages, naming files as the user gave them rather than as the URLs it was handed.
  std::string Messages() {
    std::string text = errors_ != nullptr ? ReadWholeFile(errors_) : "";
    // A line "URL: reason" is said as the reason alone: vfx's line names the file already.
    for (const std::string& url : urls_)
      for (size_t at; (at = text.find(url)) != std::string::npos;) {
        const bool leads = (at == 0 || text[at - 1] == '\n') && text.compare(at + url.size(), 2, ": ") == 0;
        if (leads)
          text.erase(at, url.size() + 2);
        else
          text.replace(at, url.size(), url.substr(5));
      }
    return text;
  }

 private:
  std::vector<std::string> urls_;
  FILE* errors_;
  std::unique_ptr<ChildProcess> child_;
};

// Accepts a JSON number or a string that is a number from end to end: "30" gives 30, "30/1" and
// "N/A" give 0. A missing key also gives 0, so callers cannot tell absent from zero.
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

std::string JsonString(const nlohmann::json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_string()) return "";
  const std::string value = object[key].get<std::string>();
  // ffprobe's words for no value become empty, so callers test for emptiness alone.
  return value == "unknown" || value == "N/A" ? "" : value;
}

// The video codecs vfx knows: the pixel formats it gives each, opaque and
// with alpha (none: the codec cannot keep alpha), and the one it gives a
// frame with an odd side where the codec codes 4:2:0 at even sides only.
struct CodecFormat {
  const char* codec;
  const char* opaque;
  const char* alpha;
  bool rgb;
  const char* oddSides = nullptr;  // none: the opaque format takes any size
};
constexpr CodecFormat kCodecFormats[] = {
    {"libx264", "yuv420p", nullptr, false, "yuv444p"}, {"libx265", "yuv420p", nullptr, false, "yuv444p"},
    {"libaom-av1", "yuv420p", nullptr, false},   {"mpeg4", "yuv420p", nullptr, false},
    {"mjpeg", "yuvj420p", nullptr, false},       {"libvpx", "yuv420p", "yuva420p", false},
    {"libvpx-vp9", "yuv420p", "yuva420p", false}, {"prores_ks", "yuv422p10le", "yuva444p10le", false},
    {"ffv1", "bgra", "bgra", true},              {"png", "rgb24", "rgba", true},
    {"qtrle", "rgb24", "argb", true},            {"utvideo", "gbrp", "gbrap", true},
    {"libwebp", "bgra", "bgra", true},           {"libwebp_anim", "bgra", "bgra", true},
    {"gif", "", "", true},  // its palette is made by the filters below
};

// Filters run last for a codec: GIF's palette from all the frames, with one
// entry kept for pixels less than half opaque.
struct CodecFilter {
  const char* codec;
  const char* filters;
};
constexpr CodecFilter kCodecFilters[] = {
    {"gif", "split[frames][again];[again]palettegen=reserve_transparent=1:stats_mode=full[palette];"
            "[frames][palette]paletteuse=alpha_threshold=128"},
};

// Each container's default codec for opaque frames and for frames with
// alpha (none: nothing it holds keeps alpha), and the codecs it can hold
// (empty: whatever ffmpeg puts in it).
struct ContainerCodecs {
  // Compared with LowerExtension, so entries are in lower case and include the dot.
  const char* extension;
  const char* opaque;
  const char* alpha;
  std::vector<std::string> holds;
};
const ContainerCodecs kContainers[] = {
    {".mp4", "libx264", nullptr, {"libx264", "libx265", "libaom-av1", "libvpx-vp9", "mpeg4", "mjpeg", "png"}},
    {".m4v", "libx264", nullptr, {"libx264", "libx265", "mpeg4"}},
    {".mov", "libx264", "prores_ks", {}},
    {".webm", "libvpx-vp9", "libvpx-vp9", {"libvpx", "libvpx-vp9", "libaom-av1"}},
    {".mkv", "libx264", "ffv1", {}},
    {".avi", "mpeg4", "ffv1", {}},
    {".png", "png", "png", {"png"}},  // picture sequences
    {".jpg", "mjpeg", nullptr, {"mjpeg"}},
    {".jpeg", "mjpeg", nullptr, {"mjpeg"}},
    // One picture as a plain WebP file, which ffmpeg reads back; its default
    // encoder writes the animated kind, which ffmpeg cannot decode.
    {".webp", "libwebp", "libwebp", {"libwebp", "libwebp_anim"}},
    {".gif", "gif", "gif", {"gif"}},
};
// Quoted in the transparency errors. The pairs repeat the alpha column of kContainers and have to
// follow it when that changes.
constexpr const char* kAlphaChoices = "prores_ks in .mov, libvpx-vp9 in .webm, ffv1 in .mkv";

// Audio and subtitle streams a container holds as they are; others are
// re-encoded with `fallback`, or left out when there is none. A container
// without a rule for a type holds every codec of it.
struct StreamRule {
  const char* extension;
  const char* type;
  // An empty list means that nothing is held as it is, the opposite of the empty list in
  // ContainerCodecs. For .avi subtitles, together with the null fallback, it leaves every one of
  // them out.
  std::vector<std::string> holds;
  const char* fallback;
};
const StreamRule kStreamRules[] = {
    // FLAC in MP4 is experimental to ffmpeg 5: re-encoded rather than refused.
    {".mp4", "audio", {"aac", "mp3", "ac3", "eac3", "alac", "opus"}, "aac"},
    {".m4v", "audio", {"aac", "mp3", "ac3", "eac3", "alac"}, "aac"},
    {".mov", "audio", {"aac", "mp3", "ac3", "eac3", "alac", "pcm_s16le", "pcm_s24le", "pcm_f32le"}, "aac"},
    {".webm", "audio", {"opus", "vorbis"}, "libopus"},
    {".avi", "audio", {"mp3", "ac3", "aac", "pcm_s16le"}, "libmp3lame"},
    {".mp4", "subtitle", {"mov_text"}, "mov_text"},
    {".m4v", "subtitle", {"mov_text"}, "mov_text"},
    {".mov", "subtitle", {"mov_text"}, "mov_text"},
    {".webm", "subtitle", {"webvtt"}, "webvtt"},
    {".avi", "subtitle", {}, nullptr},
};
// Subtitles that are pictures: they cannot become a text format.
const std::vector<std::string> kPictureSubtitles = {"dvd_subtitle", "dvb_subtitle", "hdmv_pgs_subtitle", "xsub"};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Codecs whose pictures have one colour matrix and range whatever the footage's.
struct FixedColour {
  const char* codec;
  const char* colorSpace;
  const char* colorRange;
};
// These values replace the footage's in EncoderArguments, both in the conversion and in the tags,
// so that the two agree.
constexpr FixedColour kFixedColours[] = {{"mjpeg", "smpte170m", "pc"}};

// ffprobe's colour tags as the scale filter names them.
std::string ScaleMatrix(const std::string& colorSpace) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"bt709", "bt709"}, {"smpte170m", "smpte170m"}, {"bt470bg", "bt470"},
      {"bt2020nc", "bt2020"}, {"bt2020c", "bt2020"}, {"fcc", "fcc"}, {"smpte240m", "smpte240m"}};
  for (const auto& [probe, scale] : kNames)
    if (colorSpace == probe) return scale;
  return "bt709";
}

// The matrix, range, primaries and transfer a clip is read and written with:
// its tags, or for an untagged clip what players guess from its size
// (BT.601 up to standard definition, BT.709 above) and its pixel format
// (the yuvj formats are full range).
struct ClipColour {
  std::string space, range, primaries, transfer;
};
ClipColour ColourOf(const VideoInfo& info) {
  const int32_t longer = std::max(info.width, info.height), shorter = std::min(info.width, info.height);
  const bool hd = longer >= 1280 || shorter > 576;
  ClipColour colour;
  colour.space = !info.colorSpace.empty() ? info.colorSpace : hd ? "bt709" : "smpte170m";
  colour.range = info.colorRange == "pc" || info.pixelFormat.rfind("yuvj", 0) == 0 ? "pc" : "tv";
  const std::string partner = colour.space == "bt709" ? "bt709" : colour.space == "bt470bg" ? "bt470bg" : "smpte170m";
  colour.primaries = !info.colorPrimaries.empty() ? info.colorPrimaries : hd ? "bt709" : partner;
  colour.transfer = !info.colorTransfer.empty() ? info.colorTransfer : colour.space == "bt709" ? "bt709" : "smpte170m";
  return colour;
}

// A pixel format of the YUV family (the colour matrix applies).
bool IsYuv(const std::string& pixelFormat) {
  // Tests prefixes, so "yuvj420p", "yuva420p" and "p010le" all match while "gbrp" and "bgra" do
  // not.
  return pixelFormat.rfind("yuv", 0) == 0 || pixelFormat.rfind("nv", 0) == 0 || pixelFormat.rfind("yuyv", 0) == 0 ||
         pixelFormat.rfind("uyvy", 0) == 0 || pixelFormat.rfind("p01", 0) == 0;
}

// IVF: a 32-byte header, then each frame as its size, its timestamp and its
// bytes. ffmpeg reads it as raw bgra with the timestamps kept, which a raw
// pipe cannot carry.
std::string IvfHeader(int32_t width, int32_t height, const std::string& timeBase, size_t frames) {
  // Defaults for a time base that is empty or cannot be read, since ParseRational leaves its
  // outputs alone then.
  int64_t num = 1, den = 25;
  ParseRational(timeBase, &num, &den);
  std::string header = "DKIF";
  PutLittleEndian(&header, 0, 2);   // version
  PutLittleEndian(&header, 32, 2);  // header size
  header += "BGRA";
  PutLittleEndian(&header, static_cast<uint64_t>(width), 2);
  PutLittleEndian(&header, static_cast<uint64_t>(height), 2);
  // IVF stores a rate, the inverse of the time base, so the denominator comes first: 1/25 is
  // written as 25, then 1.
  PutLittleEndian(&header, static_cast<uint64_t>(den), 4);
  PutLittleEndian(&header, static_cast<uint64_t>(num), 4);
  // The count is 0 when the plan carries no timestamps, as the caller passes the size of that
  // list.
  PutLittleEndian(&header, frames, 4);
  // These last four bytes complete the 32 that the size field above announces.
  PutLittleEndian(&header, 0, 4);
  return header;
}

// Any alpha below 255 counts, and the scan stops at the first such pixel. An opaque frame is
// therefore read to its end.
bool HasTransparency(const Pixel* frame, size_t count) {
  return std::any_of(frame, frame + count, [](Pixel p) { return AlphaOf(p) != 255; });
}

std::string SecondsText(double seconds) {
  char buffer[32];
  // Fixed notation with six decimals: 1.5 becomes "1.500000". Very small values do not turn into
  // exponent notation.
  std::snprintf(buffer, sizeof buffer, "%.6f", seconds);
  return buffer;
}

// A still picture, decoded straight into the frame it is asked for: its
// size is known from the start, its pixels cost memory only there.
class ImageSource : public FrameSource {
 public:
  explicit ImageSource(const InputSpec& input) : still_(input.stillPicture) {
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

// "killed by signal 9 (Killed)".
std::string SignalText(int signal) {
#if defined(_WIN32)
  return "stopped with status " + std::to_string(128 + signal);
#else
  const char* name = strsignal(signal);
  return "killed by signal " + std::to_string(signal) + (name != nullptr ? " (" + std::string(name) + ")" : "");
#endif
}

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
      decoder_ = std::make_unique<Tool>(DecoderArguments(name, *video, selection_), Stream::Inherited(), Stream::Piped());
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
  FrameSelection selection_;
  std::unique_ptr<Tool> decoder_;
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

// Starts ffmpeg at the first frame, when it is known whether the frames
// carry alpha and so which codec keeps them.
class VideoSink : public FrameSink {
 public:
  VideoSink(const OutputSpec& output, const OutputPlan& plan)
      : path_(output.name), extension_(output.extension), plan_(plan), count_(PixelCount(plan.height, plan.width)) {
    if (output.sequence())
      sequence_ = std::make_unique<PendingSequence>(path_);
    else
      output_ = std::make_unique<PendingOutput>(path_);
    // Refuse what cannot work before anything renders.
    ChooseVideoCodec(path_, plan_.codec, false, plan_.width, plan_.height, InputPixelFormat());
  }
  void Write(const Pixel* frame) override {
    const bool alpha = HasTransparency(frame, count_);
    if (encoder_ == nullptr) Start(alpha);
    if (alpha && !codec_.keepsAlpha)
      throw CliError("frame " + std::to_string(written_ + 1) + " has transparent pixels, which " + codec_.codec +
                     " in a " + extension_ + " file cannot keep (the first frame was opaque); flatten them " +
                     "with --background COLOUR or write a file that keeps alpha: " + kAlphaChoices);
    std::string header;
    PutLittleEndian(&header, count_ * sizeof(Pixel), 4);
    const int64_t pts = written_ < plan_.framePts.size() ? plan_.framePts[written_] : static_cast<int64_t>(written_);
    PutLittleEndian(&header, static_cast<uint64_t>(pts), 8);
    ++written_;
    FILE* in = encoder_->child().input();
    if (std::fwrite(header.data(), 1, header.size(), in) != header.size() || !WriteRawFrame(in, frame, count_)) Fail();
  }
  void Finish() override {
    if (encoder_ == nullptr) throw CliError("no frames to write into " + path_);
    encoder_->child().CloseInput();
    if (encoder_->child().Wait() != 0) Fail();
    if (sequence_ != nullptr)
      sequence_->Commit(static_cast<int64_t>(written_));
    else
      output_->Commit();
  }

 private:
  void Start(bool alpha) {
    codec_ = ChooseVideoCodec(path_, plan_.codec, alpha, plan_.width, plan_.height, InputPixelFormat());
    std::vector<std::string> notices;
    const std::string& temporary = sequence_ != nullptr ? sequence_->path() : output_->path();
    encoder_ = std::make_unique<Tool>(EncoderArguments(temporary, plan_, codec_, &notices, &carried_), Stream::Piped(),
                                      Stream::Inherited());
    if (!codec_.notice.empty()) PrintNotice(codec_.notice);
    for (const std::string& notice : notices) PrintNotice(notice);
    const std::string header = IvfHeader(plan_.width, plan_.height, plan_.timeBase, plan_.framePts.size());
    if (std::fwrite(header.data(), 1, header.size(), encoder_->child().input()) != header.size()) Fail();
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
  std::vector<std::string> carried_;
  std::string path_;
  std::string extension_;
  OutputPlan plan_;
  // Declared before the encoder: it goes after ffmpeg has stopped writing.
  std::unique_ptr<PendingOutput> output_;
  std::unique_ptr<PendingSequence> sequence_;
  size_t count_;
  VideoCodecChoice codec_;
  size_t written_ = 0;
  std::unique_ptr<Tool> encoder_;
};

class PipeSink : public FrameSink {
 public:
  explicit PipeSink(const OutputPlan& plan) : count_(PixelCount(plan.height, plan.width)) {
    if (IsTerminal(stdout)) throw CliError("raw frames are not written to a terminal; redirect standard output");
    UseBinaryStandardStreams();
  }
  void Write(const Pixel* frame) override {
    // A write that fails here is taken as the reader having gone away, which main treats as a
    // normal end.
    if (!WriteRawFrame(stdout, frame, count_)) throw OutputClosed{};
  }
  void Finish() override {}

 private:
  size_t count_;
};

}  // namespace

// With the explicit protocol, a name such as "a:b.mp4" is not read as a protocol called "a", and
// one that starts with a dash is not read as an option.
std::string FileUrl(const std::string& path) { return "file:" + path; }

// Outputs that cannot be read stay as they are, so callers set defaults first. "30000/1001" sets
// both numbers; "25" sets num and leaves den alone.
void ParseRational(const std::string& text, int64_t* num, int64_t* den) {
  const size_t slash = text.find('/');
  std::from_chars(text.data(), text.data() + (slash == std::string::npos ? text.size() : slash), *num);
  if (slash != std::string::npos) std::from_chars(text.data() + slash + 1, text.data() + text.size(), *den);
}

std::vector<std::string> ProbeArguments(const std::string& path, const std::vector<std::string>& inputOptions,
                                        bool frames) {
  std::vector<std::string> args = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams"};
  // Listing the frames makes ffprobe go through the whole clip, so it is asked for only when the
  // caller does not know the count.
  if (frames) args.insert(args.end(), {"-show_entries", "frame=best_effort_timestamp,interlaced_frame,top_field_first"});
  args.insert(args.end(), {"-of", "json"});
  // Input options such as -framerate must come before the file they apply to.
  args.insert(args.end(), inputOptions.begin(), inputOptions.end());
  args.push_back(FileUrl(path));
  return args;
}

// A second query, because the first selects only the video stream and so never shows audio or
// subtitles.
std::vector<std::string> StreamListArguments(const std::string& path) {
  return {"ffprobe", "-v", "error", "-show_entries", "stream=index,codec_type,codec_name:format=start_time", "-of",
          "json", FileUrl(path)};
}

VideoInfo ParseProbeOutput(const std::string& json, const std::string& path, int32_t knownFrames) {
  // With the last argument false, broken JSON gives a discarded value instead of an exception, and
  // the check below turns it into our own message.
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("streams") || !parsed["streams"].is_array() ||
      parsed["streams"].empty())
    throw CliError("cannot decode " + path + ": no video stream");
  const nlohmann::json& stream = parsed["streams"][0];
  VideoInfo info;
  info.width = JsonInt(stream, "width");
  info.height = JsonInt(stream, "height");
  info.frameRate = JsonString(stream, "r_frame_rate");
  // ffprobe writes "0/0" when it knows no rate; used as it is, that would be a division by zero
  // further on.
  if (info.frameRate.empty() || info.frameRate == "0/0") info.frameRate = "25";
  if (!JsonString(stream, "time_base").empty()) info.timeBase = JsonString(stream, "time_base");
  info.pixelFormat = JsonString(stream, "pix_fmt");
  info.colorSpace = JsonString(stream, "color_space");
  info.colorRange = JsonString(stream, "color_range");
  info.colorTransfer = JsonString(stream, "color_transfer");
  info.colorPrimaries = JsonString(stream, "color_primaries");
  // The rotation may be negative. For -90 the formula below gives ((-90 % 180) + 180) % 180 = 90,
  // so width and height are exchanged; for 180 it gives 0 and they stay.
  if (stream.contains("side_data_list") && stream["side_data_list"].is_array())
    for (const nlohmann::json& side : stream["side_data_list"])
      if (side.contains("rotation") && side["rotation"].is_number()) info.rotation = side["rotation"].get<int32_t>();
  // The decoder turns the picture upright: a quarter turn exchanges the sides.
  if (((info.rotation % 180) + 180) % 180 == 90) std::swap(info.width, info.height);
  if (parsed.contains("frames") && parsed["frames"].is_array()) {
    // Starts at -1 so that a first frame without a timestamp gets 0. After a frame at 10, one
    // without a timestamp gets 11.
    int64_t previous = -1;
    for (const nlohmann::json& frame : parsed["frames"]) {
      // A frame without a timestamp follows the one before.
      int64_t pts = frame.contains("best_effort_timestamp") && frame["best_effort_timestamp"].is_number_integer()
                        ? frame["best_effort_timestamp"].get<int64_t>()
                        : previous + 1;
      info.framePts.push_back(pts);
      previous = pts;
    }
  }
  // With a known count ProbeVideo asks for no frames, so framePts stays empty and the field order
  // below is not determined either.
  info.frameCount = knownFrames > 0 ? knownFrames : static_cast<int32_t>(info.framePts.size());
  // Interlace as the decoder flags the frames: containers' own field order
  // tags disagree with their codecs too often to be trusted.
  if (!info.framePts.empty()) {
    const nlohmann::json& frame = parsed["frames"][0];
    // The first frame speaks for the whole clip: "tt" when its top field comes first, "bb"
    // otherwise.
    if (JsonInt(frame, "interlaced_frame") == 1) info.fieldOrder = JsonInt(frame, "top_field_first") == 1 ? "tt" : "bb";
  }
  // Callers can rely on a positive size and at least one frame in what is returned.
  if (info.width <= 0 || info.height <= 0 || info.frameCount <= 0)
    throw CliError("cannot decode " + path + ": no frames in its video stream");
  return info;
}

void ParseStreamList(const std::string& json, VideoInfo* info) {
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  // Audio and subtitles are extras, so unreadable output leaves info as it was instead of failing
  // the probe.
  if (parsed.is_discarded() || !parsed.contains("streams") || !parsed["streams"].is_array()) return;
  if (parsed.contains("format") && !JsonString(parsed["format"], "start_time").empty())
    info->fileStart = std::stod(JsonString(parsed["format"], "start_time"));
  // The index is ffprobe's number among all streams of the file, which EncoderArguments later uses
  // in -map. Data and attachment streams are skipped.
  for (const nlohmann::json& stream : parsed["streams"]) {
    const std::string type = JsonString(stream, "codec_type");
    if (type == "audio" || type == "subtitle")
      info->otherStreams.push_back({JsonInt(stream, "index"), type, JsonString(stream, "codec_name")});
  }
}

std::vector<std::string> DecoderArguments(const std::string& path, const VideoInfo& info,
                                          const FrameSelection& selection) {
  std::string filters;
  auto add = [&](const std::string& filter) { filters += (filters.empty() ? "" : ",") + filter; };
  if (selection.start > 0 || selection.count > 0)
    add("trim=start_frame=" + std::to_string(selection.start) +
        (selection.count > 0 ? ":end_frame=" + std::to_string(selection.start + selection.count) : ""));
  if (selection.stride > 1)
    add("select='eq(mod(n," + std::to_string(selection.stride) + ")," + std::to_string(selection.offset) + ")'");
  // Full-range bgra converted with the clip's own matrix and range, not
  // the converter's guess. Subsampled chroma is repeated over its pixels
  // here and averaged over the same pixels on the way out, so that an
  // unchanged picture comes back as it was.
  if (IsYuv(info.pixelFormat))
    add("scale=in_color_matrix=" + ScaleMatrix(ColourOf(info).space) + ":in_range=" + ColourOf(info).range +
        ":out_range=pc:flags=neighbor+accurate_rnd+full_chroma_int");
  add("format=bgra");
  // The decoder turns the picture upright as players do; every frame passes
  // once with its own timestamp.
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin"};
  args.insert(args.end(), info.inputOptions.begin(), info.inputOptions.end());
  args.insert(args.end(), {"-i", FileUrl(path), "-map", "0:v:0", "-vf", filters, "-vsync", "passthrough", "-f",
                           "rawvideo", "-pix_fmt", "bgra", "-"});
  return args;
}

VideoCodecChoice ChooseVideoCodec(const std::string& path, const std::string& asked, bool alpha, int32_t width,
                                  int32_t height, const std::string& inputPixelFormat) {
  const std::string ext = LowerExtension(path);
  const ContainerCodecs* container = nullptr;
  for (const ContainerCodecs& c : kContainers)
    if (ext == c.extension) container = &c;
  VideoCodecChoice choice;
  choice.codec = asked;
  if (asked.empty() && container != nullptr) {
    if (alpha && container->alpha == nullptr)
      throw CliError("the frames have transparent pixels, which a " + ext +
                     " file cannot keep; flatten them with --background COLOUR or write a file that keeps alpha: " +
                     kAlphaChoices);
    choice.codec = alpha ? container->alpha : container->opaque;
  }
  const bool known = std::any_of(std::begin(kCodecFormats), std::end(kCodecFormats),
                                 [&](const CodecFormat& format) { return choice.codec == format.codec; });
  // An encoder vfx does not know is ffmpeg's to judge (CheckOutput tries it).
  if (container != nullptr && !container->holds.empty() && known && !Contains(container->holds, choice.codec)) {
    std::string list;
    for (const std::string& codec : container->holds) list += (list.empty() ? "" : ", ") + codec;
    throw CliError("a " + ext + " file cannot hold " + choice.codec + " video; it holds " + list);
  }
  // A codec vfx does not know: ffmpeg picks its pixel format, alpha or not.
  choice.keepsAlpha = true;
  for (const CodecFormat& format : kCodecFormats) {
    if (choice.codec != format.codec) continue;
    if (alpha && format.alpha == nullptr)
      throw CliError("the frames have transparent pixels, which " + choice.codec + " in a " + ext +
                     " file cannot keep; flatten them with --background COLOUR or write a file that keeps alpha: " +
                     kAlphaChoices);
    choice.pixelFormat = alpha ? format.alpha : format.opaque;
    choice.keepsAlpha = format.alpha != nullptr;
    choice.rgb = format.rgb;
    // H.264 and H.265 code 4:2:0 at even sides only: an odd side keeps
    // every pixel in 4:4:4, which fewer players play; that is said.
    if (!alpha && format.oddSides != nullptr && (width % 2 != 0 || height % 2 != 0)) {
      choice.pixelFormat = format.oddSides;
      choice.notice = std::to_string(width) + "x" + std::to_string(height) + " has an odd side, which " + choice.codec +
                      " cannot code as yuv420p: writing " + choice.pixelFormat +
                      ", which keeps every pixel but which browsers and many players do not play; for those, make "
                      "both sides even (with a crop) first";
    }
  }
  for (const CodecFilter& filter : kCodecFilters)
    if (choice.codec == filter.codec) choice.filters = filter.filters;
  if (alpha && choice.codec == "gif")
    choice.notice = "a .gif file keeps one transparent colour: pixels less than half opaque become transparent, "
                    "the others opaque; --background COLOUR flattens them onto a colour instead";
  // Lossless of YUV footage stays in the footage's own format.
  if (choice.codec == "ffv1" && !alpha && IsYuv(inputPixelFormat)) {
    choice.pixelFormat = inputPixelFormat;
    choice.rgb = false;
  }
  // Quality settings where ffmpeg's defaults fail or look poor: constant
  // quality for VP8/VP9 (VP8 cannot use its alternate reference frames
  // with alpha), the 4444 profile for ProRes with alpha.
  if (choice.codec == "prores_ks" && alpha) choice.options = {"-profile:v", "4444"};
  if (choice.codec == "libvpx-vp9") choice.options = {"-b:v", "0", "-crf", "30"};
  if (choice.codec == "libvpx") choice.options = {"-b:v", "2M", "-crf", "10", "-auto-alt-ref", "0"};
  return choice;
}

std::vector<std::string> EncoderArguments(const std::string& path, const OutputPlan& plan,
                                          const VideoCodecChoice& video, std::vector<std::string>* notices,
                                          std::vector<std::string>* carriedStreams) {
  // -xerror: a write that fails (a full disk) ends ffmpeg with a failure; it
  // would otherwise report success over a truncated file.
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-xerror", "-f", "ivf", "-c:v", "rawvideo", "-i", "-"};
  const VideoInfo* input = plan.input;
  std::vector<const OtherStream*> carried;
  std::vector<std::string> streamCodecs;
  const std::string ext = LowerExtension(path);
  // A picture sequence holds pictures only.
  if (input != nullptr && plan.keepOtherStreams && !plan.sequence) {
    for (const OtherStream& stream : input->otherStreams) {
      std::string codec = "copy";
      for (const StreamRule& rule : kStreamRules) {
        if (ext != rule.extension || stream.type != rule.type || Contains(rule.holds, stream.codec)) continue;
        const bool picture = Contains(kPictureSubtitles, stream.codec);
        if (rule.fallback == nullptr || picture) {
          notices->push_back("the " + stream.type + " stream " + std::to_string(stream.index) + " (" + stream.codec +
                             ") is left out: a " + ext + " file cannot hold it");
          codec.clear();
        } else {
          codec = rule.fallback;
          notices->push_back("the " + stream.type + " stream " + std::to_string(stream.index) + " (" + stream.codec +
                             ") is re-encoded as " + codec + ": a " + ext + " file cannot hold " + stream.codec);
        }
      }
      if (codec.empty()) continue;
      carried.push_back(&stream);
      streamCodecs.push_back(codec);
      if (carriedStreams != nullptr)
        carriedStreams->push_back("the " + stream.type + " stream " + std::to_string(stream.index) + " (" +
                                  (codec == "copy" ? stream.codec : codec) + ")");
    }
  }
  if (!carried.empty()) {
    if (plan.inputStart > 0) args.insert(args.end(), {"-ss", SecondsText(plan.inputStart)});
    if (plan.inputDuration > 0) args.insert(args.end(), {"-t", SecondsText(plan.inputDuration)});
    args.insert(args.end(), {"-i", FileUrl(input->path)});
  }
  args.insert(args.end(), {"-map", "0:v"});
  for (const OtherStream* stream : carried) args.insert(args.end(), {"-map", "1:" + std::to_string(stream->index)});
  if (!video.codec.empty()) args.insert(args.end(), {"-c:v", video.codec});
  args.insert(args.end(), video.options.begin(), video.options.end());

  // Back to the input's own matrix and range as it was read (BT.709
  // limited for pictures and raw frames), tagged in full so that players
  // convert the same way, untagged input included.
  ClipColour colour = input != nullptr ? ColourOf(*input) : ClipColour{"bt709", "tv", "bt709", "bt709"};
  for (const FixedColour& fixed : kFixedColours) {
    if (video.codec != fixed.codec) continue;
    colour.space = fixed.colorSpace;
    colour.range = fixed.colorRange;
  }
  std::string filters;
  if (!video.rgb && (video.pixelFormat.empty() || IsYuv(video.pixelFormat))) {
    filters = "scale=out_color_matrix=" + ScaleMatrix(colour.space) + ":out_range=" + colour.range +
              ":flags=area+accurate_rnd+full_chroma_int";
    // On the frames as well: some encoders (ProRes) take their tags from the frames only.
    filters += ",setparams=colorspace=" + colour.space + ":range=" + colour.range + ":color_trc=" + colour.transfer +
               ":color_primaries=" + colour.primaries;
    args.insert(args.end(), {"-colorspace", colour.space, "-color_range", colour.range, "-color_trc", colour.transfer,
                             "-color_primaries", colour.primaries});
  }
  if (!plan.fieldOrder.empty()) {
    // Flagged as interlaced, and coded so where the codec can.
    filters = std::string(plan.fieldOrder == "tt" ? "setfield=tff" : "setfield=bff") + (filters.empty() ? "" : ",") + filters;
    args.insert(args.end(), {"-field_order", plan.fieldOrder});
    if (video.codec == "libx264" || video.codec == "mpeg4" || video.codec == "prores_ks")
      args.insert(args.end(), {"-flags", "+ildct+ilme"});
  }
  if (!video.pixelFormat.empty()) filters += (filters.empty() ? "" : ",") + std::string("format=") + video.pixelFormat;
  if (!video.filters.empty()) filters += (filters.empty() ? "" : ",") + video.filters;
  if (!filters.empty()) args.insert(args.end(), {"-vf", filters});
  for (size_t i = 0; i < carried.size(); ++i)
    args.insert(args.end(), {"-c:" + std::to_string(i + 1), streamCodecs[i]});
  // A part of a clip: no audio or subtitle runs on past its video.
  if (!carried.empty() && plan.inputDuration > 0) args.insert(args.end(), {"-t", SecondsText(plan.inputDuration)});
  args.insert(args.end(), {"-vsync", "passthrough", "-y", FileUrl(path)});
  return args;
}

const VideoInfo& ProbeVideo(const std::string& path, bool sequence, const std::string& sequenceRate,
                            int32_t knownFrames) {
  static std::vector<std::pair<std::string, std::unique_ptr<VideoInfo>>> probed;
  for (const auto& [name, info] : probed)
    if (name == path) return *info;
  std::error_code ec;
  if (!sequence)
    CheckInputFile(path);
  else if (!std::filesystem::is_regular_file(SequenceFileName(path, 1), ec) &&
           !std::filesystem::is_regular_file(SequenceFileName(path, 0), ec))
    throw CliError("cannot open " + path + ": " + std::strerror(ENOENT) + " (no file numbered 0 or 1)");
  std::vector<std::string> inputOptions;
  if (sequence && !sequenceRate.empty()) inputOptions = {"-framerate", sequenceRate};
  auto run = [&](const std::vector<std::string>& argv) {
    const std::unique_ptr<FILE, int (*)(FILE*)> output(OpenTemporaryFile(), &std::fclose);
    if (output == nullptr) throw CliError("cannot create a temporary file");
    Tool probe(argv, Stream::Inherited(), Stream::ToFile(output.get()));
    if (probe.WaitUnlessInterrupted() != 0) throw CliError("cannot decode " + path + ": " + probe.Diagnostics());
    return ReadWholeFile(output.get());
  };
  auto info = std::make_unique<VideoInfo>(
      ParseProbeOutput(run(ProbeArguments(path, inputOptions, knownFrames == 0)), path, knownFrames));
  info->inputOptions = inputOptions;
  ParseStreamList(run(StreamListArguments(path)), info.get());
  info->path = path;
  probed.emplace_back(path, std::move(info));
  return *probed.back().second;
}

std::unique_ptr<FrameSource> OpenSource(const InputSpec& input, const FrameSelection& selection) {
  switch (input.kind) {
    case InputKind::kPipe: return std::make_unique<PipeSource>(input);
    case InputKind::kStill: return std::make_unique<ImageSource>(input);
    case InputKind::kSequence:
    case InputKind::kClip: break;
  }
  return std::make_unique<VideoSource>(input, selection);
}

std::unique_ptr<FrameSink> OpenSink(const OutputSpec& output, const OutputPlan& plan) {
  switch (output.kind) {
    case OutputKind::kPipe: return std::make_unique<PipeSink>(plan);
    case OutputKind::kPicture: return std::make_unique<StillSink>(output.name, plan);
    case OutputKind::kSequence:
    case OutputKind::kVideo: break;
  }
  return std::make_unique<VideoSink>(output, plan);
}

void CheckOutput(const std::string& name, const std::string& codec) { CheckOutput(DescribeOutput(name), codec); }

void CheckOutput(const OutputSpec& output, const std::string& codec) {
  if (output.pipe()) return;
  const std::string& name = output.name;
  const std::string& ext = output.extension;
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) throw CliError("cannot write " + name + ": " + std::strerror(EISDIR));
  if (ext.size() < 2)
    throw CliError("cannot write " + name + ": its name has no extension to choose the format by; pictures are " +
                   PictureFormatList() + ", videos any container this ffmpeg writes (.mp4, .mkv, .mov, .webm, ...)");
  CheckOutputFolder(output.sequence() ? SequenceFileName(name, 1) : name);
  if (output.picture()) return;
  // Anything else is ffmpeg's to write: one small frame shows whether this
  // ffmpeg can, before a clip is probed or a frame rendered.
  const VideoCodecChoice choice = ChooseVideoCodec(name, codec, false, 16, 16);
  const std::filesystem::path trialName =
      std::filesystem::temp_directory_path() / ("vfx-check" + std::string(output.sequence() ? "-%d" : "") + ext);
  std::unique_ptr<PendingOutput> single;
  std::unique_ptr<PendingSequence> numbered;
  if (output.sequence())
    numbered = std::make_unique<PendingSequence>(trialName);
  else
    single = std::make_unique<PendingOutput>(trialName);
  const std::string trial = numbered != nullptr ? numbered->path() : single->path();
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=c=black:s=16x16:r=25",
                                   "-frames:v", "1"};
  if (!choice.codec.empty()) args.insert(args.end(), {"-c:v", choice.codec});
  args.insert(args.end(), choice.options.begin(), choice.options.end());
  if (!choice.pixelFormat.empty()) args.insert(args.end(), {"-pix_fmt", choice.pixelFormat});
  args.insert(args.end(), {"-y", FileUrl(trial)});
  Tool ffmpeg(args, Stream::Inherited(), Stream::Inherited());
  if (ffmpeg.WaitUnlessInterrupted() == 0) return;
  const std::string messages = ffmpeg.Messages();
  if (messages.find("suitable output format") != std::string::npos ||
      messages.find("choose an output format") != std::string::npos)
    throw CliError("cannot write " + name + ": this ffmpeg knows no format for " + ext + " files");
  if (messages.find("Unknown encoder") != std::string::npos)
    throw CliError("cannot write " + name + ": this ffmpeg has no encoder called " + choice.codec +
                   " (ffmpeg -encoders lists those it has)");
  // ffmpeg's reason, about the user's file rather than the trial's.
  std::string reason = ffmpeg.Diagnostics();
  for (const std::string& shown : {FileUrl(trial), trial})
    for (size_t at; (at = reason.find(shown)) != std::string::npos;) reason.replace(at, shown.size(), name);
  throw CliError("cannot write " + name + ": this ffmpeg cannot write a " + ext + " file" +
                 (choice.codec.empty() ? std::string() : " with " + choice.codec) + " (" + reason + ")");
}

namespace {

// Seconds from a file's first video packet to the end of its last: what
// the next piece is placed after, whatever its audio or subtitles last.
double VideoDuration(const std::string& path) {
  const std::unique_ptr<FILE, int (*)(FILE*)> output(OpenTemporaryFile(), &std::fclose);
  if (output == nullptr) throw CliError("cannot create a temporary file");
  Tool probe({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,duration_time",
              "-of", "json", FileUrl(path)},
             Stream::Inherited(), Stream::ToFile(output.get()));
  if (probe.WaitUnlessInterrupted() != 0) throw CliError("cannot decode " + path + ": " + probe.Diagnostics());
  const nlohmann::json parsed = nlohmann::json::parse(ReadWholeFile(output.get()), nullptr, false);
  // Takes the smallest start and the largest end because packets come in decoding order, not
  // display order. With 0.04 s packets at 0.00, 0.08 and 0.04 the end is 0.12 and the duration
  // 0.12.
  double first = 0, end = 0;
  bool any = false;
  if (!parsed.is_discarded() && parsed.contains("packets"))
    for (const nlohmann::json& packet : parsed["packets"]) {
      const std::string pts = JsonString(packet, "pts_time"), duration = JsonString(packet, "duration_time");
      // A packet without a time cannot be placed and is skipped; one without a duration counts as
      // ending where it starts.
      if (pts.empty()) continue;
      const double start = std::stod(pts);
      first = any ? std::min(first, start) : start;
      end = std::max(end, start + (duration.empty() ? 0.0 : std::stod(duration)));
      any = true;
    }
  if (!any) throw CliError("cannot join " + path + ": it has no video");
  return end - first;
}

}  // namespace

void JoinPieces(const std::vector<std::string>& pieces, const std::string& output) {
  if (pieces.empty()) throw CliError("join needs the pieces to join");
  std::string list = "ffconcat version 1.0\n";
  for (const std::string& piece : pieces) {
    CheckInputFile(piece);
    // A line break in a name would start a directive of its own.
    if (piece.find_first_of("\r\n") != std::string::npos) throw CliError("cannot join " + piece + ": its name has a line break");
    std::string quoted;
    // Inside single quotes the list format knows no escape, so a quote closes the string, adds an
    // escaped one and opens it again: it's becomes it'\''s. The path is made absolute because the
    // list would otherwise be read relative to its own folder.
    for (char c : std::filesystem::absolute(piece).string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    // The explicit duration tells ffmpeg where the next piece starts, even when audio runs longer
    // than the video.
    list += "file 'file:" + quoted + "'\nduration " + SecondsText(VideoDuration(piece)) + "\n";
  }
  // Checked before the output is touched, since writing it would destroy a piece that is still to
  // be read.
  for (const std::string& piece : pieces)
    if (SameFile(piece, output)) throw CliError("the output " + output + " is also a piece; choose another output name");
  // For out/all.mp4 the list is based on out/all.ffconcat. It is never committed, as only this
  // ffmpeg run needs it.
  PendingOutput listFile(std::filesystem::path(output).parent_path() / (std::filesystem::path(output).stem().string() + ".ffconcat"));
  {
    FILE* file = std::fopen(listFile.path().c_str(), "wb");
    // fclose is checked too because buffered text may only reach the disk there. The list must be
    // complete before ffmpeg opens it.
    if (file == nullptr || std::fwrite(list.data(), 1, list.size(), file) != list.size() || std::fclose(file) != 0)
      throw CliError("cannot write the list of pieces beside " + output);
  }
  PendingOutput joined(output);
  // "-safe 0" permits the absolute names with their protocol, "-map 0" takes every stream and "-c
  // copy" passes the packets on unchanged.
  Tool ffmpeg({"ffmpeg", "-v", "error", "-nostdin", "-f", "concat", "-safe", "0", "-i", FileUrl(listFile.path()),
               "-map", "0", "-c", "copy", "-y", FileUrl(joined.path())},
              Stream::Inherited(), Stream::Inherited());
  if (ffmpeg.WaitUnlessInterrupted() != 0)
    throw CliError("cannot join the pieces into " + output + ": " + ffmpeg.Diagnostics());
  // Reached only when ffmpeg succeeded, so a failed join does not replace an existing output.
  joined.Commit();
}

// Starts the child directly because Tool throws when a program is missing, while here that is a
// valid answer: an empty string, which VersionText words for the user.
std::string FfmpegVersion() {
  std::string error;
  const auto child = ChildProcess::Start({"ffmpeg", "-version"}, Stream::Inherited(), Stream::Piped(), Stream::Inherited(), &error);
  if (child == nullptr) return "";
  // The version stands in the first line, so one fgets is enough; a longer line is cut to 255
  // characters.
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, child->output()) != nullptr;
  child->CloseOutput();
  if (child->Wait() != 0 || !read) return "";
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace vfxcli
