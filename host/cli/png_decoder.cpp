// PNG pictures through libspng: a decoder made for hostile files (every
// chunk and critical CRC checked, palette indexes past the palette defined
// as opaque black, memory for ancillary chunks bounded). The picture's size
// is judged from the header, and its data's length against what deflate can
// expand to, before any of its pixels are decoded; rows are decoded straight
// into the frame, whose memory a row takes only when it arrives.
#include <spng.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "host/cli/cli_error.h"
#include "host/cli/png_codec.h"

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

// The bytes of the IDAT chunks that lie wholly in the file of `size` bytes;
// the decoder itself judges a chunk that runs past the end. `readAt` fills
// the 8 bytes of a chunk's length and type at an offset.
template <class ReadAt>
uint64_t DataChunkBytes(uint64_t size, ReadAt readAt) {
  uint64_t total = 0;
  uint8_t head[8];
  for (uint64_t at = sizeof kPngSignature; size - at >= 12 && readAt(at, head);) {
    const uint32_t length = BigEndian32(head);
    if (length > size - at - 12) break;
    if (std::memcmp(head + 4, "IDAT", 4) == 0) total += length;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at += 12 + uint64_t{length};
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
  const bool truncated = error == SPNG_IO_EOF || error == SPNG_EOF || error == SPNG_EIDAT_TOO_SHORT;
  const char* reason = truncated ? "truncated PNG" : spng_strerror(error);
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

// A decoder over a PNG's bytes: its header read and judged.
class PngReader {
 public:
  PngReader(const std::string& name, const PictureLimits& limits) : name_(name), context_(spng_ctx_new(0)) {
    if (context_ == nullptr) throw CliError("cannot decode " + name + ": out of memory");
    // A damaged ancillary chunk is dropped as other readers do; a damaged
    // critical one refuses the file.
    Check(spng_set_crc_action(png(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD));
    Check(spng_set_chunk_limits(png(), kChunkLimit, kChunkCacheLimit));
    limits_ = limits;
  }
  spng_ctx* png() const { return context_.get(); }
  void Check(int error) const {
    if (error != 0) Refuse(name_, error);
  }
  // Reads and judges the header. The decoder refuses sides of 0 and over
  // 2^31 - 1 itself.
  void ReadHeader() {
    Check(spng_get_ihdr(png(), &header_));
    width_ = static_cast<int32_t>(header_.width);
    height_ = static_cast<int32_t>(header_.height);
    CheckPictureLimits(name_, width_, height_, limits_);
  }
  // Refuses data too short to hold the picture, before a pixel is decoded.
  void CheckDataLength(uint64_t dataBytes) const {
    const uint64_t storedRow = (uint64_t{header_.width} * StoredBitsPerPixel(header_) + 7) / 8;
    if (storedRow > (dataBytes * kDeflateMaxRatio + kDeflateSlack) / header_.height)
      throw CliError("cannot decode " + name_ + ": truncated PNG (its data is too short for " + std::to_string(width_) +
                     "x" + std::to_string(height_) + ")");
  }
  // The pixels into `frame`, and row by row, the next row's memory only
  // when its row arrives: `rowAt(y)` gives where row y goes.
  template <class RowAt>
  void Decode(RowAt rowAt) {
    const size_t width = static_cast<size_t>(width_);
    if (header_.interlace_method == SPNG_INTERLACE_NONE) {
      Check(spng_decode_image(png(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
      for (int32_t y = 0; y < height_; ++y) {
        Pixel* row = rowAt(y);
        const int error = spng_decode_row(png(), row, width * sizeof(Pixel));
        if (error != 0 && !(error == SPNG_EOI && y == height_ - 1)) Refuse(name_, error);
        RgbaToPixels(row, width);
      }
    } else {
      // Each pass fills rows all over the picture.
      Pixel* frame = rowAt(height_ - 1) - (static_cast<size_t>(height_) - 1) * width;
      const size_t count = PixelCount(height_, width_);
      Check(spng_decode_image(png(), frame, count * sizeof(Pixel), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
      RgbaToPixels(frame, count);
    }
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  std::string name_;
  std::unique_ptr<spng_ctx, ContextFree> context_;
  PictureLimits limits_;
  spng_ihdr header_{};
  int32_t width_ = 0, height_ = 0;
};

uint64_t FileSize(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long size = std::ftell(file);
  std::rewind(file);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

uint64_t FileDataChunkBytes(FILE* file) {
  const uint64_t bytes = DataChunkBytes(FileSize(file), [&](uint64_t at, uint8_t* head) {
    return at <= static_cast<uint64_t>(LONG_MAX) && std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
           std::fread(head, 1, 8, file) == 8;
  });
  std::rewind(file);
  return bytes;
}

bool HasPngSignature(FILE* file) {
  uint8_t signature[sizeof kPngSignature];
  const bool png = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
                   std::memcmp(signature, kPngSignature, sizeof signature) == 0;
  std::rewind(file);
  return png;
}

}  // namespace

Picture DecodePng(const std::string& name, const uint8_t* data, size_t size, const PictureLimits& limits) {
  if (size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0)
    throw CliError("cannot decode " + name + ": not a PNG");
  PngReader reader(name, limits);
  reader.Check(spng_set_png_buffer(reader.png(), data, size));
  reader.ReadHeader();
  reader.CheckDataLength(DataChunkBytes(size, [&](uint64_t at, uint8_t* head) {
    std::memcpy(head, data + at, 8);
    return true;
  }));
  Picture picture{reader.width(), reader.height(), {}};
  const size_t width = static_cast<size_t>(reader.width());
  picture.pixels.reserve(PixelCount(reader.height(), reader.width()));
  reader.Decode([&](int32_t y) {
    const size_t end = (static_cast<size_t>(y) + 1) * width;
    if (picture.pixels.size() < end) picture.pixels.resize(end);
    return picture.pixels.data() + static_cast<size_t>(y) * width;
  });
  return picture;
}

void ReadPngSize(const std::string& name, FILE* file, const PictureLimits& limits, int32_t* width, int32_t* height) {
  if (!HasPngSignature(file)) throw CliError("cannot decode " + name + ": not a PNG");
  const uint64_t dataBytes = FileDataChunkBytes(file);
  PngReader reader(name, limits);
  reader.Check(spng_set_png_file(reader.png(), file));
  reader.ReadHeader();
  reader.CheckDataLength(dataBytes);
  *width = reader.width();
  *height = reader.height();
  std::rewind(file);
}

void DecodePngFile(const std::string& name, FILE* file, const PictureLimits& limits, int32_t width, int32_t height,
                   Pixel* frame) {
  const uint64_t dataBytes = FileDataChunkBytes(file);
  PngReader reader(name, limits);
  reader.Check(spng_set_png_file(reader.png(), file));
  reader.ReadHeader();
  if (reader.width() != width || reader.height() != height)
    throw CliError("cannot decode " + name + ": the file changed while it was read");
  reader.CheckDataLength(dataBytes);
  reader.Decode([&](int32_t y) { return frame + static_cast<size_t>(y) * static_cast<size_t>(width); });
}

}  // namespace vfxcli
