// Raw bgra frames: on pipes (the byte order of Pixel), the size given for
// them, the memory that holds them, and little-endian words for the binary
// headers vfx writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/vfx.h"

namespace vfxcli {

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
// Reads one frame of exactly count Pixels. False when the stream ends
// cleanly before its first byte; throws CliError on a short frame.
bool ReadRawFrame(FILE* in, Pixel* frame, size_t count);
// False when the reader has gone away (closed pipe) or the write failed.
bool WriteRawFrame(FILE* out, const Pixel* frame, size_t count);
// The same into a pipe to a child of ours, which does not resize it: on
// Linux most of the frame's pages are lent to the pipe rather than copied
// into it, and all are the caller's again when this returns.
bool WriteRawFrameToChild(FILE* out, const Pixel* frame, size_t count);
// Standard input and output carry binary frames (matters on Windows only).
void UseBinaryStandardStreams();

// "WxH" with both at least 1; throws CliError.
void ParseSize(const std::string& text, int32_t* width, int32_t* height);

// `bytes` bytes of `value`, lowest first (IVF and TIFF headers).
void PutLittleEndian(std::string* out, uint64_t value, int bytes);

}  // namespace vfxcli
