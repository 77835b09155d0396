// Large frames as PNG files through libspng's encoder, a row at a time: the
// memory is one row and the compressor's, whatever the frame's size.
#include <spng.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "host/cli/cli_error.h"
#include "host/cli/png_codec.h"

namespace vfxcli {

namespace {

// Frees the encoder context on every way out of WritePngRows, including each throw from `fail`.
struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

}  // namespace

void WritePngRows(const std::string& name, FILE* file, int32_t width, int32_t height, const Pixel* pixels) {
  const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (context == nullptr) throw CliError("cannot write " + name + ": out of memory");
  spng_ctx* png = context.get();
  // The system's reason for a failed write, else the encoder's.
  auto fail = [&](int error) {
    // Copied first, because building the message allocates and may change errno.
    const int system = errno;
    if (error == SPNG_IO_ERROR && system != 0) throw CliError("cannot write " + name + ": " + std::strerror(system));
    throw CliError("cannot write " + name + ": " + spng_strerror(error));
  };
  spng_ihdr header{};
  header.width = static_cast<uint32_t>(width);
  header.height = static_cast<uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // Cleared so that a failure is not blamed on an errno left over from an earlier call.
  errno = 0;
  int error = spng_set_png_file(png, file);
  if (error == 0) error = spng_set_ihdr(png, &header);
  // With no image and the progressive flag this only begins the encoding; the pixels follow
  // through spng_encode_row. The finalize flag has the last row also write the end of the PNG.
  if (error == 0) error = spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  if (error != 0) fail(error);
  const size_t rowPixels = static_cast<size_t>(width);
  std::vector<uint8_t> row(rowPixels * 4);
  for (int32_t y = 0; y < height; ++y) {
    // Widened before multiplying: row 49999 of a frame 50000 wide starts at pixel 2499950000,
    // beyond int32_t.
    const Pixel* in = pixels + static_cast<size_t>(y) * rowPixels;
    for (size_t x = 0; x < rowPixels; ++x) {
      row[4 * x] = static_cast<uint8_t>(RedOf(in[x]));
      row[4 * x + 1] = static_cast<uint8_t>(GreenOf(in[x]));
      row[4 * x + 2] = static_cast<uint8_t>(BlueOf(in[x]));
      row[4 * x + 3] = static_cast<uint8_t>(AlphaOf(in[x]));
    }
    errno = 0;
    error = spng_encode_row(png, row.data(), row.size());
    // SPNG_EOI is how the encoder reports that the last row completed the image, so there it means
    // success; on an earlier row it is a failure.
    if (error != 0 && !(error == SPNG_EOI && y == height - 1)) fail(error);
  }
}

}  // namespace vfxcli
