// IVF framing of raw bgra frames: a 32-byte header, then each frame as its
// size, its timestamp and its bytes. ffmpeg reads it as raw bgra with the
// timestamps kept, which a raw pipe cannot carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vfxcli {

// The stream's header: frame size, time base "NUM/DEN" and frame count.
std::string IvfHeader(int32_t width, int32_t height, const std::string& timeBase, size_t frames);
// What goes before a frame of `bytes` bytes shown at `pts`.
std::string IvfFrameHeader(size_t bytes, int64_t pts);

}  // namespace vfxcli
