/*
 * Moves headerless frames between Pixel memory and stdio streams, with the size parser and byte
 * writer that go with them. Nothing in the stream marks a frame's length, so reader and writer
 * must agree on the Pixel count beforehand. A failed write is returned as false, while a frame cut
 * short on input throws. WriteRawFrameToChild falls back to WriteRawFrame unless the frame is
 * larger than the pipe.
 */
#include "host/cli/raw_frames.h"

#include <bit>
#include <charconv>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "host/cli/cli_error.h"

namespace vfxcli {

static_assert(std::endian::native == std::endian::little, "raw bgra frames are the Pixel words' bytes");

// At most 8 bytes, as a shift by 64 is undefined; 0x1234 in 2 bytes appends 34 then 12.
void PutLittleEndian(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool ReadRawFrame(FILE* in, Pixel* frame, size_t count) {
  size_t bytes = count * sizeof(Pixel);
  size_t got = std::fread(frame, 1, bytes, in);
  if (got == bytes) return true;
  // Nothing read and no stream error is an end between two frames; a read error throws even at the
  // first byte.
  if (got == 0 && !std::ferror(in)) return false;
  throw CliError("short frame on input: " + std::to_string(got) + " of " + std::to_string(bytes) + " bytes");
}

bool WriteRawFrame(FILE* out, const Pixel* frame, size_t count) {
  size_t bytes = count * sizeof(Pixel);
  return std::fwrite(frame, 1, bytes, out) == bytes && std::fflush(out) == 0;
}

bool WriteRawFrameToChild(FILE* out, const Pixel* frame, size_t count) {
#if defined(__linux__)
  // A page lent to the pipe must not change until the reader has copied it.
  // The pipe holds at most its capacity, so the frame's last `capacity`
  // bytes go as a copy: once that copy is in, the reader has taken every
  // page lent before it.
  const int fd = fileno(out);
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  const size_t bytes = count * sizeof(Pixel);
  if (capacity > 0 && bytes > static_cast<size_t>(capacity)) {
    // The frame goes straight to the descriptor below, so bytes still in the stdio buffer must
    // leave first or they would arrive after it.
    if (std::fflush(out) != 0) return false;
    const char* data = reinterpret_cast<const char*>(frame);
    size_t lent = 0;
    // With a pipe of 65536 bytes and a frame of 8294400, the first 8228864 are lent and the last
    // 65536 copied.
    while (lent < bytes - static_cast<size_t>(capacity)) {
      iovec part{const_cast<char*>(data + lent), bytes - static_cast<size_t>(capacity) - lent};
      const ssize_t n = vmsplice(fd, &part, 1, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      lent += static_cast<size_t>(n);
    }
    for (size_t copied = lent; copied < bytes;) {
      const ssize_t n = write(fd, data + copied, bytes - copied);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      copied += static_cast<size_t>(n);
    }
    return true;
  }
#endif
  return WriteRawFrame(out, frame, count);
}

void UseBinaryStandardStreams() {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void ParseSize(const std::string& text, int32_t* width, int32_t* height) {
  const char* end = text.data() + text.size();
  int32_t w = 0, h = 0;
  auto [afterWidth, e1] = std::from_chars(text.data(), end, w);
  // from_chars takes a minus sign and stops at the first other character, hence the checks of the
  // separator, the end and the lower bound.
  bool ok = e1 == std::errc() && afterWidth != end && (*afterWidth == 'x' || *afterWidth == 'X');
  if (ok) {
    auto [afterHeight, e2] = std::from_chars(afterWidth + 1, end, h);
    ok = e2 == std::errc() && afterHeight == end && w >= 1 && h >= 1;
  }
  if (!ok) throw CliError("--size expects WIDTHxHEIGHT with both at least 1, got \"" + text + "\"");
  *width = w;
  *height = h;
}

}  // namespace vfxcli
