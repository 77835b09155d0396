/*
 * Both functions only return little-endian bytes; writing them, the stream header once and a frame
 * header before each frame's pixels, is left to the caller.
 */
#include "host/cli/ivf.h"

#include "host/cli/raw_frames.h"
#include "host/cli/probe.h"

namespace vfxcli {

std::string IvfHeader(int32_t width, int32_t height, const std::string& timeBase, size_t frames) {
  int64_t num = 1, den = 25;
  ParseRational(timeBase, &num, &den);
  std::string header = "DKIF";
  PutLittleEndian(&header, 0, 2);   // version
  PutLittleEndian(&header, 32, 2);  // header size
  header += "BGRA";
  PutLittleEndian(&header, static_cast<uint64_t>(width), 2);
  PutLittleEndian(&header, static_cast<uint64_t>(height), 2);
  // Denominator first: a time base of 1/25 is stored as 25 and then 1, the order of a rate.
  PutLittleEndian(&header, static_cast<uint64_t>(den), 4);
  PutLittleEndian(&header, static_cast<uint64_t>(num), 4);
  PutLittleEndian(&header, frames, 4);
  PutLittleEndian(&header, 0, 4);
  return header;
}

std::string IvfFrameHeader(size_t bytes, int64_t pts) {
  std::string header;
  PutLittleEndian(&header, bytes, 4);
  PutLittleEndian(&header, static_cast<uint64_t>(pts), 8);
  return header;
}

}  // namespace vfxcli
