// The PNG decoder of vfx over any bytes, held in an allocation of exactly
// their size, with a small limit so that a picture it accepts stays small:
// it decodes or refuses with CliError.
#include <cstdint>
#include <cstring>
#include <memory>

#include "cli_error.h"
#include "host/cli/picture_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  try {
    const vfxcli::Picture picture = vfxcli::DecodePng("fuzzed.png", bytes.get(), size, {512, 512});
    if (picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) __builtin_trap();
  } catch (const vfxcli::CliError&) {
  }
  return 0;
}
