#include "host/cli/codec_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include "host/cli/cli_error.h"
#include "host/cli/media_names.h"

namespace vfxcli {

namespace {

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

// Audio and subtitle streams a container holds as they are; others are
// re-encoded with `fallback`, or left out when there is none. A container
// without a rule for a type holds every codec of it.
struct StreamRule {
  const char* extension;
  const char* type;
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
constexpr FixedColour kFixedColours[] = {{"mjpeg", "smpte170m", "pc"}};

// Codecs that can code fields apart.
const std::vector<std::string> kInterlacedCodecs = {"libx264", "mpeg4", "prores_ks"};

// Encoders that write HDR side data into their pictures when told by their
// own parameters: x265 counts chromaticity in 1/50000 and luminance in
// 1/10000 cd/m², SVT-AV1 takes decimals.
struct SideDataWriter {
  const char* codec;
  const char* option;
  const char* display;  // the parameters' names
  const char* light;
  bool decimal;
};
constexpr SideDataWriter kSideDataWriters[] = {
    {"libx265", "-x265-params", "master-display", "max-cll", false},
    {"libsvtav1", "-svtav1-params", "mastering-display", "content-light", true},
};

// Containers whose timeline starts at 0 whatever the times of the frames
// (a single WebP picture has no timeline to lose).
const std::vector<std::string> kStartsAtZero = {".avi", ".mxf", ".gif", ".apng"};
// Muxers that add a delay of their own unless told to keep the times given.
struct StartOptions {
  const char* extension;
  std::vector<std::string> options;
};
const StartOptions kStartOptions[] = {
    {".ts", {"-mpegts_copyts", "1"}}, {".m2ts", {"-mpegts_copyts", "1"}}, {".mts", {"-mpegts_copyts", "1"}}};

// Pixel formats of more than 8 bits a channel, as ffmpeg names them: a
// depth after the layout (gbrp10le, gray12, ya16, x2rgb10), the packed
// 4:2:0/4:2:2/4:4:4 formats (p010le, p216), 48- and 64-bit RGB, and floats.
const std::regex kDeepFormat(
    "(?:p|gray|ya|y2|rgb|bgr|xyz)(9|10|12|14|16)(?:le|be)?$|^p[024](10|12|16)(?:le|be)?$|"
    "(?:rgba?|bgra?)(48|64)(?:le|be)?$|f(16|32)(?:le|be)?$");

// `value` counted in 1/`per`, rounded: x265's units.
std::string Units(double value, double per) { return std::to_string(std::llround(value * per)); }

}  // namespace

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

std::string StreamCodec(const std::string& ext, const OtherStream& stream, std::vector<std::string>* notices) {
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
  return codec;
}

bool FixedColourOf(const std::string& codec, std::string* colorSpace, std::string* colorRange) {
  bool fixed = false;
  for (const FixedColour& colour : kFixedColours) {
    if (codec != colour.codec) continue;
    *colorSpace = colour.colorSpace;
    *colorRange = colour.colorRange;
    fixed = true;
  }
  return fixed;
}

bool CodesInterlace(const std::string& codec) { return Contains(kInterlacedCodecs, codec); }

std::string ScaleMatrix(const std::string& colorSpace) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"bt709", "bt709"}, {"smpte170m", "smpte170m"}, {"bt470bg", "bt470"},
      {"bt2020nc", "bt2020"}, {"bt2020c", "bt2020"}, {"fcc", "fcc"}, {"smpte240m", "smpte240m"}};
  for (const auto& [probe, scale] : kNames)
    if (colorSpace == probe) return scale;
  return "bt709";
}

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

ClipColour DefaultColour() { return {"bt709", "tv", "bt709", "bt709"}; }

bool IsYuv(const std::string& pixelFormat) {
  return pixelFormat.rfind("yuv", 0) == 0 || pixelFormat.rfind("nv", 0) == 0 || pixelFormat.rfind("yuyv", 0) == 0 ||
         pixelFormat.rfind("uyvy", 0) == 0 || pixelFormat.rfind("p01", 0) == 0;
}

int32_t ChannelBits(const std::string& pixelFormat) {
  std::smatch match;
  if (!std::regex_search(pixelFormat, match, kDeepFormat)) return 8;
  if (match[3].matched) return 16;  // 48- or 64-bit RGB
  for (int group : {1, 2, 4})
    if (match[group].matched) return std::stoi(match[group].str());
  return 8;
}

std::string SideDataOf(const VideoInfo& input) {
  const bool display = input.masteringDisplay.present, light = input.contentLight.present;
  return display && light ? "mastering display and content light levels"
         : display        ? "mastering display"
         : light          ? "content light levels"
                          : "";
}

std::string SideDataLost(const VideoInfo& input, const std::string& what, const std::string& holder,
                         const std::string& ext) {
  // The way out: an encoder that writes it, in a container that holds that encoder.
  const std::string keeper = ext == ".webm" ? "libsvtav1" : "libx265";
  return "the HDR metadata of " + input.path + " (" + what + ") is left out: " + holder +
         " cannot hold it; a video written with --codec " + keeper + " keeps it";
}

std::vector<std::string> SideDataOptions(const std::string& codec, const VideoInfo& input, std::string* lost) {
  lost->clear();
  const std::string what = SideDataOf(input);
  if (what.empty()) return {};
  const SideDataWriter* writer = nullptr;
  for (const SideDataWriter& w : kSideDataWriters)
    if (codec == w.codec) writer = &w;
  if (writer == nullptr) {
    *lost = what;
    return {};
  }
  char text[64];
  std::string params;
  const MasteringDisplay& m = input.masteringDisplay;
  if (m.present) {
    params = std::string(writer->display) + "=";
    const std::pair<const char*, const double*> points[] = {
        {"G", m.green}, {"B", m.blue}, {"R", m.red}, {"WP", m.white}};
    for (const auto& [name, xy] : points) {
      if (writer->decimal) {
        std::snprintf(text, sizeof text, "%s(%.5f,%.5f)", name, xy[0], xy[1]);
        params += text;
      } else {
        params += std::string(name) + "(" + Units(xy[0], 50000) + "," + Units(xy[1], 50000) + ")";
      }
    }
    if (writer->decimal) {
      std::snprintf(text, sizeof text, "L(%.4f,%.4f)", m.maxLuminance, m.minLuminance);
      params += text;
    } else {
      params += "L(" + Units(m.maxLuminance, 10000) + "," + Units(m.minLuminance, 10000) + ")";
    }
  }
  if (input.contentLight.present)
    params += (params.empty() ? "" : ":") + std::string(writer->light) + "=" +
              std::to_string(input.contentLight.maxContent) + "," + std::to_string(input.contentLight.maxAverage);
  return {writer->option, params};
}

bool KeepsStart(const std::string& ext, std::vector<std::string>* options) {
  options->clear();
  if (Contains(kStartsAtZero, ext)) return false;
  for (const StartOptions& rule : kStartOptions)
    if (ext == rule.extension) *options = rule.options;
  return true;
}

}  // namespace vfxcli
