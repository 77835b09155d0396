/*
 * Answers questions about a path from its text alone, without opening anything. One private parser
 * finds the number placeholder of a sequence name; IsSequencePattern and SequenceFileName both
 * rest on it. The still-picture tests IsImagePath and PictureFormatOf ask for a pattern first, so
 * in_%04d.png counts as a sequence and not as a PNG. Extensions are compared in lower case.
 */
#include "host/cli/media_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>

namespace vfxcli {

std::string LowerExtension(const std::string& path) {
  // The dot is part of the result. A name that is nothing but ".png" has no extension by the
  // library's rules and gives an empty string, while "out." gives ".".
  std::string ext = std::filesystem::path(path).extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // plain char can hold for bytes above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

namespace {

// Where the one %d or %0Nd of a sequence's file name is: its start, its
// length and the digits it is padded to; false for any other name.
bool FindSequenceNumber(const std::string& path, size_t* at, size_t* length, int* width) {
  // Only the last path component is searched, so a % in a folder name neither makes a sequence nor
  // spoils one.
  const std::string name = std::filesystem::path(path).filename().string();
  const size_t percent = name.find('%');
  if (percent == std::string::npos || name.find('%', percent + 1) != std::string::npos) return false;
  size_t i = percent + 1;
  int digits = 0;
  if (i < name.size() && name[i] == '0') ++i;
  // Two digits at most are read: in "%0123d" the 3 then stands where the d must be, and the name
  // is refused. The digits add onto *width, so callers pass it in as 0.
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && digits < 2) {
    *width = *width * 10 + (name[i] - '0');
    ++i;
    ++digits;
  }
  // For "a/in_%04d.png" the scan stops at the d, giving length 4, and the offset is moved from the
  // file name to the whole path: 2 + 3 = 5.
  if (i >= name.size() || name[i] != 'd') return false;
  *at = path.size() - name.size() + percent;
  *length = i + 1 - percent;
  return true;
}

}  // namespace

bool IsSequencePattern(const std::string& path) {
  size_t at = 0, length = 0;
  int width = 0;
  return FindSequenceNumber(path, &at, &length, &width);
}

std::string SequenceFileName(const std::string& pattern, int64_t number) {
  size_t at = 0, length = 0;
  int width = 0;
  if (!FindSequenceNumber(pattern, &at, &length, &width)) return pattern;
  std::string digits = std::to_string(number);
  // The size test also keeps the unsigned subtraction from wrapping. A number wider than the
  // padding keeps all its digits: 12345 in "%04d" stays 12345.
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return pattern.substr(0, at) + digits + pattern.substr(at + length);
}

bool IsJpegPath(const std::string& path) {
  const std::string ext = LowerExtension(path);
  return ext == ".jpg" || ext == ".jpeg";
}

bool IsImagePath(const std::string& path) {
  if (IsSequencePattern(path)) return false;
  // .webp is listed here but not in PictureFormatOf: such a file is read as a still, yet has no
  // PictureFormat to be written in.
  static constexpr const char* kImageExtensions[] = {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".tif", ".tiff", ".webp"};
  std::string ext = LowerExtension(path);
  return std::any_of(std::begin(kImageExtensions), std::end(kImageExtensions),
                     [&](const char* e) { return ext == e; });
}

PictureFormat PictureFormatOf(const std::string& path) {
  if (IsSequencePattern(path)) return PictureFormat::kNone;
  static const std::pair<const char*, PictureFormat> kExtensions[] = {
      {".png", PictureFormat::kPng},  {".jpg", PictureFormat::kJpeg},  {".jpeg", PictureFormat::kJpeg},
      {".bmp", PictureFormat::kBmp},  {".tif", PictureFormat::kTiff},  {".tiff", PictureFormat::kTiff},
      {".tga", PictureFormat::kTga}};
  const std::string ext = LowerExtension(path);
  for (const auto& [extension, format] : kExtensions)
    if (ext == extension) return format;
  return PictureFormat::kNone;
}

std::string PictureFormatList() { return "PNG, JPEG, BMP, TIFF or TGA (.png, .jpg, .jpeg, .bmp, .tif, .tiff, .tga)"; }

}  // namespace vfxcli
