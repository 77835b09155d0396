// PNG pictures through libspng: decoded from bytes in memory or straight from
// a file into a frame (png_decoder.cpp), and large frames encoded row by row
// (png_encoder.cpp).
#pragma once

#include <cstdio>
#include <string>

#include "host/cli/picture_codecs.h"

namespace vfxcli {

// The size in the header of the PNG file `file` (at its start), checked
// against the limits and against the length of its data; throws CliError
// naming `name`.
void ReadPngSize(const std::string& name, FILE* file, const PictureLimits& limits, int32_t* width, int32_t* height);
// Decodes the PNG file `file` (at its start) of the size ReadPngSize gave
// into `frame` (a file that has changed size since is refused); throws
// CliError naming `name`.
void DecodePngFile(const std::string& name, FILE* file, const PictureLimits& limits, int32_t width, int32_t height,
                   Pixel* frame);

// Writes the frame as an 8-bit RGBA PNG into `file`, one row converted at a
// time; throws CliError naming `name` with the reason (a full disk).
void WritePngRows(const std::string& name, FILE* file, int32_t width, int32_t height, const Pixel* pixels);

}  // namespace vfxcli
