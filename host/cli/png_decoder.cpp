// PNG pictures from bytes in memory, through libspng: a decoder made for
// hostile files (every chunk and critical CRC checked, palette indexes past
// the palette defined as opaque black, memory for ancillary chunks bounded).
// The picture's size is judged from the header, and its data's length
// against what deflate can expand to, before any of its pixels are
// allocated; rows are decoded straight into the picture.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/cli/cli_error.h"
#include "host/cli/picture_codecs.h"

namespace vfxcli {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Text, colour profile and other ancillary chunks: what one may take, and all
// of them together, once inflated.
constexpr size_t kChunkLimit = 32u << 20;
constexpr size_t kChunkCacheLimit = 64u << 20;

// Deflate codes at most 258 bytes in 2 bits: no stream inflates to more than
// 1032 times its length. The slack covers the zlib header and block ends.
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kDeflateSlack = 4096;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The bytes of the IDAT chunks that lie wholly in the file; the decoder
// itself judges a chunk that runs past the end.
uint64_t DataChunkBytes(const uint8_t* data, size_t size) {
  uint64_t total = 0;
  for (size_t at = sizeof kPngSignature; size - at >= 12;) {
    const uint32_t length = BigEndian32(data + at);
    if (length > size - at - 12) break;
    const uint8_t* type = data + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) total += length;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    at += 12 + size_t{length};
  }
  return total;
}

// Bits of one pixel as stored.
uint64_t StoredBitsPerPixel(const spng_ihdr& header) {
  const uint64_t channels = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                            : header.color_type == SPNG_COLOR_TYPE_TRUECOLOR     ? 3
                            : header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                   : 1;
  return channels * header.bit_depth;
}

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

[[noreturn]] void Refuse(const std::string& name, int error) {
  const char* reason = error == SPNG_IO_EOF || error == SPNG_EOF || error == SPNG_EIDAT_TOO_SHORT ? "truncated PNG" : spng_strerror(error);
  throw CliError("cannot decode " + name + ": " + (reason != nullptr ? reason : "unreadable PNG"));
}

// RGBA bytes, as the decoder writes them, into Pixel words, in place.
void RgbaToPixels(Pixel* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t rgba[4];
    std::memcpy(rgba, pixels + i, 4);
    pixels[i] = MakePixel(rgba[3], rgba[0], rgba[1], rgba[2]);
  }
}

}  // namespace

Picture DecodePng(const std::string& name, const uint8_t* data, size_t size, const PictureLimits& limits) {
  if (size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0)
    throw CliError("cannot decode " + name + ": not a PNG");
  const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(0));
  if (context == nullptr) throw CliError("cannot decode " + name + ": out of memory");
  spng_ctx* png = context.get();
  // A damaged ancillary chunk is dropped as other readers do; a damaged
  // critical one refuses the file.
  int error = spng_set_crc_action(png, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  if (error == 0) error = spng_set_chunk_limits(png, kChunkLimit, kChunkCacheLimit);
  if (error == 0) error = spng_set_png_buffer(png, data, size);
  spng_ihdr header{};
  if (error == 0) error = spng_get_ihdr(png, &header);
  if (error != 0) Refuse(name, error);
  // The decoder refuses sides of 0 and over 2^31 - 1 itself.
  const int32_t width = static_cast<int32_t>(header.width), height = static_cast<int32_t>(header.height);
  CheckPictureLimits(name, width, height, limits);

  const uint64_t storedRow = (uint64_t{header.width} * StoredBitsPerPixel(header) + 7) / 8;
  if (storedRow > (DataChunkBytes(data, size) * kDeflateMaxRatio + kDeflateSlack) / header.height)
    throw CliError("cannot decode " + name + ": truncated PNG (its data is too short for " + std::to_string(width) + "x" +
                   std::to_string(height) + ")");

  Picture picture{width, height, {}};
  const size_t count = PixelCount(height, width), rowBytes = static_cast<size_t>(width) * sizeof(Pixel);
  if (header.interlace_method == SPNG_INTERLACE_NONE) {
    // Row by row: memory follows what the data really holds.
    error = spng_decode_image(png, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    if (error != 0) Refuse(name, error);
    picture.pixels.reserve(count);
    for (int32_t y = 0; y < height; ++y) {
      picture.pixels.resize(picture.pixels.size() + static_cast<size_t>(width));
      Pixel* row = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      error = spng_decode_row(png, row, rowBytes);
      if (error != 0 && !(error == SPNG_EOI && y == height - 1)) Refuse(name, error);
      RgbaToPixels(row, static_cast<size_t>(width));
    }
  } else {
    // Each pass fills rows all over the picture.
    picture.pixels.resize(count);
    error = spng_decode_image(png, picture.pixels.data(), count * sizeof(Pixel), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (error != 0) Refuse(name, error);
    RgbaToPixels(picture.pixels.data(), count);
  }
  return picture;
}

}  // namespace vfxcli
