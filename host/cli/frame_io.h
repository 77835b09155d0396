// Frames in and out of files and pipes: PNG images (alpha kept), raw bgra
// frames (the byte order of Pixel), and outputs that appear only on success.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/vfx.h"
#include "host/cli/media_names.h"

namespace vfxcli {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Pixel> pixels;  // height rows of width Pixels, row 0 at the top
};

// The largest picture read: a wider or taller one is refused before any of
// its pixels are decoded. The default is 16384 x 16384 (2^28 pixels).
struct PictureLimits {
  int32_t maxWidth = 16384;
  int32_t maxHeight = 16384;
};
// The limits every later ReadImage applies (--max-size).
void SetPictureLimits(const PictureLimits& limits);
// Throws CliError naming `name` when a width x height picture is over the limits.
void CheckPictureLimits(const std::string& name, int32_t width, int32_t height);
void CheckPictureLimits(const std::string& name, int32_t width, int32_t height, const PictureLimits& limits);
// "WxH" for --max-size, both at least 1; throws CliError.
PictureLimits ParseMaxSize(const std::string& text);

// A still picture's size, from its header (a PNG) or from ffprobe (any other
// format), judged against the limits before a pixel is decoded.
struct StillPicture {
  std::string path;
  bool png = false;
  int32_t width = 0;
  int32_t height = 0;
  bool rgb = false;  // through ffmpeg: 8-bit RGB without alpha
};
StillPicture ProbeStill(const std::string& path);  // throws CliError
// Decodes the picture into `frame` (width x height Pixels): a PNG with
// libspng (png_decoder.cpp), any other format through ffmpeg, which hands the
// Pixels over raw and fails on damaged data rather than hide it. A picture
// truncated or corrupt is refused with CliError naming the file and the reason.
void DecodeStill(const StillPicture& still, Pixel* frame);
// ProbeStill and DecodeStill into a Picture of its own.
Picture ReadImage(const std::string& path);

// Memory for frames whose every Pixel is written before it is read: a page
// costs nothing until it is written, so a picture refused halfway through
// its decoding costs only what was decoded.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using FrameBuffer = std::vector<Pixel, UninitialisedAllocator<Pixel>>;
// The PNG decoder on bytes in memory; `name` is the file the message names.
// Throws CliError with the reason.
Picture DecodePng(const std::string& name, const uint8_t* data, size_t size, const PictureLimits& limits);
// Encodes an RGBA PNG directly at `path`; false on failure.
bool WritePng(const std::string& path, const Picture& picture);
// What kind of 16-bit or grey PNG `data` is ("a 16-bit grey PNG"), which
// the decoder hands over as 8-bit RGBA; empty for 8-bit colour PNGs and
// anything else.
std::string PngConversion(const uint8_t* data, size_t size);

// `bytes` bytes of `value`, lowest first (IVF and TIFF headers).
void PutLittleEndian(std::string* out, uint64_t value, int bytes);

// Reads one frame of exactly count Pixels. False when the stream ends
// cleanly before its first byte; throws CliError on a short frame.
bool ReadRawFrame(FILE* in, Pixel* frame, size_t count);
// False when the reader has gone away (closed pipe) or the write failed.
bool WriteRawFrame(FILE* out, const Pixel* frame, size_t count);
// Standard input and output carry binary frames (matters on Windows only).
void UseBinaryStandardStreams();

// "WxH" with both at least 1; throws CliError.
void ParseSize(const std::string& text, int32_t* width, int32_t* height);

// A file that is written under a temporary name beside its destination and
// renamed over it only by Commit(); otherwise it is removed.
class PendingOutput {
 public:
  explicit PendingOutput(const std::filesystem::path& destination);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Keeps the destination's extension, so tools that choose a format by it
  // (ffmpeg) see the right one.
  const std::string& path() const { return temporary_; }
  void Commit();  // throws CliError

 private:
  std::string destination_;
  std::string temporary_;
  bool committed_ = false;
};

// Files numbered from 1 after a sequence pattern, written under temporary
// names beside their destinations and renamed over them only by Commit().
class PendingSequence {
 public:
  explicit PendingSequence(const std::filesystem::path& pattern);
  ~PendingSequence();
  PendingSequence(const PendingSequence&) = delete;
  PendingSequence& operator=(const PendingSequence&) = delete;
  const std::string& path() const { return temporary_; }  // a pattern too
  void Commit(int64_t count);  // throws CliError unless files 1 to count are there

 private:
  std::string destination_;
  std::string temporary_;
  bool committed_ = false;
};

// Writes a frame in the format `path`'s extension names (see SavePicture)
// as the new file `file` (a PendingOutput's for `path`), without a copy of
// the frame (TIFF and large PNGs row by row); throws CliError naming `path`.
void WritePicture(const std::string& path, const std::string& file, int32_t width, int32_t height, const Pixel* pixels);
// Writes a PNG through a PendingOutput; throws CliError.
void SavePng(const std::string& path, const Picture& picture);
// Writes the picture in the format its extension names, through a
// PendingOutput: PNG with alpha always, BMP, TIFF and TGA with alpha only
// when a pixel is not opaque, JPEG without. Throws CliError naming the file
// and the reason (a name of no such format included).
void SavePicture(const std::string& path, const Picture& picture);

// Throws "cannot open PATH: REASON" unless `path` is a file that opens for
// reading (a folder does not).
void CheckInputFile(const std::string& path);
// Throws "cannot write PATH: REASON" unless a file can be made beside `path`
// and `path` is no folder.
void CheckOutputFolder(const std::string& path);

// True when the two names refer to the same file (existing or not).
bool SameFile(const std::string& a, const std::string& b);

// The 80 x 60 icon of CMD_DESCRIBE (24-bit rows, bottom row first) as an
// opaque picture.
Picture IconPicture(const uint8_t* iconBits);

}  // namespace vfxcli
