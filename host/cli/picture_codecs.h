// Still pictures in and out: their size probed and judged against the
// limits, decoding straight into a frame (PNG with libspng, anything else
// through ffmpeg), and encoding PNG, JPEG, BMP, TIFF and TGA; the module's
// icons as pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/vfx.h"
#include "host/cli/media_names.h"
#include "host/cli/raw_frames.h"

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

// The PNG decoder on bytes in memory; `name` is the file the message names.
// Throws CliError with the reason.
Picture DecodePng(const std::string& name, const uint8_t* data, size_t size, const PictureLimits& limits);
// Encodes an RGBA PNG directly at `path`; false on failure.
bool WritePng(const std::string& path, const Picture& picture);
// What kind of 16-bit or grey PNG `data` is ("a 16-bit grey PNG"), which
// the decoder hands over as 8-bit RGBA; empty for 8-bit colour PNGs and
// anything else.
std::string PngConversion(const uint8_t* data, size_t size);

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

// The 80 x 60 icon of CMD_DESCRIBE (24-bit rows, bottom row first) as an
// opaque picture.
Picture IconPicture(const uint8_t* iconBits);

}  // namespace vfxcli
