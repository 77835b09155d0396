// Pictures made to hurt a decoder, written from their bytes here: vfx refuses
// each with one line naming the file, exit status 2 and nothing written,
// quickly and in little memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "host/cli/child_process.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/picture_codecs.h"
#include "module_harness.h"
#include "test_folder.h"
#include "vfx_path.h"

namespace fs = std::filesystem;

namespace {

struct VfxRun {
  // Stays -1 if the program never started, a value that matches neither of the statuses the tests
  // expect, 0 and 2.
  int status = -1;
  std::string err;
  double seconds = 0;
};

// Captures only the error stream; input and output are the test's own. The time covers start to
// exit and leaves out reading the messages back.
VfxRun RunVfx(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VfxPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  FILE* err = vfxcli::OpenTemporaryFile();
  VfxRun run;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::Inherited(), vfxcli::Stream::Inherited(),
                                           vfxcli::Stream::ToFile(err), &error);
  EXPECT_NE(child, nullptr) << error;
  if (child) run.status = child->Wait();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.err = vfxcli::ReadWholeFile(err);
  // Dropping carriage returns lets the same expected texts match where lines end in CR LF.
  run.err.erase(std::remove(run.err.begin(), run.err.end(), '\r'), run.err.end());
  std::fclose(err);
  return run;
}

// Each cast to char keeps the low 8 bits, so the shifts pick out one byte at a time:
// Be32(0x7ffffff0) gives 7f ff ff f0, and Le16(40000), which is 0x9c40, gives 40 9c.
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v) + Le16(v >> 16); }
std::string Be16(uint32_t v) { return {char(v >> 8), char(v)}; }

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string PngChunk(const std::string& type, const std::string& data) {
  return Be32(uint32_t(data.size())) + type + data + Be32(Crc32(type + data));
}

// A PNG of the given header, palette and IDAT bytes, its checksums right:
// each picture is refused for the fault it was made for.
std::string Png(uint32_t width, uint32_t height, const std::string& idat, int bitDepth = 8, int colourType = 6,
                const std::string& palette = "", int interlace = 0) {
  const std::string header = Be32(width) + Be32(height) + char(bitDepth) + char(colourType) + '\0' + '\0' + char(interlace);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
         (palette.empty() ? "" : PngChunk("PLTE", palette)) + PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

// Stored zlib data (no compression) of `raw`: a few kilobytes at most.
std::string Zlib(const std::string& raw) {
  std::string out = "\x78\x01";
  out += '\x01';  // the final block, stored
  out += Le16(uint32_t(raw.size())) + Le16(~uint32_t(raw.size()));
  out += raw;
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return out + Be32((b << 16) | a);
}

// zlib data of `raw`, compressed (the picture bombs).
std::string DeflatedZeros(const std::string& raw) {
  // Runs of zeros: a literal 0, then matches of 258 bytes at distance 1, in
  // one fixed-Huffman block.
  std::string out = "\x78\x01";
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int length) {  // least significant bit first
    bits |= value << count;
    count += length;
    while (count >= 8) {
      out += char(bits & 0xff);
      bits >>= 8;
      count -= 8;
    }
  };
  auto putCode = [&](uint32_t code, int length) {  // Huffman codes go most significant bit first
    for (int i = length - 1; i >= 0; --i) put((code >> i) & 1, 1);
  };
  put(1, 1);  // the final block
  put(1, 2);  // fixed Huffman codes
  size_t left = raw.size();
  putCode(0x30, 8);  // literal 0
  --left;
  while (left >= 258) {
    putCode(0xc5, 8);  // length 258: code 285
    putCode(0, 5);     // distance 1: code 0
    left -= 258;
  }
  for (; left > 0; --left) putCode(0x30, 8);
  putCode(0, 7);  // end of block: code 256
  if (count > 0) put(0, 8 - count);
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return out + Be32((b << 16) | a);
}

std::string JpegHeader() {
  // A JPEG segment length includes its own two bytes: 2 + 1 + 64 = 67 here. The frame's 11 and the
  // scan's 8 are counted the same way.
  return std::string("\xff\xd8\xff\xdb", 4) + Be16(67) + std::string(1, '\0') + std::string(64, '\x01');
}
std::string JpegFrame(uint32_t width, uint32_t height) {
  // JPEG stores the height before the width, the reverse of the parameter order.
  return std::string("\xff\xc0", 2) + Be16(11) + '\x08' + Be16(height) + Be16(width) + std::string("\x01\x01\x11\x00", 4);
}
std::string JpegScan() { return std::string("\xff\xda", 2) + Be16(8) + std::string("\x01\x01\x00\x00\x3f\x00", 6); }

struct Hostile {
  const char* name;
  std::string bytes;
  const char* reason = "";  // what the message says after the file's name; empty: any reason
};

// The first half of a JPEG of a gradient, as vfx writes one: a decoder would
// conceal the missing half.
std::string HalfAJpeg() {
  // Unique: the builds of other worktrees run this test at the same time.
  const fs::path path = fs::temp_directory_path() / ("vfx-half-" + std::to_string(std::random_device{}()) + ".jpg");
  std::vector<Pixel> pixels(64 * 48);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = MakePixel(255, uint32_t(i % 64 * 4), uint32_t(i / 64 * 5), 99);
  vfxcli::SavePicture(path.string(), {64, 48, pixels});
  std::ifstream in(path, std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), {}};
  in.close();
  fs::remove(path);
  return whole.substr(0, whole.size() / 2);
}

std::vector<Hostile> HostilePictures() {
  std::string huffman = std::string("\xff\xc4", 2) + Be16(2 + 1 + 16 + 300) + std::string(1, '\0') +
                        std::string(16, '\xff') + std::string(300, '\0');  // code counts adding up to 4080
  std::string slowJpeg = JpegHeader() + JpegFrame(65500, 65500) + JpegScan();
  slowJpeg += std::string(416 - 2 - slowJpeg.size(), '\0') + "\xff\xd9";
  std::string rleTga = std::string("\0\0\x0a", 3) + std::string(9, '\0') + Le16(40000) + Le16(40000) + "\x20\x08";
  while (rleTga.size() < 77) rleTga += "\xff\x01\x02\x03\x04";
  rleTga.resize(77);
  const std::string gif = std::string("GIF89a") + Le16(20041) + Le16(17732) + std::string("\0\0\0,\0\0\0\0", 8) +
                          Le16(20041) + Le16(17732) + std::string("\0\x02\x02\x44\x01\0;", 7);
  const std::string bmp = "BM" + Le32(54) + Le32(0) + Le32(54) + Le32(40) + Le32(2228258) + Le32(0) + Le16(1) + Le16(32) +
                          std::string(24, '\0');
  return {
      {"huffman.jpg", JpegHeader() + JpegFrame(16, 16) + huffman + JpegScan() + std::string(50, '\0') + "\xff\xd9"},
      {"slow.jpg", slowJpeg},
      {"rle.tga", rleTga},
      // Any content under a still picture's name once reached every decoder.
      {"gif-20041x17732.jpg", gif},
      {"pnm-without-size.png", "P6\n"},
      {"huge.gif", gif},
      {"zero-height.bmp", bmp},
      {"huge.png", Png(1000000, 1000000, "")},
      {"over-limit.png", Png(16385, 1, "")},
      {"zero-side.png", Png(0, 8, "")},
      {"truncated.png", Png(8, 8, "").substr(0, 40)},
      {"chunk-past-the-end.png", Png(8, 8, "").substr(0, 33) + Be32(0x7ffffff0) + "IDAT" + std::string(40, '\x78')},
      {"corrupt.png", Png(8, 8, std::string(30, '\x55'))},
      // 16384 x 16384 at 16 bits a channel with a few bytes of data: the old decoder's size guess
      // overflowed, and its failure without a reason crashed vfx.
      {"deep-without-data.png", Png(16384, 16384, Zlib(std::string(9, '\0')), 16), "truncated PNG"},
      {"data-past-its-chunk.png", Png(16, 16, Zlib(std::string(16 * 65, '\0'))).substr(0, 60), "truncated PNG"},
      {"half.jpg", HalfAJpeg()},
      {"bad-checksum.png", [] {
         std::string png = Png(2, 2, Zlib(std::string(2 * 9, '\0')));
         png[29] ^= 1;  // in IHDR's checksum
         return png;
       }(), "invalid chunk checksum"},
  };
}

TEST(HostilePictures, AreRefusedInOneLineQuicklyWithNothingWritten) {
  const fs::path dir = TestFolder();
  for (const Hostile& picture : HostilePictures()) std::ofstream(dir / picture.name, std::ios::binary) << picture.bytes;
  const std::string out = (dir / "out.png").string();
  // Under Wine the program takes a moment more to start.
#if defined(_WIN32)
  constexpr double kLimitSeconds = 10.0;
#else
  constexpr double kLimitSeconds = 2.0;
#endif
  for (const Hostile& picture : HostilePictures()) {
    const std::string path = (dir / picture.name).string();
    const VfxRun run = RunVfx({"render", "lighten", "-i", path, "-o", out, "-q"});
    EXPECT_EQ(run.status, 2) << picture.name << ": " << run.err;
    std::string expected = "vfx: cannot decode " + path + ": ";
#if defined(_WIN32)
    // Without ffmpeg.exe a name that is not a still picture's is a video, refused for want of ffprobe.
    if (!vfxcli::IsImagePath(path) && run.err.rfind("vfx: cannot start ffprobe", 0) == 0) expected = "vfx: cannot start ffprobe";
#endif
    EXPECT_EQ(run.err.rfind(expected + picture.reason, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(out)) << picture.name;
    EXPECT_LT(run.seconds, kLimitSeconds) << picture.name;
  }
#if !defined(_WIN32)
  // The largest resident size of any process this test waited for, its
  // children (ffmpeg) included.
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "kilobytes";
#endif
}

#if !defined(_WIN32)
// Pictures of legal size whose few bytes stand for millions of pixels: one
// still costs vfx and its ffmpeg at most two frames and a constant, and a
// large PNG is written row by row with the same Pixels as a small one.
TEST(HostilePictures, BombsOfLegalSizeCostTwoFramesAndAConstant) {
  constexpr uint32_t kSide = 4096;
  const fs::path dir = TestFolder();
  const std::string blackRow(1 + kSide / 8, '\0');  // 1-bit grey: a filter byte and 512 bytes of 0
  std::string rows;
  for (uint32_t y = 0; y < kSide; ++y) rows += blackRow;
  const std::string palette = [] {
    std::string p;
    for (int i = 0; i < 256; ++i) p += std::string(3, char(0)) + '\0';
    return p;
  }();
  // An 8-bit run-length BMP that ends at once: the rest reads as index 0, black.
  const std::string bmp = "BM" + Le32(54 + 1024 + 2) + Le32(0) + Le32(54 + 1024) + Le32(40) + Le32(kSide) + Le32(kSide) +
                          Le16(1) + Le16(8) + Le32(1) + Le32(2) + Le32(2835) + Le32(2835) + Le32(256) + Le32(0) +
                          palette + std::string("\0\x01", 2);
  struct Bomb {
    const char* name;
    std::string bytes;
    bool throughFfmpeg;
  };
  const Bomb bombs[] = {
      {"deflate.png", Png(kSide, kSide, DeflatedZeros(rows), 1, 0), false},
      {"run-length.bmp", bmp, true},
  };
  const bool ffmpeg = !vfxcli::FfmpegVersion().empty();
  vfxcli::SavePng((dir / "one.png").string(), {1, 1, {0xff000000u}});
  ASSERT_EQ(RunVfx({"render", "lighten", "-i", (dir / "one.png").string(), "-o", (dir / "one-out.png").string(), "-q"}).status, 0);
  const Pixel black = vfxcli::ReadImage((dir / "one-out.png").string()).pixels.at(0);
  for (const Bomb& bomb : bombs) {
    if (bomb.throughFfmpeg && !ffmpeg) continue;
    const fs::path in = dir / bomb.name, out = dir / "out.png";
    std::ofstream(in, std::ios::binary) << bomb.bytes;
    const VfxRun run = RunVfx({"render", "lighten", "-i", in.string(), "-o", out.string(), "-q"});
    ASSERT_EQ(run.status, 0) << bomb.name << ": " << run.err;
    const vfxcli::Picture picture = vfxcli::ReadImage(out.string());
    ASSERT_EQ(picture.width, int32_t(kSide)) << bomb.name;
    EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), black), int64_t{kSide} * kSide) << bomb.name;
    fs::remove(out);
  }
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  const long pixels = long{kSide} * kSide;
  EXPECT_LE(usage.ru_maxrss, (10 * pixels + (128 << 20)) / 1024) << "kilobytes, at most 10 a pixel and 128 MB";
}
#endif

// The three limits bracket the rule for an 8x6 picture: 8x5 refuses it for its height alone, 8x6
// accepts it, so the limit is inclusive, and 8x0 is refused as an argument before the picture
// matters.
TEST(HostilePictures, MaxSizeSetsTheLimit) {
  const fs::path dir = TestFolder();
  const std::string in = (dir / "in.png").string(), out = (dir / "out.png").string();
  vfxcli::SavePng(in, {8, 6, std::vector<Pixel>(48, 0xff336699u)});
  const VfxRun refused = RunVfx({"render", "lighten", "-i", in, "-o", out, "-q", "--max-size", "8x5"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "vfx: cannot decode " + in + ": 8x6 is larger than the limit 8x5 (--max-size)\n");
  EXPECT_FALSE(fs::exists(out));
  const VfxRun bad = RunVfx({"render", "lighten", "-i", in, "-o", out, "-q", "--max-size", "8x0"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("vfx: --max-size expects WIDTHxHEIGHT", 0), 0u) << bad.err;
  const VfxRun accepted = RunVfx({"render", "lighten", "-i", in, "-o", out, "-q", "--max-size", "8x6"});
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  // Brightness starts at 0 when not set, so lighten must hand the pixels back unchanged.
  EXPECT_EQ(vfxcli::ReadImage(out).pixels, std::vector<Pixel>(48, 0xff336699u));
}

TEST(HostilePictures, EmptyDataChunksAreSkipped) {
  // A PNG may hold an IDAT chunk of no bytes; the decoder once copied them to a null buffer.
  const fs::path dir = TestFolder();
  const std::vector<Pixel> pixels = {0xff102030u, 0x80405060u, 0x00708090u};
  vfxcli::SavePng((dir / "in.png").string(), {3, 1, pixels});
  std::ifstream in(dir / "in.png", std::ios::binary);
  std::string png{std::istreambuf_iterator<char>(in), {}};
  png.insert(33, PngChunk("IDAT", ""));  // right after IHDR
  const vfxcli::Picture picture =
      vfxcli::DecodePng("in.png", reinterpret_cast<const uint8_t*>(png.data()), png.size(), {});
  EXPECT_EQ(picture.pixels, pixels);
}

// Pictures the decoder accepts, and the Pixels it must give for them: the
// conversions to 8-bit RGBA, and pixels past the palette, which once showed
// the decoder's stack.
TEST(HostilePictures, DecodedPixelsAreDefined) {
  const std::string palette = std::string("\x10\x20\x30\xa0\xb0\xc0", 6);
  struct Case {
    const char* name;
    std::string png;
    std::vector<Pixel> pixels;
  };
  const Case cases[] = {
      {"palette indexes past the palette", Png(4, 1, Zlib(std::string("\0\x00\x01\x02\xff", 5)), 8, 3, palette),
       {0xff102030u, 0xffa0b0c0u, 0xff000000u, 0xff000000u}},
      {"1-bit grey", Png(3, 1, Zlib(std::string("\0\xa0", 2)), 1, 0), {0xffffffffu, 0xff000000u, 0xffffffffu}},
      {"16-bit grey and alpha: the high bytes",
       Png(2, 1, Zlib(std::string("\0\x12\x34\x80\xff\xfe\xdc\x00\x01", 9)), 16, 4),
       {0x80121212u, 0x00fefefeu}},
      {"interlaced RGBA: passes 1, 4, 6 and 7 fill 3 x 2",
       Png(3, 2, Zlib(std::string("\0\x01\x02\x03\x04" "\0\x05\x06\x07\x08" "\0\x09\x0a\x0b\x0c"
                                  "\0\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18", 28)), 8, 6, "", 1),
       {0x04010203u, 0x0c090a0bu, 0x08050607u, 0x100d0e0fu, 0x14111213u, 0x18151617u}},
  };
  for (const Case& c : cases) {
    const vfxcli::Picture picture =
        vfxcli::DecodePng(c.name, reinterpret_cast<const uint8_t*>(c.png.data()), c.png.size(), {});
    EXPECT_EQ(picture.pixels, c.pixels) << c.name;
  }
}

#if !defined(_WIN32)
TEST(HostilePictures, OtherFormatsStillDecodeThroughFfmpeg) {
  const fs::path dir = TestFolder();
  // A 2 x 1 BMP, 24 bits, bottom-up: blue-green-red bytes, rows padded to 4.
  const std::string bmp = "BM" + Le32(62) + Le32(0) + Le32(54) + Le32(40) + Le32(2) + Le32(1) + Le16(1) + Le16(24) +
                          std::string(24, '\0') + std::string("\x10\x20\x30\xff\x80\x00\0\0", 8);
  std::ofstream(dir / "in.bmp", std::ios::binary) << bmp;
  const vfxcli::Picture picture = vfxcli::ReadImage((dir / "in.bmp").string());
  ASSERT_EQ(picture.width, 2);
  ASSERT_EQ(picture.height, 1);
  EXPECT_EQ(picture.pixels, (std::vector<Pixel>{MakePixel(255, 0x30, 0x20, 0x10), MakePixel(255, 0x00, 0x80, 0xff)}));
}
#endif

}  // namespace
