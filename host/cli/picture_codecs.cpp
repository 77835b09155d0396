#include "host/cli/picture_codecs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
// The encoders of the pictures vfx writes; PNG decoding is png_decoder.cpp.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "host/cli/child_process.h"
#include "host/cli/cli_error.h"
#include "host/cli/files.h"
#include "host/cli/media_names.h"
#include "host/cli/png_codec.h"

namespace vfxcli {

namespace {

PictureLimits pictureLimits;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// A file being written, and the first error of its writes.
struct OutputFile {
  FILE* file = nullptr;
  int error = 0;
  void Write(const void* data, size_t size) {
    if (error != 0 || size == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, size, file) != size) error = errno != 0 ? errno : EIO;
  }
};

void WriteToFile(void* context, void* data, int size) {
  static_cast<OutputFile*>(context)->Write(data, static_cast<size_t>(size));
}

// A frame to be written: height rows of width Pixels.
struct FrameView {
  int32_t width;
  int32_t height;
  const Pixel* pixels;
  size_t count() const { return PixelCount(height, width); }
};

bool IsOpaque(const FrameView& frame) {
  return std::all_of(frame.pixels, frame.pixels + frame.count(), [](Pixel p) { return AlphaOf(p) == 255; });
}

// Interleaved 8-bit samples of `count` Pixels into `out`: RGB, or RGBA when `alpha`.
void ToSamples(const Pixel* pixels, size_t count, bool alpha, uint8_t* out) {
  const size_t channels = alpha ? 4 : 3;
  for (size_t i = 0; i < count; ++i, out += channels) {
    const Pixel p = pixels[i];
    out[0] = static_cast<uint8_t>(RedOf(p));
    out[1] = static_cast<uint8_t>(GreenOf(p));
    out[2] = static_cast<uint8_t>(BlueOf(p));
    if (alpha) out[3] = static_cast<uint8_t>(AlphaOf(p));
  }
}

// The writer of small PNGs holds the whole picture filtered and compressed
// besides the frame, some 12 bytes a pixel; past this many pixels (100 MB of
// that) the rows stream through the PNG encoder of png_encoder.cpp instead.
constexpr size_t kStreamedPngPixels = size_t{1} << 23;

// Baseline TIFF, uncompressed 8-bit RGB, or RGBA with unassociated alpha:
// the header, then the rows as they are converted.
void WriteTiff(const std::string& name, const FrameView& frame, bool alpha, OutputFile* out) {
  const uint32_t channels = alpha ? 4 : 3;
  const uint64_t stripBytes = static_cast<uint64_t>(frame.count()) * channels;
  if (frame.width <= 0 || frame.height <= 0 || stripBytes > UINT32_MAX - 4096)
    throw CliError("cannot write " + name + ": " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                   " is too large for a TIFF file");
  // Header, one directory, its out-of-line values, then the one strip.
  const uint16_t entries = alpha ? 14 : 13;
  const uint32_t directory = 8;
  const uint32_t bitsAt = directory + 2 + 12u * entries + 4;
  const uint32_t resolutionAt = bitsAt + 2 * channels;
  const uint32_t stripAt = resolutionAt + 16;
  std::string header = "II";
  PutLittleEndian(&header, 42, 2);
  PutLittleEndian(&header, directory, 4);
  PutLittleEndian(&header, entries, 2);
  enum : uint16_t { kShort = 3, kLong = 4, kRational = 5 };
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    PutLittleEndian(&header, tag, 2);
    PutLittleEndian(&header, type, 2);
    PutLittleEndian(&header, count, 4);
    PutLittleEndian(&header, value, 4);  // a SHORT sits in the low half
  };
  entry(256, kLong, 1, static_cast<uint32_t>(frame.width));   // ImageWidth
  entry(257, kLong, 1, static_cast<uint32_t>(frame.height));  // ImageLength
  entry(258, kShort, channels, bitsAt);                       // BitsPerSample: 8 each
  entry(259, kShort, 1, 1);                                   // Compression: none
  entry(262, kShort, 1, 2);                                   // PhotometricInterpretation: RGB
  entry(273, kLong, 1, stripAt);                              // StripOffsets
  entry(277, kShort, 1, channels);                            // SamplesPerPixel
  entry(278, kLong, 1, static_cast<uint32_t>(frame.height));  // RowsPerStrip: all
  entry(279, kLong, 1, static_cast<uint32_t>(stripBytes));    // StripByteCounts
  entry(282, kRational, 1, resolutionAt);                     // XResolution
  entry(283, kRational, 1, resolutionAt + 8);                 // YResolution
  entry(284, kShort, 1, 1);                                   // PlanarConfiguration: interleaved
  entry(296, kShort, 1, 2);                                   // ResolutionUnit: inch
  if (alpha) entry(338, kShort, 1, 2);                        // ExtraSamples: unassociated alpha
  PutLittleEndian(&header, 0, 4);                                   // no next directory
  for (uint32_t c = 0; c < channels; ++c) PutLittleEndian(&header, 8, 2);
  for (int i = 0; i < 2; ++i) {  // 72 dots an inch
    PutLittleEndian(&header, 72, 4);
    PutLittleEndian(&header, 1, 4);
  }
  out->Write(header.data(), header.size());
  const size_t width = static_cast<size_t>(frame.width);
  std::vector<uint8_t> row(width * channels);
  for (int32_t y = 0; y < frame.height && out->error == 0; ++y) {
    ToSamples(frame.pixels + static_cast<size_t>(y) * width, width, alpha, row.data());
    out->Write(row.data(), row.size());
  }
}

// The frame in `format` into `out`; throws CliError naming `name`.
void EncodePicture(const std::string& name, const FrameView& frame, PictureFormat format, OutputFile* out) {
  const bool alpha = format == PictureFormat::kPng || (format != PictureFormat::kJpeg && !IsOpaque(frame));
  if (format == PictureFormat::kTiff) return WriteTiff(name, frame, alpha, out);
  if (format == PictureFormat::kPng && frame.count() > kStreamedPngPixels)
    return WritePngRows(name, out->file, frame.width, frame.height, frame.pixels);
  const int channels = alpha ? 4 : 3;
  if (frame.width <= 0 || frame.height <= 0 || frame.count() * channels > INT32_MAX)
    throw CliError("cannot write " + name + ": " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                   " is too large for the picture encoder");
  std::vector<uint8_t> samples(frame.count() * static_cast<size_t>(channels));
  ToSamples(frame.pixels, frame.count(), alpha, samples.data());
  int ok = 0;
  switch (format) {
    case PictureFormat::kPng:
      ok = stbi_write_png_to_func(WriteToFile, out, frame.width, frame.height, channels, samples.data(),
                                  frame.width * channels);
      break;
    case PictureFormat::kJpeg:
      ok = stbi_write_jpg_to_func(WriteToFile, out, frame.width, frame.height, channels, samples.data(), 95);
      break;
    case PictureFormat::kBmp:
      ok = stbi_write_bmp_to_func(WriteToFile, out, frame.width, frame.height, channels, samples.data());
      break;
    case PictureFormat::kTga:
      ok = stbi_write_tga_to_func(WriteToFile, out, frame.width, frame.height, channels, samples.data());
      break;
    default:
      break;
  }
  if (ok == 0) throw CliError("cannot write " + name + ": the encoder failed");
}

// The frame in `format` as the new file `path` (a PendingOutput's), or the
// reason it could not be, naming `name`.
void WriteNewFile(const std::string& name, const std::string& path, const FrameView& frame, PictureFormat format) {
  OutputFile out{std::fopen(path.c_str(), "wb"), 0};
  if (out.file == nullptr) throw FileError("cannot write", name, errno);
  try {
    EncodePicture(name, frame, format, &out);
  } catch (...) {
    std::fclose(out.file);
    throw;
  }
  errno = 0;
  if (std::fclose(out.file) != 0 && out.error == 0) out.error = errno != 0 ? errno : EIO;
  if (out.error != 0) throw FileError("cannot write", name, out.error);
}

FrameView ViewOf(const Picture& picture) { return {picture.width, picture.height, picture.pixels.data()}; }

// The first line of ffmpeg's messages, without its "[decoder @ 0x...] " prefixes.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  while (!line.empty() && line[0] == '[' && line.find("] ") != std::string::npos) line.erase(0, line.find("] ") + 2);
  return line.empty() ? "unreadable picture" : line;
}

void CheckLimits(const std::string& name, int32_t width, int32_t height, const PictureLimits& limits) {
  if (width <= 0 || height <= 0)
    throw CliError("cannot decode " + name + ": a side of 0 (" + std::to_string(width) + "x" + std::to_string(height) + ")");
  if (width > limits.maxWidth || height > limits.maxHeight)
    throw CliError("cannot decode " + name + ": " + std::to_string(width) + "x" + std::to_string(height) +
                   " is larger than the limit " + std::to_string(limits.maxWidth) + "x" +
                   std::to_string(limits.maxHeight) + " (--max-size)");
}

// ffmpeg's messages about `path`, which it was handed as a URL: the line
// that carries them names the file already.
std::string WithoutUrl(std::string text, const std::string& path) {
  const std::string url = "file:" + path;
  for (size_t at; (at = text.find(url)) != std::string::npos;) {
    const bool leads = (at == 0 || text[at - 1] == '\n') && text.compare(at + url.size(), 2, ": ") == 0;
    text.erase(at, leads ? url.size() + 2 : 5);
  }
  return text;
}

// The messages ffmpeg or ffprobe wrote to `errors` about `path`, as one line.
std::string ToolReason(FILE* errors, const std::string& path) { return FirstLine(WithoutUrl(ReadWholeFile(errors), path)); }

// Any other still format: ffprobe reads its size, which is judged like a
// PNG's before ffmpeg decodes a pixel.
StillPicture ProbeThroughFfprobe(const std::string& path, const PictureLimits& limits) {
  const std::unique_ptr<FILE, int (*)(FILE*)> output(OpenTemporaryFile(), &std::fclose);
  const std::unique_ptr<FILE, int (*)(FILE*)> errors(OpenTemporaryFile(), &std::fclose);
  if (output == nullptr || errors == nullptr) throw CliError("cannot create a temporary file");
  const std::vector<std::string> argv = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=width,height,pix_fmt", "-of", "csv=p=0", "file:" + path};
  std::string error;
  const std::unique_ptr<ChildProcess> ffprobe = ChildProcess::Start(
      argv, Stream::Inherited(), Stream::ToFile(output.get()), Stream::ToFile(errors.get()), &error);
  if (ffprobe == nullptr)
    throw CliError("cannot decode " + path + ": not a PNG, and ffmpeg (needed for other formats) cannot start: " + error);
  if (ffprobe->Wait() != 0) throw CliError("cannot decode " + path + ": " + ToolReason(errors.get(), path));
  const std::string size = ReadWholeFile(output.get());
  StillPicture still{path, false, 0, 0};
  const char* end = size.data() + size.size();
  auto [afterWidth, e1] = std::from_chars(size.data(), end, still.width);
  if (e1 != std::errc() || afterWidth == end || *afterWidth != ',')
    throw CliError("cannot decode " + path + ": it holds no picture");
  auto [afterHeight, e2] = std::from_chars(afterWidth + 1, end, still.height);
  if (e2 != std::errc()) throw CliError("cannot decode " + path + ": it holds no picture");
  // 8-bit RGB comes over as it is, with no converted copy in ffmpeg.
  const std::string_view format(afterHeight, static_cast<size_t>(end - afterHeight));
  still.rgb = format.substr(0, format.find_first_of("\r\n")) == ",rgb24";
  CheckLimits(path, still.width, still.height, limits);
  return still;
}

// ffmpeg decodes the first frame straight into `frame` as raw bgra, the
// byte order of Pixel. Damaged data refuses the picture instead of being
// concealed (half a JPEG is no picture): any message of ffmpeg's at its
// error level says its decoder met some.
void DecodeThroughFfmpeg(const StillPicture& still, const PictureLimits& limits, Pixel* frame) {
  const std::unique_ptr<FILE, int (*)(FILE*)> errors(OpenTemporaryFile(), &std::fclose);
  if (errors == nullptr) throw CliError("cannot create a temporary file");
  const int64_t maxPixels = int64_t{limits.maxWidth} * limits.maxHeight;
  const std::vector<std::string> argv = {
      "ffmpeg", "-v", "error", "-nostdin", "-xerror", "-max_pixels",
      std::to_string(std::min<int64_t>(maxPixels, INT32_MAX)), "-i", "file:" + still.path, "-map", "0:v:0",
      "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", still.rgb ? "rgb24" : "bgra", "-"};
  std::string error;
  std::unique_ptr<ChildProcess> ffmpeg =
      ChildProcess::Start(argv, Stream::Inherited(), Stream::Piped(), Stream::ToFile(errors.get()), &error);
  if (ffmpeg == nullptr)
    throw CliError("cannot decode " + still.path + ": not a PNG, and ffmpeg (needed for other formats) cannot start: " +
                   error);
  // RGB arrives in the frame's last three quarters and spreads forwards:
  // Pixel i is written no further than where Pixel i + 1's samples begin.
  const size_t count = PixelCount(still.height, still.width);
  const size_t bytes = count * (still.rgb ? 3 : sizeof(Pixel));
  uint8_t* const into = reinterpret_cast<uint8_t*>(frame) + (still.rgb ? count : 0);
  const size_t got = std::fread(into, 1, bytes, ffmpeg->output());
  const bool more = got == bytes && std::fgetc(ffmpeg->output()) != EOF;
  ffmpeg->CloseOutput();
  const int status = ffmpeg->Wait();
  const std::string messages = ReadWholeFile(errors.get());
  if (status != 0 || !messages.empty())
    throw CliError("cannot decode " + still.path + ": " + FirstLine(WithoutUrl(messages, still.path)));
  if (got != bytes || more)
    throw CliError("cannot decode " + still.path + ": ffmpeg decoded " + (more ? "more" : std::to_string(got)) + " of the " +
                   std::to_string(bytes) + " bytes of a " + std::to_string(still.width) + "x" +
                   std::to_string(still.height) + " picture");
  if (still.rgb)
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* rgb = into + 3 * i;
      frame[i] = MakePixel(255, rgb[0], rgb[1], rgb[2]);
    }
}

}  // namespace

void SetPictureLimits(const PictureLimits& limits) { pictureLimits = limits; }

void CheckPictureLimits(const std::string& name, int32_t width, int32_t height) {
  CheckLimits(name, width, height, pictureLimits);
}

void CheckPictureLimits(const std::string& name, int32_t width, int32_t height, const PictureLimits& limits) {
  CheckLimits(name, width, height, limits);
}

PictureLimits ParseMaxSize(const std::string& text) {
  PictureLimits limits;
  try {
    ParseSize(text, &limits.maxWidth, &limits.maxHeight);
  } catch (const CliError&) {
    throw CliError("--max-size expects WIDTHxHEIGHT with both at least 1, got \"" + text + "\"");
  }
  return limits;
}

StillPicture ProbeStill(const std::string& path) {
  CheckInputFile(path);
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (file == nullptr) throw FileError("cannot open", path, errno);
  uint8_t signature[sizeof kPngSignature] = {};
  const size_t got = std::fread(signature, 1, sizeof signature, file.get());
  // A .png too short to say what it is is the PNG decoder's to refuse.
  const bool png = (got == sizeof signature && std::memcmp(signature, kPngSignature, sizeof signature) == 0) ||
                   (got < sizeof signature && LowerExtension(path) == ".png");
  if (!png) return ProbeThroughFfprobe(path, pictureLimits);
  std::rewind(file.get());
  StillPicture still{path, true, 0, 0};
  ReadPngSize(path, file.get(), pictureLimits, &still.width, &still.height);
  return still;
}

void DecodeStill(const StillPicture& still, Pixel* frame) {
  if (!still.png) return DecodeThroughFfmpeg(still, pictureLimits, frame);
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(still.path.c_str(), "rb"), &std::fclose);
  if (file == nullptr) throw FileError("cannot open", still.path, errno);
  DecodePngFile(still.path, file.get(), pictureLimits, still.width, still.height, frame);
}

Picture ReadImage(const std::string& path) {
  const StillPicture still = ProbeStill(path);
  Picture picture{still.width, still.height, std::vector<Pixel>(PixelCount(still.height, still.width))};
  DecodeStill(still, picture.pixels.data());
  return picture;
}

std::string PngConversion(const uint8_t* data, size_t size) {
  // IHDR comes first: its bit depth at byte 24, its colour type at 25.
  if (size < 26 || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
    return "";
  const bool deep = data[24] == 16;
  const bool grey = data[25] == 0 || data[25] == 4;
  if (deep && grey) return "a 16-bit grey PNG";
  if (deep) return "a 16-bit PNG";
  if (grey) return "a grey PNG";
  return "";
}


bool WritePng(const std::string& path, const Picture& picture) {
  try {
    WriteNewFile(path, path, ViewOf(picture), PictureFormat::kPng);
  } catch (const CliError&) {
    return false;
  }
  return true;
}

void SavePng(const std::string& path, const Picture& picture) {
  PendingOutput output(path);
  WriteNewFile(path, output.path(), ViewOf(picture), PictureFormat::kPng);
  output.Commit();
}

void WritePicture(const std::string& path, const std::string& file, int32_t width, int32_t height, const Pixel* pixels) {
  const PictureFormat format = PictureFormatOf(path);
  if (format == PictureFormat::kNone)
    throw CliError("cannot write " + path + ": pictures are written as " + PictureFormatList());
  WriteNewFile(path, file, {width, height, pixels}, format);
}

void SavePicture(const std::string& path, const Picture& picture) {
  if (PictureFormatOf(path) == PictureFormat::kNone)
    throw CliError("cannot write " + path + ": pictures are written as " + PictureFormatList());
  PendingOutput output(path);
  WritePicture(path, output.path(), picture.width, picture.height, picture.pixels.data());
  output.Commit();
}

Picture IconPicture(const uint8_t* iconBits) {
  constexpr int32_t kWidth = 80, kHeight = 60;
  Picture picture{kWidth, kHeight, std::vector<Pixel>(PixelCount(kHeight, kWidth))};
  for (int32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = iconBits + static_cast<size_t>(kHeight - 1 - y) * kWidth * 3;
    for (int32_t x = 0; x < kWidth; ++x)
      picture.pixels[static_cast<size_t>(y) * kWidth + x] = MakePixel(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
  return picture;
}

}  // namespace vfxcli
