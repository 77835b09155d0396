// The rules by which a file name says what it holds: a picture format by its
// extension, a picture sequence by its one %d. The description builder
// (media_description.h) asks them once per name of a render.
#pragma once

#include <cstdint>
#include <string>

namespace vfxcli {

// "-" selects standard input / output.
constexpr const char* kPipeName = "-";

// The still formats vfx writes itself, chosen by the file's extension.
enum class PictureFormat { kNone, kPng, kJpeg, kBmp, kTiff, kTga };
PictureFormat PictureFormatOf(const std::string& path);
// "PNG, JPEG, BMP, TIFF or TGA (.png, .jpg, .jpeg, .bmp, .tif, .tiff, .tga)".
std::string PictureFormatList();
// ".png" for "Out.PNG".
std::string LowerExtension(const std::string& path);
// True for the input file names treated as still images rather than videos.
bool IsImagePath(const std::string& path);
// A picture sequence as ffmpeg names one: a file name with one %d or %0Nd
// (in_%04d.png), which no still image is taken for.
bool IsSequencePattern(const std::string& path);
// The sequence's file name for `number` ("in_%04d.png", 7 -> "in_0007.png").
std::string SequenceFileName(const std::string& pattern, int64_t number);
// JPEG files: they hold no alpha.
bool IsJpegPath(const std::string& path);

}  // namespace vfxcli
