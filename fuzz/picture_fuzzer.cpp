// The PNG decoder of vfx over any bytes, with a small limit so that a picture
// it accepts stays small: from memory (held in an allocation of exactly their
// size) and as a file straight into a frame, as a render reads a still. Both
// decode alike or refuse with CliError.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/cli/cli_error.h"
#include "host/cli/picture_codecs.h"
#include "host/cli/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vfxcli::PictureLimits limits{512, 512};
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  bool decoded = false;
  vfxcli::Picture picture;
  try {
    picture = vfxcli::DecodePng("fuzzed.png", bytes.get(), size, limits);
    if (picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) __builtin_trap();
    decoded = true;
  } catch (const vfxcli::CliError&) {
  }
  if (size == 0) return 0;
  const std::unique_ptr<FILE, int (*)(FILE*)> file(fmemopen(bytes.get(), size, "rb"), &std::fclose);
  if (file == nullptr) return 0;
  try {
    int32_t width = 0, height = 0;
    vfxcli::ReadPngSize("fuzzed.png", file.get(), limits, &width, &height);
    vfxcli::FrameBuffer frame(static_cast<size_t>(width) * static_cast<size_t>(height));
    vfxcli::DecodePngFile("fuzzed.png", file.get(), limits, width, height, frame.data());
    // What the file gives, the bytes give.
    if (!decoded || width != picture.width || height != picture.height ||
        std::memcmp(frame.data(), picture.pixels.data(), frame.size() * sizeof(Pixel)) != 0)
      __builtin_trap();
  } catch (const vfxcli::CliError&) {
  }
  return 0;
}
