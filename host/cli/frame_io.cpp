/*
 * Decodes still pictures into Pixels, encodes Pixels into picture files, and moves raw frames
 * through streams. ReadImage loads the file and goes by its signature: a PNG goes straight to
 * DecodePng, while another format is first turned into a PNG by an ffmpeg child. Saving encodes
 * the whole picture into a string, writes it under the temporary name of a PendingOutput and
 * renames it with Commit(). The picture limits are state shared by the whole process, so
 * SetPictureLimits has to run before the reads it is meant to govern.
 */
#include "host/cli/frame_io.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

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
#include "host/cli/media_names.h"

namespace vfxcli {

// ReadRawFrame and WriteRawFrame copy Pixel words without swapping bytes, so on a big-endian host
// the channels would come out in reverse order.
static_assert(std::endian::native == std::endian::little, "raw bgra frames are the Pixel words' bytes");

// 0x1234 in 2 bytes is appended as 34 12. Bits above the requested width are dropped, and `bytes`
// may be at most 8, as a larger shift of a 64-bit value is undefined.
void PutLittleEndian(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}


namespace {

// The one-line error of a file operation: what failed, the file, and the
// system's reason for `code`.
CliError FileError(const char* what, const std::string& path, int code) {
  return CliError(std::string(what) + " " + path + ": " + std::strerror(code));
}

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

}  // namespace


namespace {

PictureLimits pictureLimits;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The length is tested first, so memcmp does not read past the end of a short file's bytes.
bool IsPng(const std::string& bytes) {
  return bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

std::string ReadFile(const std::string& path) {
  CheckInputFile(path);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw FileError("cannot open", path, errno);
  std::string bytes;
  char buffer[65536];
  size_t got = 0;
  // Cleared so that an error code left by an earlier call is not reported as the reason for a
  // failed read.
  errno = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  // Taken before fclose, which may change errno. A stream error that left errno at 0 is reported
  // as EIO.
  const int error = std::ferror(file) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  if (error != 0) throw FileError("cannot read", path, error);
  return bytes;
}

// The whole of `bytes` into a new file at `path` (a PendingOutput's), or the
// reason it could not be.
void WriteNewFile(const std::string& name, const std::string& path, const std::string& bytes) {
  // `name` is the file the messages speak of and `path` the one written, so a failure on a
  // temporary file is reported under the destination the user asked for.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw FileError("cannot write", name, errno);
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int error = written ? 0 : (errno != 0 ? errno : EIO);
  // Buffered bytes may reach the disk only at fclose, so a full disk can first show up here. An
  // earlier write error is kept in preference to this one.
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) throw FileError("cannot write", name, error);
}

// The stb encoders call this with one piece after another, hence the append; `context` is the
// string EncodePicture passed along.
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// The search ends at the first Pixel whose alpha is below 255; a picture without pixels counts as
// opaque.
bool IsOpaque(const Picture& picture) {
  return std::all_of(picture.pixels.begin(), picture.pixels.end(), [](Pixel p) { return AlphaOf(p) == 255; });
}

// Interleaved 8-bit samples, row 0 at the top: RGB, or RGBA when `alpha`.
std::vector<uint8_t> Samples(const Picture& picture, bool alpha) {
  const size_t channels = alpha ? 4 : 3;
  std::vector<uint8_t> samples(picture.pixels.size() * channels);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const Pixel p = picture.pixels[i];
    // Pixels are packed without row padding: in RGB, pixel 5 starts at byte 15. Colours are copied
    // as they are, not multiplied by alpha.
    uint8_t* out = samples.data() + channels * i;
    out[0] = static_cast<uint8_t>(RedOf(p));
    out[1] = static_cast<uint8_t>(GreenOf(p));
    out[2] = static_cast<uint8_t>(BlueOf(p));
    if (alpha) out[3] = static_cast<uint8_t>(AlphaOf(p));
  }
  return samples;
}

// The picture's bytes in `format`; throws CliError naming `name`.
std::string EncodePicture(const std::string& name, const Picture& picture, PictureFormat format) {
  // PNG and JPEG are decided by the format alone, which spares them the scan of IsOpaque. For JPEG
  // the alpha is dropped, not blended with a background.
  const bool alpha = format == PictureFormat::kPng || (format != PictureFormat::kJpeg && !IsOpaque(picture));
  // TIFF leaves before the size test below because EncodeTiff has a limit of its own, set by
  // 32-bit file offsets and not by the int sizes of stb.
  if (format == PictureFormat::kTiff) return EncodeTiff(name, picture, alpha);
  const int channels = alpha ? 4 : 3;
  // The stb encoders compute sizes in int. With 4 channels a 23170 x 23170 picture still fits
  // (2147395600 bytes), while 23171 x 23171 does not.
  if (picture.width <= 0 || picture.height <= 0 || PixelCount(picture.height, picture.width) * channels > INT32_MAX)
    throw CliError("cannot write " + name + ": " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                   " is too large for the picture encoder");
  const std::vector<uint8_t> samples = Samples(picture, alpha);
  std::string bytes;
  int ok = 0;
  switch (format) {
    case PictureFormat::kPng:
      ok = stbi_write_png_to_func(AppendBytes, &bytes, picture.width, picture.height, channels, samples.data(),
                                  picture.width * channels);
      break;
    case PictureFormat::kJpeg:
      // 95 is the JPEG quality on stb's scale of 1 to 100.
      ok = stbi_write_jpg_to_func(AppendBytes, &bytes, picture.width, picture.height, channels, samples.data(), 95);
      break;
    case PictureFormat::kBmp:
      ok = stbi_write_bmp_to_func(AppendBytes, &bytes, picture.width, picture.height, channels, samples.data());
      break;
    case PictureFormat::kTga:
      ok = stbi_write_tga_to_func(AppendBytes, &bytes, picture.width, picture.height, channels, samples.data());
      break;
    // `ok` stays 0 for a format without an encoder here, so it ends in the error below.
    default:
      break;
  }
  if (ok == 0 || bytes.empty()) throw CliError("cannot write " + name + ": the encoder failed");
  return bytes;
}

// The first line of ffmpeg's messages, without its "[decoder @ 0x...] " prefixes.
std::string FirstLine(const std::string& text) {
  // Without a line break, find_first_of gives npos and the whole text is taken. "[png @ 0x1]
  // Invalid data" is then cut to "Invalid data"; stacked prefixes go one per turn.
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  while (!line.empty() && line[0] == '[' && line.find("] ") != std::string::npos) line.erase(0, line.find("] ") + 2);
  return line.empty() ? "unreadable picture" : line;
}

void CheckLimits(const std::string& name, int32_t width, int32_t height, const PictureLimits& limits) {
  if (width <= 0 || height <= 0)
    throw CliError("cannot decode " + name + ": a side of 0 (" + std::to_string(width) + "x" + std::to_string(height) + ")");
  // Each side is judged by itself and may equal its limit: under the default, 20000 x 10 is
  // refused although it has few pixels.
  if (width > limits.maxWidth || height > limits.maxHeight)
    throw CliError("cannot decode " + name + ": " + std::to_string(width) + "x" + std::to_string(height) +
                   " is larger than the limit " + std::to_string(limits.maxWidth) + "x" +
                   std::to_string(limits.maxHeight) + " (--max-size)");
}

// Any other still format: ffmpeg decodes its first frame, refusing one over
// the pixel limit, and hands it over as a PNG, which the PNG decoder then
// checks like any other.
Picture DecodeThroughFfmpeg(const std::string& path, const PictureLimits& limits) {
  // Both outputs go to files because nothing is read until the child has ended; with pipes, a full
  // one would block ffmpeg while Wait() waits for it. The unique_ptrs close the files on each way
  // out, exceptions included.
  const std::unique_ptr<FILE, int (*)(FILE*)> png(OpenTemporaryFile(), &std::fclose);
  const std::unique_ptr<FILE, int (*)(FILE*)> errors(OpenTemporaryFile(), &std::fclose);
  if (png == nullptr || errors == nullptr) throw CliError("cannot create a temporary file");
  // Multiplied in 64 bits, since two large sides such as 65536 x 65536 overflow 32. ffmpeg's
  // option bounds just the area, so the limits for each side are also handed to DecodePng.
  const int64_t maxPixels = int64_t{limits.maxWidth} * limits.maxHeight;
  // The "file:" prefix keeps a path containing a colon from being taken for a protocol, and one
  // starting with a dash from being taken for an option.
  const std::vector<std::string> argv = {
      "ffmpeg", "-v", "error", "-nostdin", "-max_pixels", std::to_string(std::min<int64_t>(maxPixels, INT32_MAX)),
      "-i", "file:" + path, "-frames:v", "1", "-f", "image2pipe", "-c:v", "png", "-pix_fmt", "rgba", "-"};
  std::string error;
  std::unique_ptr<ChildProcess> ffmpeg =
      ChildProcess::Start(argv, Stream::Inherited(), Stream::ToFile(png.get()), Stream::ToFile(errors.get()), &error);
  if (ffmpeg == nullptr)
    throw CliError("cannot decode " + path + ": not a PNG, and ffmpeg (needed for other formats) cannot start: " + error);
  const int status = ffmpeg->Wait();
  const std::string bytes = ReadWholeFile(png.get());
  if (status != 0 || bytes.empty()) {
    // ffmpeg names the file by the URL it was given, which the line names already.
    std::string messages = ReadWholeFile(errors.get());
    // The length erased is 5 for "file:", the path, and 2 for ": ". This form has to go first: the
    // next loop strips the bare "file:" and would leave nothing for this one to match.
    for (size_t at; (at = messages.find("file:" + path + ": ")) != std::string::npos;) messages.erase(at, path.size() + 7);
    for (size_t at; (at = messages.find("file:" + path)) != std::string::npos;) messages.erase(at, 5);
    throw CliError("cannot decode " + path + ": " + FirstLine(messages));
  }
  return DecodePng(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), limits);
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
    // ParseSize names --size in its message, so its error is caught and replaced by one that names
    // --max-size.
    ParseSize(text, &limits.maxWidth, &limits.maxHeight);
  } catch (const CliError&) {
    throw CliError("--max-size expects WIDTHxHEIGHT with both at least 1, got \"" + text + "\"");
  }
  return limits;
}

// The contents decide, not the extension: a PNG named .jpg still takes the direct route. On the
// other route ffmpeg opens the path itself, and the bytes read here have served just for the
// signature test.
Picture ReadImage(const std::string& path) {
  const std::string bytes = ReadFile(path);
  // A .png too short to say what it is is the PNG decoder's to refuse.
  if (IsPng(bytes) || (bytes.size() < sizeof kPngSignature && LowerExtension(path) == ".png"))
    return DecodePng(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pictureLimits);
  return DecodeThroughFfmpeg(path, pictureLimits);
}

std::string PngConversion(const uint8_t* data, size_t size) {
  // IHDR comes first: its bit depth at byte 24, its colour type at 25.
  if (size < 26 || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
    return "";
  // The offsets follow from the layout: 8 bytes of signature, 4 of chunk length, "IHDR" at 12,
  // width at 16, height at 20, then the depth at 24.
  const bool deep = data[24] == 16;
  // Colour type 0 is grey and 4 is grey with alpha.
  const bool grey = data[25] == 0 || data[25] == 4;
  if (deep && grey) return "a 16-bit grey PNG";
  if (deep) return "a 16-bit PNG";
  if (grey) return "a grey PNG";
  return "";
}


std::string EncodeTiff(const std::string& name, const Picture& picture, bool alpha) {
  const uint32_t channels = alpha ? 4 : 3;
  const uint64_t stripBytes = static_cast<uint64_t>(PixelCount(picture.height, picture.width)) * channels;
  // File offsets are 32 bits wide; the 4096 bytes held back cover what precedes the strip, which
  // is 206 bytes with alpha and 192 without.
  if (picture.width <= 0 || picture.height <= 0 || stripBytes > UINT32_MAX - 4096)
    throw CliError("cannot write " + name + ": " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                   " is too large for a TIFF file");
  // Header, one directory, its out-of-line values, then the one strip.
  const uint16_t entries = alpha ? 14 : 13;
  const uint32_t directory = 8;
  // With alpha: 8 + 2 + 12 * 14 + 4 puts the bit depths at 182, the resolutions at 190 and the
  // strip at 206. The writes below must keep to this order and these sizes, or the offsets in the
  // directory point to the wrong bytes.
  const uint32_t bitsAt = directory + 2 + 12u * entries + 4;
  const uint32_t resolutionAt = bitsAt + 2 * channels;
  const uint32_t stripAt = resolutionAt + 16;
  std::string out = "II";
  // "II" declares little-endian numbers and 42 marks a TIFF file.
  PutLittleEndian(&out, 42, 2);
  PutLittleEndian(&out, directory, 4);
  PutLittleEndian(&out, entries, 2);
  enum : uint16_t { kShort = 3, kLong = 4, kRational = 5 };
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    PutLittleEndian(&out, tag, 2);
    PutLittleEndian(&out, type, 2);
    PutLittleEndian(&out, count, 4);
    PutLittleEndian(&out, value, 4);  // a SHORT sits in the low half
  };
  // TIFF wants the entries in ascending order of tag, so a new one has to go in its numeric place.
  entry(256, kLong, 1, static_cast<uint32_t>(picture.width));   // ImageWidth
  entry(257, kLong, 1, static_cast<uint32_t>(picture.height));  // ImageLength
  // Three or four SHORTs take 6 or 8 bytes and do not fit the 4-byte value field, so the entry
  // holds their offset instead.
  entry(258, kShort, channels, bitsAt);                         // BitsPerSample: 8 each
  entry(259, kShort, 1, 1);                                     // Compression: none
  entry(262, kShort, 1, 2);                                     // PhotometricInterpretation: RGB
  entry(273, kLong, 1, stripAt);                                // StripOffsets
  entry(277, kShort, 1, channels);                              // SamplesPerPixel
  entry(278, kLong, 1, static_cast<uint32_t>(picture.height));  // RowsPerStrip: all
  entry(279, kLong, 1, static_cast<uint32_t>(stripBytes));      // StripByteCounts
  entry(282, kRational, 1, resolutionAt);                       // XResolution
  entry(283, kRational, 1, resolutionAt + 8);                   // YResolution
  entry(284, kShort, 1, 1);                                     // PlanarConfiguration: interleaved
  entry(296, kShort, 1, 2);                                     // ResolutionUnit: inch
  if (alpha) entry(338, kShort, 1, 2);                          // ExtraSamples: unassociated alpha
  PutLittleEndian(&out, 0, 4);                                        // no next directory
  for (uint32_t c = 0; c < channels; ++c) PutLittleEndian(&out, 8, 2);
  for (int i = 0; i < 2; ++i) {  // 72 dots an inch
    PutLittleEndian(&out, 72, 4);
    PutLittleEndian(&out, 1, 4);
  }
  const std::vector<uint8_t> samples = Samples(picture, alpha);
  out.append(reinterpret_cast<const char*>(samples.data()), samples.size());
  return out;
}

bool WritePng(const std::string& path, const Picture& picture) {
  try {
    // The path is passed twice because no temporary name is involved. The reason carried by a
    // CliError is lost here; the caller learns just that it failed.
    WriteNewFile(path, path, EncodePicture(path, picture, PictureFormat::kPng));
  } catch (const CliError&) {
    return false;
  }
  return true;
}

void SavePng(const std::string& path, const Picture& picture) {
  PendingOutput output(path);
  // WriteNewFile has closed the file by the time Commit() renames it. If encoding or writing
  // throws, the destructor of `output` removes the temporary file and the destination stays as it
  // was.
  WriteNewFile(path, output.path(), EncodePicture(path, picture, PictureFormat::kPng));
  output.Commit();
}

void SavePicture(const std::string& path, const Picture& picture) {
  const PictureFormat format = PictureFormatOf(path);
  if (format == PictureFormat::kNone)
    throw CliError("cannot write " + path + ": pictures are written as " + PictureFormatList());
  // Encoded before the PendingOutput exists, so a picture that cannot be encoded fails without a
  // file being created.
  const std::string bytes = EncodePicture(path, picture, format);
  PendingOutput output(path);
  WriteNewFile(path, output.path(), bytes);
  output.Commit();
}

void CheckInputFile(const std::string& path) {
  std::error_code ec;
  // On POSIX systems fopen can open a folder for reading, so a folder has to be ruled out
  // separately.
  if (std::filesystem::is_directory(path, ec)) throw FileError("cannot open", path, EISDIR);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw FileError("cannot open", path, errno);
  std::fclose(file);
}

void CheckOutputFolder(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw FileError("cannot write", path, EISDIR);
  // A file made and removed again where the output's temporary file will be.
  PendingOutput trial(path);
  FILE* file = std::fopen(trial.path().c_str(), "wb");
  if (file == nullptr) throw FileError("cannot write", path, errno);
  // Closing comes before the destructor of `trial` deletes the file, an order Windows needs.
  std::fclose(file);
}

bool ReadRawFrame(FILE* in, Pixel* frame, size_t count) {
  size_t bytes = count * sizeof(Pixel);
  size_t got = std::fread(frame, 1, bytes, in);
  if (got == bytes) return true;
  // Zero bytes without a stream error is a normal end between frames. A read error, or an end
  // partway through a frame, goes on to the throw.
  if (got == 0 && !std::ferror(in)) return false;
  throw CliError("short frame on input: " + std::to_string(got) + " of " + std::to_string(bytes) + " bytes");
}

bool WriteRawFrame(FILE* out, const Pixel* frame, size_t count) {
  size_t bytes = count * sizeof(Pixel);
  // Flushing after each frame passes it to the reader at once and lets a closed pipe show up with
  // this frame, not a later one.
  return std::fwrite(frame, 1, bytes, out) == bytes && std::fflush(out) == 0;
}

void UseBinaryStandardStreams() {
#if defined(_WIN32)
  // In text mode Windows would turn each 0x0a byte into two on output and alter such pairs on
  // input, so this must run before the first frame is moved.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// "640x360" gives 640, then the x, then 360, which must end the text, so "640x360p" is refused.
// from_chars takes a minus sign, hence the test for at least 1. The outputs are left untouched
// when it throws.
void ParseSize(const std::string& text, int32_t* width, int32_t* height) {
  const char* end = text.data() + text.size();
  int32_t w = 0, h = 0;
  auto [afterWidth, e1] = std::from_chars(text.data(), end, w);
  bool ok = e1 == std::errc() && afterWidth != end && (*afterWidth == 'x' || *afterWidth == 'X');
  if (ok) {
    auto [afterHeight, e2] = std::from_chars(afterWidth + 1, end, h);
    ok = e2 == std::errc() && afterHeight == end && w >= 1 && h >= 1;
  }
  if (!ok) throw CliError("--size expects WIDTHxHEIGHT with both at least 1, got \"" + text + "\"");
  *width = w;
  *height = h;
}

namespace {

// Why the last rename failed.
std::string MoveError() {
#if defined(_WIN32)
  char text[256] = {};
  // System messages usually end in a full stop and a line break, which are trimmed to keep the
  // error on one line.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text, sizeof text,
                 nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
  return message.empty() ? "cannot rename" : message;
#else
  return std::strerror(errno);
#endif
}

}  // namespace

PendingOutput::PendingOutput(const std::filesystem::path& destination) : destination_(destination.string()) {
  static std::atomic<int> serial{0};
  // In process 4242, "out/a.png" is first written as "out/.a.vfx-4242-0.png". Staying in the same
  // folder lets Commit() rename the file without crossing file systems.
  std::filesystem::path name = "." + destination.stem().string() + ".vfx-" + std::to_string(ProcessId()) + "-" +
                               std::to_string(serial++) + destination.extension().string();
  temporary_ = (destination.parent_path() / name).string();
}

PendingOutput::~PendingOutput() {
  if (!committed_) std::remove(temporary_.c_str());
}

void PendingOutput::Commit() {
#if defined(_WIN32)
  // Without the replace flag the move would fail on Windows when the destination exists; rename()
  // on POSIX replaces it anyway.
  bool moved = MoveFileExA(temporary_.c_str(), destination_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  bool moved = std::rename(temporary_.c_str(), destination_.c_str()) == 0;
#endif
  if (!moved) throw CliError("cannot write " + destination_ + ": " + MoveError());
  committed_ = true;
}

PendingSequence::PendingSequence(const std::filesystem::path& pattern) : destination_(pattern.string()) {
  static std::atomic<int> serial{0};
  // The pattern's file name is kept whole at the end, so SequenceFileName can number the temporary
  // names just as it does the final ones.
  std::filesystem::path name = ".vfx-" + std::to_string(ProcessId()) + "-" + std::to_string(serial++) + "-" +
                               pattern.filename().string();
  temporary_ = (pattern.parent_path() / name).string();
}

PendingSequence::~PendingSequence() {
  if (committed_) return;
  for (int64_t number = 1; std::remove(SequenceFileName(temporary_, number).c_str()) == 0; ++number) {
  }
}

void PendingSequence::Commit(int64_t count) {
  // Files are moved one at a time in ascending order, so a missing or blocked one throws after
  // those before it have already replaced their destinations.
  for (int64_t number = 1; number <= count; ++number) {
    const std::string from = SequenceFileName(temporary_, number), to = SequenceFileName(destination_, number);
#if defined(_WIN32)
    const bool moved = MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool moved = std::rename(from.c_str(), to.c_str()) == 0;
#endif
    if (!moved) throw CliError("cannot write " + to + ": " + MoveError());
  }
  committed_ = true;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // equivalent() needs files that exist and sees through links; for an output not yet made, the
  // normalised paths are compared instead.
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
    return std::filesystem::equivalent(a, b, ec);
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

Picture IconPicture(const uint8_t* iconBits) {
  constexpr int32_t kWidth = 80, kHeight = 60;
  Picture picture{kWidth, kHeight, std::vector<Pixel>(PixelCount(kHeight, kWidth))};
  for (int32_t y = 0; y < kHeight; ++y) {
    // Rows are stored bottom first, 240 bytes each: y = 0 reads from byte 59 * 240 = 14160.
    // Samples lie in blue, green, red order, so they are picked in reverse, and `iconBits` must
    // hold 14400 bytes.
    const uint8_t* row = iconBits + static_cast<size_t>(kHeight - 1 - y) * kWidth * 3;
    for (int32_t x = 0; x < kWidth; ++x)
      picture.pixels[static_cast<size_t>(y) * kWidth + x] = MakePixel(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
  return picture;
}

}  // namespace vfxcli
