// The parts of vfx that need no module: parsing and checking settings and
// sizes, file and pipe I/O, ffmpeg argument vectors, the progress line and
// the demo page.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <tuple>

#include "host/cli/child_process.h"
#include "host/cli/cli_error.h"
#include "host/cli/codec_policy.h"
#include "host/cli/commands.h"
#include "host/cli/demo_page.h"
#include "host/cli/ffmpeg_arguments.h"
#include "host/cli/files.h"
#include "host/cli/host_session.h"
#include "host/cli/media_description.h"
#include "host/cli/names.h"
#include "host/cli/output_check.h"
#include "host/cli/picture_codecs.h"
#include "host/cli/probe.h"
#include "host/cli/progress.h"
#include "host/cli/raw_frames.h"
#include "host/cli/settings.h"
#include "host/cli/shell_words.h"
#include "kernel_harness.h"
#include "test_folder.h"
#include "tools/pictures.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

using namespace vfxcli;
namespace fs = std::filesystem;

namespace {

// The message of the CliError `f` throws, or nullopt when it throws none.
template <typename F>
std::optional<std::string> ErrorOf(F&& f) {
  // A CliError is the one type caught here, so an exception of another type leaves the helper and
  // fails the running test instead of passing for an expected message.
  try {
    f();
  } catch (const CliError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Settings may name a parameter by its position counted from 1, so the order of these rows
// matters: "3=2.5" below must reach "Blur Factor". The trailing blank of "Strength " matters too,
// since results keep it while messages print the name without it. The last field holds the flags;
// without PF_FLOAT a parameter takes whole numbers.
const std::vector<ParamInfo> kTable = {
    {"Brightness", -100, 100, 0, 0, 0},
    {"Strength ", 0, 100, 10, 10, 0},
    {"Blur Factor", 0, 100, 5, 5, PF_FLOAT},
};

// Binary mode keeps the bytes as they are on disk, which the signature and raw frame comparisons
// need on Windows. A file that cannot be opened gives an empty string, not an error.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A parsed setting is a list of time and value pairs that covers the whole span from 0 to 1000. A
// lone value becomes two equal points, so "Brightness=-40" gives -40 at 0 and at 1000, and one
// keyframe at 500 becomes three points.
TEST(Settings, ValuesBecomeCurvesFromZeroToThousand) {
  struct Case {
    std::string text;
    std::string name;
    std::vector<Keyframe> points;
  };
  const Case cases[] = {
      {"Brightness=-40", "Brightness", {{0, -40}, {1000, -40}}},
      {"Blur Factor=2.5", "Blur Factor", {{0, 2.5}, {1000, 2.5}}},
      {"Blur Factor=0:2,1000:10", "Blur Factor", {{0, 2}, {1000, 10}}},
      // Values hold before the first and after the last keyframe.
      {"Brightness=250:-10,600:30", "Brightness", {{0, -10}, {250, -10}, {600, 30}, {1000, 30}}},
      {"Brightness=500:7", "Brightness", {{0, 7}, {500, 7}, {1000, 7}}},
      // Trailing blanks are ignored on both sides; the table's own name is kept.
      {"Strength=60", "Strength ", {{0, 60}, {1000, 60}}},
      {"Brightness  = 0 : 5 , 1000 : +6", "Brightness", {{0, 5}, {1000, 6}}},
      {"Brightness=3.0", "Brightness", {{0, 3}, {1000, 3}}},
      // Any case and spacing, or the number `describe` shows.
      {"brightness=5", "Brightness", {{0, 5}, {1000, 5}}},
      {"STRENGTH =60", "Strength ", {{0, 60}, {1000, 60}}},
      {"blur  factor=1", "Blur Factor", {{0, 1}, {1000, 1}}},
      {"3=2.5", "Blur Factor", {{0, 2.5}, {1000, 2.5}}},
      {" 1 =30", "Brightness", {{0, 30}, {1000, 30}}},
  };
  for (const Case& c : cases) {
    // Each text is parsed in a call of its own, because several cases name the same parameter and
    // a repeated name in one call is an error.
    const auto settings = ParseSettings({c.text}, kTable);
    // This has to be an ASSERT: the next lines read settings[0], which does not exist when the
    // list is empty.
    ASSERT_EQ(settings.size(), 1u) << c.text;
    EXPECT_EQ(settings[0].name, c.name) << c.text;
    EXPECT_EQ(settings[0].points, c.points) << c.text;
  }
}

// The texts of one case go into a single call, which lets the two duplicate cases work.
// "brightness=1" and "1=2" are spelled differently but resolve to the same row, so duplicates are
// judged after the name lookup, not by the typed text.
TEST(Settings, BadSettingsGiveOneLineMessages) {
  struct Case {
    std::vector<std::string> texts;
    std::string message;
  };
  const Case cases[] = {
      {{"Brightness"}, "--set expects NAME=VALUE, got \"Brightness\""},
      {{"Blur=3"}, "unknown parameter \"Blur\"; valid names: \"Brightness\", \"Strength\", \"Blur Factor\""},
      {{"Brightness=abc"}, "cannot read \"abc\" as a value of \"Brightness\""},
      {{"Brightness="}, "cannot read \"\" as a value of \"Brightness\""},
      {{"Brightness=2.5"}, "\"Brightness\" takes whole numbers, got 2.5"},
      {{"Brightness=300"}, "\"Brightness\" value 300 is outside its range -100 to 100"},
      {{"Blur Factor=0:-0.5"}, "\"Blur Factor\" value -0.5 is outside its range 0 to 100"},
      {{"Blur Factor=nan"}, "cannot read \"nan\""},
      {{"Brightness=0:1,1200:2"}, "keyframe time 1200 of \"Brightness\" is outside 0 to 1000"},
      {{"Brightness=500:1,500:2"}, "keyframe times of \"Brightness\" must increase, got 500 after 500"},
      {{"Brightness=0:1,"}, "cannot read keyframe \"\" of \"Brightness\""},
      {{"Brightness=x:1"}, "cannot read keyframe \"x:1\" of \"Brightness\""},
      {{"Brightness=1", "Brightness =2"}, "\"Brightness\" is set more than once"},
      {{"brightness=1", "1=2"}, "\"Brightness\" is set more than once"},
      {{"Brihgtness=3"}, "unknown parameter \"Brihgtness\"; did you mean \"Brightness\"? valid names: \"Brightness\""},
      {{"strenght=3"}, "unknown parameter \"strenght\"; did you mean \"Strength\"? valid names: "},
      {{"4=1"}, "unknown parameter \"4\"; valid names: "},
      {{"0=1"}, "unknown parameter \"0\"; valid names: "},
  };
  for (const Case& c : cases) {
    const auto message = ErrorOf([&] { ParseSettings(c.texts, kTable); });
    ASSERT_TRUE(message.has_value()) << c.texts[0];
    EXPECT_EQ(message->find('\n'), std::string::npos);
    // rfind with position 0 asks whether the message starts with the expected text. Entries can
    // therefore stop early, as "cannot read \"nan\"" does, and need not repeat the full list of
    // valid names.
    EXPECT_EQ(message->rfind(c.message, 0), 0u) << *message;
  }
  // With an empty table there are no names to list, so the message ends differently. Here the
  // whole text is compared, not just its start.
  EXPECT_EQ(ErrorOf([] { ParseSettings({"Level=1"}, {}); }),
            "unknown parameter \"Level\"; this effect has no parameters");
}

TEST(Names, TyposFindTheClosestNameOnlyWhenItIsClose) {
  // Folding lowers the case, turns underscores into blanks, joins runs of blanks into one and
  // drops those at the ends. Names are compared in this form, so differences of that kind cost no
  // edits.
  EXPECT_EQ(FoldName("  Fast_  Blur "), "fast blur");
  const std::tuple<const char*, const char*, size_t> distances[] = {
      {"", "", 0},        {"lighten", "lighten", 0}, {"lighen", "lighten", 1},  {"ligthen", "lighten", 2},
      {"LIGHTEN", "lighten", 7}, {"", "lighten", 7}, {"lightening", "lighten", 3}, {"kitten", "sitting", 3}};
  // The distance counts insertions, deletions and substitutions, so two swapped letters cost two:
  // "ligthen" to "lighten" is 2. It does not fold case by itself, which is why "LIGHTEN" is 7
  // away. Both argument orders must give the same number.
  for (const auto& [a, b, distance] : distances) {
    EXPECT_EQ(EditDistance(a, b), distance) << a << " " << b;
    EXPECT_EQ(EditDistance(b, a), distance) << b << " " << a;
  }

  const std::vector<std::string> names = {"lighten", "list", "quicksoft", "fast blur", "Displace Wrap Edges",
                                          "Displace Repeat Edges", "add"};
  struct Case {
    const char* typed;
    std::optional<std::string> closest;
  };
  // A missing word is accepted within limits. "displace repeat" lacks the six characters of "
  // edges" and still finds its name, while "displace" lacks eleven or more against both longer
  // names and finds none. "fast_blurr" folds to "fast blurr", one edit from "fast blur".
  const Case cases[] = {
      {"lighen", "lighten"},
      {"Lihgten", "lighten"},              // case is no difference, a swap two
      {"lst", "list"},
      {"quiksoft", "quicksoft"},
      {"fast_blurr", "fast blur"},
      {"displace wrap edgs", "Displace Wrap Edges"},
      {"displace repeat", "Displace Repeat Edges"},  // a missing word
      {"displace", std::nullopt},          // too far from either variant
      {"ad", "add"},                       // short names allow two edits
      {"xyz", std::nullopt},
      {"emboss", std::nullopt},
      {"lighten", std::nullopt},           // the name itself is no suggestion
  };
  for (const Case& c : cases) EXPECT_EQ(ClosestName(c.typed, names), c.closest) << c.typed;
  // The result is the middle part of an error message: it starts with the separator and ends with
  // a blank, so a caller can append its list of names directly. Without a close name just the
  // separator remains, as the next line checks.
  EXPECT_EQ(DidYouMean("lst", names), "; did you mean \"list\"? ");
  EXPECT_EQ(DidYouMean("xyz", names), "; ");
}

TEST(Settings, FlagsDescribeTypeAndRole) {
  // The number type comes first and the role follows after a comma. A switch is described by that
  // word in place of a number type, and key colour flags combine with the channel flag into one
  // role, "key colour green".
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "int"},
      {PF_FLOAT, "float"},
      {PF_SWITCH, "switch"},
      {PF_RED, "int, red"},
      {PF_FLOAT | PF_POINT_Y, "float, y position"},
      {PF_FLOAT | PF_EDGE_BOTTOM, "float, bottom edge"},
      {PF_KEYCOLOR_A | PF_KEYCOLOR_B | PF_GREEN, "int, key colour green"},
  };
  for (const auto& [flags, text] : cases) EXPECT_EQ(DescribeFlags(flags), text) << flags;
}

TEST(Arguments, SizesFramesAndModuleNames) {
  int32_t a = 0, b = 0;
  // Both numbers must be present, positive and followed by nothing else. The refused texts each
  // break one of these: "0x480" has a zero width, "640x" lacks the height and "640x480x2" has text
  // left over.
  ParseSize("640x480", &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(640, 480));
  for (const char* bad : {"640", "0x480", "640x", "x480", "640x480x2", "-1x5", "axb"})
    EXPECT_TRUE(ErrorOf([&] { ParseSize(bad, &a, &b); }).has_value()) << bad;

  // The first number may reach the second but not pass it, and the span must be positive: "3/3" is
  // accepted, "4/3" and "1/0" are refused.
  ParseFrameInSpan("7/10", &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(7, 10));
  ParseFrameInSpan("3/3", &a, &b);  // the end of the span
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(3, 3));
  for (const char* bad : {"1/0", "4/3", "-1/3", "1", "1/", "/3", "1/3x"})
    EXPECT_TRUE(ErrorOf([&] { ParseFrameInSpan(bad, &a, &b); }).has_value()) << bad;

  // A bare name is looked up in the given folder and gains the .vfx ending, while a name that
  // already holds a path is used as typed. An index after the colon is split off first, so
  // "displace:2" yields the file displace.vfx and index 2.
  const fs::path dir = fs::path("plug") / "ins";
  const ModuleChoice bare = ResolveModule("lighten", dir.string());
  EXPECT_EQ(bare.path, (dir / "lighten.vfx").string());
  // Index 0 stands for a name typed without an index. Typed indices start at 1, so "lighten:0" is
  // refused further down instead of being mixed up with this case.
  EXPECT_EQ(bare.effectIndex, 0);
  const ModuleChoice indexed = ResolveModule("displace:2", dir.string());
  EXPECT_EQ(indexed.path, (dir / "displace.vfx").string());
  EXPECT_EQ(indexed.effectIndex, 2);
  const ModuleChoice path = ResolveModule("other/emboss.vfx:1", dir.string());
  EXPECT_EQ(path.path, "other/emboss.vfx");
  EXPECT_EQ(path.effectIndex, 1);
  // The colon after a drive letter must not be taken for the start of an index, or the path would
  // be cut to "C".
  EXPECT_EQ(ResolveModule("C:\\fx\\add.vfx", dir.string()).path, "C:\\fx\\add.vfx");
  EXPECT_TRUE(ErrorOf([&] { ResolveModule("lighten:0", dir.string()); }).has_value());

  // In a real folder a bare name is matched with or without .vfx in any case;
  // a miss names the closest module (these files do not load, so file names only).
  const fs::path folder = TestFolder();
  // The stream is a temporary that is destroyed at the end of the statement, so each file is
  // written and closed before ResolveModule looks at the folder.
  for (const char* file : {"lighten.vfx", "quicksoft.vfx"}) std::ofstream(folder / file) << "not a module";
  for (const char* name : {"lighten", "Lighten", "LIGHTEN.VFX", "lighten.vfx:1"})
    EXPECT_EQ(ResolveModule(name, folder.string()).path, (folder / "lighten.vfx").string()) << name;
  // The whole message is compared, including the order of the listed effects and their names
  // without the .vfx ending. "lighen" is one inserted letter away from "lighten", close enough to
  // be suggested.
  EXPECT_EQ(ErrorOf([&] { ResolveModule("lighen", folder.string()); }),
            "no effect called \"lighen\" in " + folder.string() + "; did you mean \"lighten\"? effects: lighten, quicksoft");
}

TEST(Files, PngKeepsEveryChannelIncludingAlpha) {
  // The entry count below is right only if this folder starts empty: the single entry expected
  // after SavePng is the picture itself.
  const fs::path dir = TestFolder();
  // The random pixels carry random alpha as well, so a writer that dropped the alpha channel or
  // multiplied colours by it would not give back equal pixels.
  const Picture picture{7, 5, vfxtest::RandomFrame(7, 5, 11)};
  const std::string path = (dir / "random.png").string();
  SavePng(path, picture);
  const Picture back = ReadImage(path);
  EXPECT_EQ(back.width, 7);
  EXPECT_EQ(back.height, 5);
  EXPECT_EQ(back.pixels, picture.pixels);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left

  // The file has a picture's name but holds plain text, so opening succeeds and decoding fails.
  // Just the start of the message is compared, because the reason after the colon comes from the
  // decoder.
  std::ofstream(dir / "text.png") << "not a picture";
  const auto undecodable = ErrorOf([&] { ReadImage((dir / "text.png").string()); });
  ASSERT_TRUE(undecodable.has_value());
  EXPECT_EQ(undecodable->rfind("cannot decode " + (dir / "text.png").string() + ": ", 0), 0u) << *undecodable;
  EXPECT_TRUE(ErrorOf([&] { ReadImage((dir / "missing.png").string()); })->rfind("cannot open", 0) == 0);
}

TEST(Files, TheOutputExtensionChoosesTheWriter) {
  // kNone: ffmpeg writes it, once it has shown it can.
  const std::pair<const char*, PictureFormat> cases[] = {
      {"out.png", PictureFormat::kPng},   {"OUT.PNG", PictureFormat::kPng},   {"out.jpg", PictureFormat::kJpeg},
      {"out.jpeg", PictureFormat::kJpeg}, {"out.bmp", PictureFormat::kBmp},   {"out.tif", PictureFormat::kTiff},
      {"out.tiff", PictureFormat::kTiff}, {"out.tga", PictureFormat::kTga},   {"out.webp", PictureFormat::kNone},
      {"out.gif", PictureFormat::kNone},  {"out.mkv", PictureFormat::kNone},  {"out_%04d.png", PictureFormat::kNone},
      {"out", PictureFormat::kNone},
  };
  // The extension is matched in any case. A numbered name such as out_%04d.png gives kNone in
  // spite of its .png ending, since it stands for a sequence and not for one picture.
  for (const auto& [name, format] : cases) EXPECT_EQ(PictureFormatOf(name), format) << name;
  // A name without extension is refused before anything else is looked at.
  for (const char* name : {"out", "out.", "folder.d/out"})
    EXPECT_EQ(ErrorOf([&] { CheckOutput(name, ""); }).value_or("").rfind(std::string("cannot write ") + name +
                                                                           ": its name has no extension", 0),
              0u)
        << name;
  // SavePicture refuses a format that has no direct writer instead of choosing another one. The
  // expected text takes its list from PictureFormatList, so adding a format does not break this
  // check.
  EXPECT_EQ(ErrorOf([&] { SavePicture("out.webp", {1, 1, {0xff000000u}}); }),
            "cannot write out.webp: pictures are written as " + PictureFormatList());
}

TEST(Files, DirectlyWrittenPicturesReadBack) {
  const fs::path dir = TestFolder();
  Picture opaque{7, 5, vfxtest::RandomFrame(7, 5, 12)}, alpha{7, 5, vfxtest::RandomFrame(7, 5, 13)};
  // The top byte of a pixel is its alpha, so the OR makes every pixel opaque and leaves the three
  // colour channels as they were.
  for (Pixel& p : opaque.pixels) p |= 0xff000000u;
  // Alpha 0 with the colour 1, 2, 3 is the telling case: storage that multiplied colour by alpha
  // would return 0, 0, 0 and the comparison would fail.
  alpha.pixels[3] = MakePixel(0, 1, 2, 3);  // fully transparent pixels keep their colour too
  // A case refers to its picture and does not copy it, so both pictures must stay alive and
  // unchanged until the read-back loop at the end has compared them.
  struct Case {
    const char* name;
    const Picture& picture;
    std::string magic;
  };
  const Case cases[] = {
      {"a.png", alpha, "\x89PNG"},        {"o.bmp", opaque, "BM"},   {"a.bmp", alpha, "BM"},
      {"o.tif", opaque, std::string("II*\0", 4)}, {"a.tiff", alpha, std::string("II*\0", 4)},
      {"o.tga", opaque, ""},              {"a.tga", alpha, ""},
  };
  // The signature is compared by its own length. The TGA cases have an empty one, because that
  // format does not begin with a fixed mark, so for them this loop shows just that writing
  // succeeds. The TIFF mark needs an explicit length of 4, or its zero byte would end the string.
  for (const Case& c : cases) {
    const std::string path = (dir / c.name).string();
    SavePicture(path, c.picture);
    EXPECT_EQ(FileText(path).substr(0, c.magic.size()), c.magic) << c.name;
  }
  // JPEG stays out of the table because it has no alpha and loses detail, so its pixels cannot be
  // compared for equality. Its start is checked here and its content by an average further down.
  SavePicture((dir / "o.jpg").string(), opaque);
  EXPECT_EQ(FileText(dir / "o.jpg").substr(0, 3), "\xff\xd8\xff");
  // PNG is read back before the check for ffmpeg, so this comparison runs even where the rest of
  // the test is skipped.
  EXPECT_EQ(ReadImage((dir / "a.png").string()).pixels, alpha.pixels);
  // Eight entries are the seven files of the table and o.jpg.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 8);  // no temporary left
#if !defined(_WIN32)
  // The other decoders are ffmpeg's: every written pixel comes back.
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "reading back needs ffmpeg";
  for (const Case& c : cases) {
    const Picture back = ReadImage((dir / c.name).string());
    EXPECT_EQ(back.width, 7) << c.name;
    EXPECT_EQ(back.height, 5) << c.name;
    EXPECT_EQ(back.pixels, c.picture.pixels) << c.name;
  }
  const Picture jpeg = ReadImage((dir / "o.jpg").string());
  ASSERT_EQ(jpeg.pixels.size(), opaque.pixels.size());
  // The error is the average difference of the green channel. The casts to int matter, since
  // subtracting unsigned values would wrap for negative differences. Two unrelated channels of
  // evenly random values differ by about 85 on average, so a limit of 40 still tells the right
  // picture from a wrong one.
  double error = 0;
  for (size_t i = 0; i < jpeg.pixels.size(); ++i)
    error += std::abs(static_cast<int>(GreenOf(jpeg.pixels[i])) - static_cast<int>(GreenOf(opaque.pixels[i])));
  EXPECT_LT(error / jpeg.pixels.size(), 40.0);  // lossy, but the same picture (random pixels are its worst case)
#endif
}

TEST(Files, SixteenBitAndGreyPngsAreNamed) {
  // The IHDR of a PNG: its bit depth and colour type.
  auto header = [](uint8_t depth, uint8_t colourType) {
    // The strings are built with explicit lengths because they hold zero bytes. They give the
    // 8-byte signature, a chunk length of 13, the IHDR mark, and a width and height of 1.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8) +
                      std::string("\0\0\0\x01\0\0\0\x01", 8);
    png += static_cast<char>(depth);
    png += static_cast<char>(colourType);
    // The seven zeros are the compression, filter and interlace bytes and a four-byte checksum.
    // The checksum is not the real one, so PngConversion must answer from the header fields alone.
    png += std::string(7, '\0');
    return PngConversion(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  };
  EXPECT_EQ(header(8, 6), "");   // RGBA
  EXPECT_EQ(header(8, 2), "");   // RGB
  EXPECT_EQ(header(8, 3), "");   // palette
  // The text names what reading as 8-bit RGBA changes, and stays empty when nothing needs naming.
  // Depth and greyness are judged separately and joined: depth 16 with colour type 0 gives "a
  // 16-bit grey PNG". Colour type 4, grey with alpha, counts as grey too.
  EXPECT_EQ(header(16, 6), "a 16-bit PNG");
  EXPECT_EQ(header(16, 2), "a 16-bit PNG");
  EXPECT_EQ(header(8, 0), "a grey PNG");
  EXPECT_EQ(header(1, 0), "a grey PNG");
  EXPECT_EQ(header(8, 4), "a grey PNG");
  EXPECT_EQ(header(16, 0), "a 16-bit grey PNG");
  // Data shorter than a PNG header, or of another format, gives the empty text and is not an
  // error.
  EXPECT_EQ(PngConversion(reinterpret_cast<const uint8_t*>("BM"), 2), "");
}

TEST(Options, ApplyOnlyWhereTheyMeanSomething) {
  struct Case {
    std::vector<std::string> inputs;
    std::string output;
    std::function<void(RenderOptions&)> set;
    std::string error;  // empty: accepted
  };
  // Each of these functions sets one option on otherwise default options, so a message can be
  // traced to that option alone.
  const auto size = [](RenderOptions& o) { o.pipe.width = o.pipe.height = 4; };
  const auto frames = [](RenderOptions& o) { o.pipe.frames = 200; };
  const auto rate = [](RenderOptions& o) { o.pipe.rate = "30"; };
  const auto start = [](RenderOptions& o) { o.start = 3; };
  const auto part = [](RenderOptions& o) { o.part = "1/2"; };
  const auto jobs = [](RenderOptions& o) { o.jobs = 4; };
  const auto noAudio = [](RenderOptions& o) { o.noAudio = true; };
  const auto codec = [](RenderOptions& o) { o.codec = "ffv1"; };
  const auto maxSize = [](RenderOptions& o) { o.maxSize = "8x8"; };
  const std::string pipeInput = "standard input carries raw frames";
  // The test creates none of the named files, so the verdict rests on the names and on which of
  // them is "-". One suitable input is enough: --size is accepted for "a.png" with "-" but refused
  // for "a.png" alone. --codec follows the choice of writer, so it is accepted for out_%04d.png
  // and refused for out.tif.
  const Case cases[] = {
      {{"-"}, "-", size, ""},
      {{"a.png", "-"}, "-", size, ""},
      {{"a.png"}, "out.png", size, "--size gives the size of raw frames on standard input (-i -); a.png has a size of its own"},
      {{"clip.mp4"}, "out.mkv", size, "--size gives the size of raw frames on standard input (-i -); clip.mp4 has a size of its own"},
      {{"-"}, "-", frames, ""},
      {{"clip.mp4"}, "out.mkv", frames, ""},
      {{"in_%04d.png"}, "out.mkv", frames, ""},
      {{"a.png"}, "out.png", frames,
       "--frames counts frames of a video or of raw frames on standard input; a.png is one picture (--frame I/N places it in a span)"},
      {{"-"}, "-", rate, ""},
      {{"in_%04d.png"}, "out.mkv", rate, ""},
      {{"clip.mp4", "-"}, "out.mkv", rate, ""},  // the second input's rate
      {{"clip.mp4"}, "out.mkv", rate,
       "--rate sets the frame rate of raw frames on standard input or of a picture sequence; clip.mp4 has a rate of its own"},
      {{"a.png"}, "out.mkv", rate,
       "--rate sets the frame rate of raw frames on standard input or of a picture sequence; a.png is one picture"},
      {{"clip.mp4"}, "out.mkv", start, ""},
      {{"-"}, "-", start, "--start chooses frames of a video or picture sequence; " + pipeInput + " (--frames gives their span)"},
      {{"a.png"}, "out.png", part, "--part chooses frames of a video or picture sequence; a.png is one picture"},
      {{"clip.mp4"}, "out.mkv", jobs, ""},
      {{"-"}, "out.mkv", jobs, "-j starts worker processes for a video; " + pipeInput + ", rendered in one process"},
      {{"clip.mp4"}, "out.mkv", noAudio, ""},
      {{"clip.mp4"}, "out.png", noAudio,
       "--no-audio leaves a clip's audio and subtitles out of a video output; out.png holds pictures only"},
      {{"clip.mp4"}, "out_%04d.png", noAudio,
       "--no-audio leaves a clip's audio and subtitles out of a video output; out_%04d.png holds pictures only"},
      {{"a.png"}, "out.mkv", noAudio,
       "--no-audio leaves a clip's audio and subtitles out of a video output; a.png is one picture, without any"},
      {{"clip.mp4"}, "out.mkv", codec, ""},
      {{"clip.mp4"}, "out_%04d.png", codec, ""},
      {{"clip.mp4"}, "out.tif", codec,
       "--codec picks ffmpeg's encoder for a video output; out.tif is a picture vfx writes itself"},
      {{"clip.mp4"}, "-", codec, "--codec picks ffmpeg's encoder for a video output; standard output carries raw frames"},
      {{"a.png"}, "out.png", maxSize, ""},
      {{"-", "b.png"}, "-", maxSize, ""},
      {{"-"}, "-", maxSize,
       "--max-size limits the pictures read from files; raw frames on standard input have the size --size gives"},
  };
  for (const Case& c : cases) {
    // Fresh options for each case keep an earlier case's option from causing the error of a later
    // one.
    RenderOptions o;
    o.inputs = c.inputs;
    o.output = c.output;
    c.set(o);
    // value_or turns "no error" into the empty text, which is how the table marks an accepted
    // combination. Messages are compared in full.
    EXPECT_EQ(ErrorOf([&] { CheckOptionsApply(o); }).value_or(""), c.error) << c.inputs[0] << " -> " << c.output;
  }
}

TEST(Files, PendingOutputAppearsOnlyOnCommit) {
  const fs::path dir = TestFolder();
  const fs::path destination = dir / "clip.mp4";
  std::ofstream(destination) << "old";
  {
    // Leaving this block without Commit runs the destructor, which must remove the temporary file
    // and leave the old clip untouched. That is what a failed render relies on to keep the
    // previous output.
    PendingOutput abandoned(destination);
    EXPECT_EQ(fs::path(abandoned.path()).extension(), ".mp4");  // ffmpeg picks the format by it
    // The temporary file lies in the destination's own folder, so putting it in place is a rename
    // within one file system and not a copy that could stop halfway.
    EXPECT_EQ(fs::path(abandoned.path()).parent_path(), dir);
    std::ofstream(abandoned.path()) << "new";
  }
  EXPECT_EQ(FileText(destination), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  {
    PendingOutput committed(destination);
    // The unnamed stream closes at the end of this statement, before Commit renames the file.
    // Otherwise buffered text might not be written yet, and Windows could refuse to rename an open
    // file.
    std::ofstream(committed.path()) << "new";
    committed.Commit();
  }
  EXPECT_EQ(FileText(destination), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // The folder x does not exist, nor does new.png on the next line, so paths are compared after
  // resolving "." and ".." and without needing the file. This finds an output equal to an input
  // even before the output is created.
  EXPECT_TRUE(SameFile((dir / "clip.mp4").string(), (dir / "x" / ".." / "clip.mp4").string()));
  EXPECT_TRUE(SameFile((dir / "new.png").string(), (dir / "." / "new.png").string()));
  EXPECT_FALSE(SameFile((dir / "clip.mp4").string(), (dir / "other.mp4").string()));
}

TEST(Files, PictureSequencesAreNamedAsFfmpegNamesThem) {
  // A pattern holds exactly one decimal number field in its file name. The names refused below
  // have a bare percent sign, another conversion, two fields, or the percent sign in the folder
  // part, and count as ordinary single pictures instead.
  EXPECT_TRUE(IsSequencePattern("shots/in_%04d.png"));
  EXPECT_TRUE(IsSequencePattern("in%d.jpg"));
  EXPECT_EQ(SequenceFileName("shots/in_%04d.png", 7), "shots/in_0007.png");
  EXPECT_EQ(SequenceFileName("in%d.jpg", 12), "in12.jpg");
  EXPECT_EQ(SequenceFileName("in_%2d.png", 123), "in_123.png");  // wider numbers are not cut
  for (const char* still : {"100%.png", "a%s.png", "%04d%d.png", "in_%04x.png", "50%/in.png"}) {
    EXPECT_FALSE(IsSequencePattern(still)) << still;
    EXPECT_EQ(IsImagePath(still), true) << still;
  }
  EXPECT_FALSE(IsImagePath("in_%04d.png"));

  // Written under temporary names, renamed only on Commit, else removed.
  const fs::path dir = TestFolder();
  {
    // The temporary path is itself a pattern, so the frames are written through SequenceFileName
    // with the same numbers, starting at 1. The block ends without Commit, and both files must be
    // gone afterwards.
    PendingSequence pending(dir / "out_%02d.png");
    for (int k = 1; k <= 2; ++k) std::ofstream(SequenceFileName(pending.path(), k)) << k;
  }
  EXPECT_TRUE(fs::is_empty(dir));
  PendingSequence pending(dir / "out_%02d.png");
  for (int k = 1; k <= 2; ++k) std::ofstream(SequenceFileName(pending.path(), k)) << k;
  // Commit is told how many frames were written and renames that many. The two entries counted
  // below are the final names, so no temporary name is left beside them.
  pending.Commit(2);
  EXPECT_EQ(FileText(dir / "out_02.png"), "2");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(Files, RawFramesAreWholeOrAnError) {
  FILE* file = OpenTemporaryFile();
  ASSERT_NE(file, nullptr);
  // A frame of 3 by 2 has 6 pixels of 4 bytes, which is the 24 in the error message below.
  const auto first = vfxtest::RandomFrame(3, 2, 1), second = vfxtest::RandomFrame(3, 2, 2);
  ASSERT_TRUE(WriteRawFrame(file, first.data(), first.size()));
  ASSERT_TRUE(WriteRawFrame(file, second.data(), second.size()));
  std::fputc(0x7f, file);  // the start of a third frame
  // The same stream changes from writing to reading here, and C requires a reposition between the
  // two.
  std::rewind(file);
  // Bytes are blue, green, red, alpha: ffmpeg's bgra.
  unsigned char bytes[4];
  ASSERT_EQ(std::fread(bytes, 1, 4, file), 4u);
  EXPECT_EQ(bytes[0], BlueOf(first[0]));
  EXPECT_EQ(bytes[2], RedOf(first[0]));
  EXPECT_EQ(bytes[3], AlphaOf(first[0]));
  // The byte check above has consumed the first pixel, so the stream must go back to the start
  // before whole frames are read.
  std::rewind(file);
  std::vector<Pixel> frame(6);
  ASSERT_TRUE(ReadRawFrame(file, frame.data(), frame.size()));
  EXPECT_EQ(frame, first);
  ASSERT_TRUE(ReadRawFrame(file, frame.data(), frame.size()));
  EXPECT_EQ(frame, second);
  // Reading has three outcomes: true for a full frame, false when the input ends exactly between
  // frames, and an error when it ends inside one. After two frames a single byte is left, hence 1
  // of 24.
  EXPECT_EQ(ErrorOf([&] { ReadRawFrame(file, frame.data(), frame.size()); }),
            "short frame on input: 1 of 24 bytes");
  std::fclose(file);

  FILE* empty = OpenTemporaryFile();
  EXPECT_FALSE(ReadRawFrame(empty, frame.data(), frame.size()));  // a clean end
  std::fclose(empty);
}

// Into a child's pipe most of a frame's pages are lent rather than copied:
// the buffer is the caller's again when the call returns, however slowly
// the child reads. Frames of three pipes' worth each, written from one
// buffer refilled at once, must arrive as they were.
TEST(Files, FramesWrittenToAChildArriveAsTheyWereWhenTheCallReturned) {
#if defined(_WIN32)
  GTEST_SKIP() << "the slow reader is a shell command";
#else
  const fs::path out = TestFolder() / "frames.raw";
  std::string error;
  // dd reads a page at a time, after a pause in which the pipe fills up.
  auto child = ChildProcess::Start({"sh", "-c", "sleep 0.2; exec dd bs=4096 status=none of='" + out.string() + "'"},
                                   Stream::Piped(), Stream::Inherited(), Stream::Inherited(), &error);
  ASSERT_NE(child, nullptr) << error;
  // Three MiB are 786432 pixels; with 5 more the frame is 3145748 bytes, or 768 pages of 4096
  // bytes and 20 bytes over. The last, partial page is therefore tested too.
  const size_t pixels = 3 * (1 << 20) / sizeof(Pixel) + 5;  // not a whole number of pages either
  std::vector<Pixel> frame(pixels);
  std::string expected;
  for (uint32_t k = 0; k < 4; ++k) {
    // The value depends on both the frame and the position. Pixel 0 is 0 in frame 0 and 0x01010101
    // in frame 1, so a page the child reads too late shows the next frame's values and not its
    // own.
    for (size_t i = 0; i < pixels; ++i) frame[i] = static_cast<Pixel>(k * 0x01010101u + i);
    expected.append(reinterpret_cast<const char*>(frame.data()), pixels * sizeof(Pixel));
    ASSERT_TRUE(WriteRawFrameToChild(child->input(), frame.data(), pixels)) << "frame " << k;
  }
  // No further frame overwrites the buffer after the fourth, so it is cleared here. Without this,
  // pages of the last frame that were still lent to the pipe would go unnoticed.
  std::fill(frame.begin(), frame.end(), 0u);
  // The child reads until its input ends, so the pipe must be closed before waiting, or both sides
  // would wait for each other. The shell has been replaced by dd through exec, so the status
  // returned below is that of dd.
  child->CloseInput();
  ASSERT_EQ(child->Wait(), 0);
  // The comparison is made inside EXPECT_TRUE so that a failure does not print two strings of
  // about 12 MB.
  EXPECT_TRUE(FileText(out) == expected) << "a frame changed after it was written";
#endif
}

TEST(Video, FfmpegArgumentVectors) {
  // ffmpeg takes a leading dash for an option and text before a colon for a protocol. The "file:"
  // prefix rules out both, so "-odd name.mkv" and "http:clip.mkv" stay names of local files.
  const auto probe = ProbeArguments("-odd name.mkv");
  EXPECT_EQ(probe.front(), "ffprobe");
  EXPECT_EQ(probe.back(), "file:-odd name.mkv");  // never read as an option or a protocol
  EXPECT_EQ(StreamListArguments("concat:a").back(), "file:concat:a");

  VideoInfo info;
  info.path = "http:clip.mkv";
  info.pixelFormat = "yuv420p";
  const auto decoder = DecoderArguments(info.path, info, {});
  EXPECT_NE(std::find(decoder.begin(), decoder.end(), "file:http:clip.mkv"), decoder.end());
  // The last argument is the output, and "-" sends the decoded frames to standard output, where
  // the caller can read them through a pipe.
  EXPECT_EQ(decoder.back(), "-");

  // Audio goes along from the same file name, as a plain file too.
  info.otherStreams = {{1, "audio", "aac"}};
  OutputPlan plan;
  plan.width = 64;
  plan.height = 48;
  // The plan holds a pointer to info and no copy, so info must outlive it. Through it the encoder
  // command finds the file and the streams that go along with the video.
  plan.input = &info;
  std::vector<std::string> notices;
  const auto encoder = EncoderArguments("-o.mp4", plan, ChooseVideoCodec("-o.mp4", "", false, 64, 48), &notices);
  EXPECT_NE(std::find(encoder.begin(), encoder.end(), "file:http:clip.mkv"), encoder.end());
  EXPECT_EQ(encoder.back(), "file:-o.mp4");
  // An MP4 file can carry AAC audio, so nothing has to be left out or converted and no notice is
  // due.
  EXPECT_TRUE(notices.empty());
}

TEST(Video, ProbeOutput) {
  const VideoInfo info = ParseProbeOutput(
      R"({"frames":[{"best_effort_timestamp":0,"interlaced_frame":1,"top_field_first":0},{"best_effort_timestamp":3},{}],
          "streams":[{"width":64,"height":48,"r_frame_rate":"10/1","time_base":"1/30","color_space":"bt709",
                      "color_range":"tv","field_order":"tt","side_data_list":[{"rotation":-90}]}]})",
      "a.mkv");
  // The stream is stored as 64 by 48 with a rotation of -90 degrees, so width and height change
  // places. Later code sees the size as displayed, not as stored.
  EXPECT_EQ(info.width, 48);  // upright after the quarter turn
  EXPECT_EQ(info.height, 64);
  EXPECT_EQ(info.frameCount, 3);
  // The missing third timestamp becomes 3 + 1 = 4. The step is one tick of the time base, not the
  // three ticks a frame lasts at 10 frames a second and 1/30, and it keeps the times increasing.
  EXPECT_EQ(info.framePts, (std::vector<int64_t>{0, 3, 4}));  // a missing timestamp follows the one before
  EXPECT_EQ(info.timeBase, "1/30");
  EXPECT_EQ(info.frameRate, "10/1");
  EXPECT_EQ(info.colorSpace, "bt709");
  EXPECT_EQ(info.fieldOrder, "bb");  // the decoded frames say, not the container's tag
  EXPECT_EQ(ErrorOf([] { ParseProbeOutput(R"({"streams":[]})", "a.wav"); }), "cannot decode a.wav: no video stream");
  // Text that is not JSON ends in the same message as a file without video, so a caller sees one
  // kind of error for both. A stream without frames has its own message, checked next.
  EXPECT_EQ(ErrorOf([] { ParseProbeOutput("garbage", "a.txt"); }), "cannot decode a.txt: no video stream");
  EXPECT_EQ(ErrorOf([] { ParseProbeOutput(R"({"frames":[],"streams":[{"width":64,"height":48}]})", "e.mkv"); }),
            "cannot decode e.mkv: no frames in its video stream");
}

// A -j worker takes its inputs' facts from the words the run that started it
// wrote, and opens none of the files: it describes them as that run read them.
TEST(Video, AWorkerTakesTheFactsTheStartingRunRead) {
  VideoInfo probed;
  probed.width = 1920;
  probed.height = 1080;
  probed.frameCount = 250;
  probed.frameRate = "30000/1001";
  probed.pixelFormat = "yuv420p10le";
  // The first two paths do not exist, so an attempt to open them would fail the test. The third
  // input is standard input, which a worker could not read a second time.
  std::vector<InputDescription> read = DescribeInputs({"/no/such/clip.mkv", "/no/such/still.png", "-"});
  read[0].video = &probed;
  const std::tuple<int32_t, int32_t, int32_t, const char*> facts[] = {
      {1920, 1080, 250, "30000/1001"}, {640, 360, 1, "25"}, {1920, 1080, 0, "50"}};
  std::vector<std::string> words;
  for (size_t i = 0; i < read.size(); ++i) {
    // std::tie assigns the four fields in one step, and the same order of fields is used for the
    // comparison below. The word is made right after, so it holds exactly these values.
    std::tie(read[i].width, read[i].height, read[i].frameCount, read[i].frameRate) = facts[i];
    words.push_back(FactsWord(read[i]));
  }
  EXPECT_EQ(words[0], "1920x1080:250:30000/1001:yuv420p10le");
  std::vector<InputDescription> worker = DescribeInputs({"/no/such/clip.mkv", "/no/such/still.png", "-"});
  ReadInputFacts(&worker, {}, words, nullptr);
  for (size_t i = 0; i < worker.size(); ++i) {
    SCOPED_TRACE(worker[i].name);
    EXPECT_TRUE(worker[i].factsRead);
    EXPECT_EQ(std::tie(worker[i].width, worker[i].height, worker[i].frameCount, worker[i].frameRate),
              std::tie(read[i].width, read[i].height, read[i].frameCount, read[i].frameRate));
  }
  // The worker has no probe result of its own, so it has to build a video description from the
  // word. The check must stop the test on failure, because the next lines follow the pointer.
  ASSERT_NE(worker[0].video, nullptr);
  EXPECT_EQ(worker[0].video->pixelFormat, "yuv420p10le");  // what the notices of deep video read
  EXPECT_EQ(worker[0].video->frameCount, 250);
  EXPECT_TRUE(worker[0].video->framePts.empty());  // fed frames come without times
  EXPECT_EQ(worker[1].video, nullptr);

  // The first four words have too few fields; even "1920x1080:250:25" lacks the last colon. The
  // other two are complete but have a bad size, one without a width and one with a height of -4.
  // The message repeats the word so that it can be found.
  for (const char* bad : {"", "1920x1080", "1920x1080:250", "1920x1080:250:25", "x1080:250:25:", "1920x-4:1:25:"}) {
    std::vector<InputDescription> one = DescribeInputs({"clip.mkv"});
    EXPECT_EQ(ErrorOf([&] { ReadInputFacts(&one, {}, {bad}, nullptr); }),
              "--input-facts expects WIDTHxHEIGHT:FRAMES:RATE:PIXEL_FORMAT, got \"" + std::string(bad) + "\"");
  }
  std::vector<InputDescription> two = DescribeInputs({"a.mkv", "b.mkv"});
  // Facts belong to inputs by position, so a count that differs from the number of inputs is
  // refused instead of leaving the last input without any.
  EXPECT_EQ(ErrorOf([&] { ReadInputFacts(&two, {}, {words[0]}, nullptr); }),
            "--input-facts is given once per input: 1 for 2 inputs");
  // The worker's own limits hold, as the starting run's did.
  std::vector<InputDescription> large = DescribeInputs({"large.mkv"});
  EXPECT_TRUE(ErrorOf([&] { ReadInputFacts(&large, {}, {"40000x10:5:25:yuv420p"}, nullptr); }).has_value());
}

TEST(Video, DepthOfPixelFormats) {
  // The result is bits per channel, which the digits in a name do not always give directly.
  // "rgb48be" spreads 48 bits over three channels and "bgra64le" 64 over four, 16 each. The digits
  // of "nv12", "nv16" and "yuv420p" do not mean depth, so these are 8, as is an empty name.
  const std::pair<const char*, int32_t> cases[] = {
      {"yuv420p", 8},      {"yuvj422p", 8},   {"nv12", 8},     {"nv16", 8},    {"rgb24", 8},      {"bgra", 8},
      {"rgb565le", 8},     {"pal8", 8},       {"gray", 8},     {"gbrp", 8},    {"yuv420p10le", 10}, {"p010le", 10},
      {"p016be", 16},      {"gray12le", 12},  {"ya16be", 16},  {"gbrap12le", 12}, {"rgb48be", 16}, {"bgra64le", 16},
      {"x2rgb10le", 10},   {"yuva444p16le", 16}, {"yuv422p9", 9}, {"grayf32le", 32}, {"", 8},
  };
  for (const auto& [format, bits] : cases) EXPECT_EQ(ChannelBits(format), bits) << format;
}

TEST(Video, HdrSideDataIsReadAndWrittenInEachEncodersUnits) {
  VideoInfo info;
  info.path = "hdr.mkv";
  // The container's values, then the first frame's, which win.
  ParseSideData(R"({"streams":[{"side_data_list":[{"side_data_type":"Content light level metadata","max_content":500,
      "max_average":100}]}],"frames":[{"side_data_list":[{"side_data_type":"Mastering display metadata",
      "red_x":"34000/50000","red_y":"16000/50000","green_x":"13250/50000","green_y":"34500/50000",
      "blue_x":"7500/50000","blue_y":"3000/50000","white_point_x":"15635/50000","white_point_y":"16450/50000",
      "min_luminance":"1/10000","max_luminance":"10000000/10000"},{"side_data_type":"Content light level metadata",
      "max_content":1000,"max_average":400},{"side_data_type":"H.26[45] User Data Unregistered SEI message"}]}]})",
                &info);
  ASSERT_TRUE(info.masteringDisplay.present);
  // The stream says 500 and the first frame 1000, and the frame wins. The entry after it has
  // brackets inside its quoted name, which must not be mistaken for the end of a list.
  EXPECT_EQ(info.contentLight.maxContent, 1000);
  std::string lost;
  // libx265 takes chromaticity in steps of 1/50000 and luminance in steps of 1/10000. So
  // 13250/50000 is written as 13250, and 10000000/10000, which is 1000, as 10000000. Colours go in
  // the order green, blue, red, not the order they were read in.
  EXPECT_EQ(SideDataOptions("libx265", info, &lost),
            (std::vector<std::string>{"-x265-params", "master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
                                                      "WP(15635,16450)L(10000000,1):max-cll=1000,400"}));
  EXPECT_EQ(lost, "");
  // libsvtav1 takes the same values as decimal numbers: 13250/50000 becomes 0.26500 and the
  // luminance range 1000.0000 to 0.0001.
  EXPECT_EQ(SideDataOptions("libsvtav1", info, &lost),
            (std::vector<std::string>{"-svtav1-params", "mastering-display=G(0.26500,0.69000)B(0.15000,0.06000)"
                                                        "R(0.68000,0.32000)WP(0.31270,0.32900)L(1000.0000,0.0001):"
                                                        "content-light=1000,400"}));
  // For libx264 no options are produced, and the values that will be missing from the output are
  // named in lost, from which a caller can tell the user.
  EXPECT_TRUE(SideDataOptions("libx264", info, &lost).empty());
  EXPECT_EQ(lost, "mastering display and content light levels");
  // Light levels alone; nothing at all.
  info.masteringDisplay.present = false;
  EXPECT_EQ(SideDataOptions("libx265", info, &lost), (std::vector<std::string>{"-x265-params", "max-cll=1000,400"}));
  info.contentLight.present = false;
  EXPECT_TRUE(SideDataOptions("libx264", info, &lost).empty());
  // The text set by the first libx264 call must not survive: with nothing present there is nothing
  // to lose, even for the same encoder.
  EXPECT_EQ(lost, "");
  // Side data is optional, so unreadable text throws nothing and leaves the present flags as they
  // were.
  ParseSideData("garbage", &info);
  EXPECT_FALSE(info.contentLight.present);
}

TEST(Process, WindowsCommandLineQuoting) {
  // Quotes are added when the argument is empty or holds blanks or quotes. Backslashes are doubled
  // just where a quote follows, the closing one included: in the last case two backslashes become
  // four, and a fifth escapes the quote. "C:\\no\\space\\" needs no quotes and keeps its single
  // backslashes.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"Blur Factor=0:2,1000:10", "\"Blur Factor=0:2,1000:10\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"C:\\no\\space\\", "C:\\no\\space\\"},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(QuoteWindowsArgument(arg), quoted) << arg;
#if defined(_WIN32)
  // The system's own parser gives every argument back.
  for (const auto& [arg, quoted] : cases) {
    // A program name comes first because the system parses the first word by other rules than the
    // arguments, and the argument under test must be the second.
    const std::string line = "vfx.exe " + quoted;
    std::wstring wide(line.begin(), line.end());
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_EQ(count, 2) << line;
    EXPECT_EQ(std::wstring(argv[1]), std::wstring(arg.begin(), arg.end())) << line;
    // The array and its strings are one block that the system allocated, and LocalFree is its
    // documented release.
    LocalFree(argv);
  }
#endif
}

TEST(Progress, LineFitsTheWidthAndKeepsWhatMattersMost) {
  struct Case {
    ProgressState state;
    std::string line;
  };
  // The state gives frames done, total, seconds elapsed and width. For 120 of 250 in 5 seconds the
  // rate is 24 and the other 130 frames need 5.4 seconds, shown as 0:05. At width 80 the other
  // parts leave 23 cells for the bar, and 48% of them is 11.
  const Case cases[] = {
      // Wide: every part, the bar at its widest.
      {{120, 250, 5, 200},
       "120/250 frames  48% [###################---------------------]  24.0 fps  0:05 elapsed  0:05 left"},
      {{120, 250, 5, 80}, "120/250 frames  48% [###########------------]  24.0 fps  0:05 elapsed  0:05 left"},
      // Narrow: the bar shrinks, the words go, then the elapsed time, then the rate.
      {{120, 250, 5, 40}, "120/250 48% [###----] 24.0 fps 0:05 left"},
      {{1234, 10000, 600, 40}, "1234/10000 12% [#---------] 1:11:02 left"},
      {{1234, 10000, 600, 30}, "1234/10000 12% 1:11:02 left"},
      // The current frame's rows count; whole frames are counted.
      {{0.5, 1, 2, 40}, "0/1 50% [#####------] 0.25 fps 0:02 left"},
      // The end: 100 % and the time it took.
      {{250, 250, 10, 80}, "250/250 frames  100% [#################################]  25.0 fps  0:10 elapsed"},
      {{250, 250, 10, 40}, "250/250 100% [############] 0:10 elapsed"},
      {{250, 250, 10, 30}, "250/250 100% 0:10 elapsed"},
      // Nothing done yet: no rate, no time left.
      {{0, 250, 0, 80}, "0/250 frames  0% [---------------------------]  -- fps  0:00 elapsed  --:-- left"},
      // Raw frames without --frames: no total, so no bar and no time left.
      {{91, 0, 3.5, 80}, "91 frames  26.0 fps  0:03 elapsed"},
      {{91, 0, 3.5, 40}, "91 frames  26.0 fps  0:03 elapsed"},
      {{91, 0, 3.5, 12}, "91 frames"},
  };
  for (const Case& c : cases) {
    const std::string line = FormatProgressLine(c.state);
    EXPECT_EQ(line, c.line) << c.state.width;
    // The width limit is checked apart from the text, so a wrongly written expected line cannot
    // hide one that would wrap in the terminal.
    EXPECT_LE(static_cast<int>(line.size()), c.state.width) << line;
  }
  // No width is too small: the line is cut, never longer.
  for (int width : {1, 5}) EXPECT_EQ(FormatProgressLine({3, 7, 1, width}).size(), static_cast<size_t>(width));
  // Percentages are cut, not rounded: 3 of 7 is 42.9% and shows as 42%, so 100% cannot appear
  // before the work is done.
  EXPECT_EQ(FormatProgressLine({3, 7, 1, 9}), "3/7 42%");
  EXPECT_EQ(FormatBusyLine("probing input", 1, 3.2, 80), "/ probing input 0:03");
  EXPECT_EQ(FormatBusyLine("probing input", 1, 3.2, 8), "/ probin");
  // The ellipsis takes three bytes in UTF-8. The text before it is 15 bytes long, so the whole
  // would need 18 and does not fit in 17. Cutting at byte 17 would leave a broken character, so
  // the ellipsis goes entirely.
  EXPECT_EQ(FormatBusyLine("probing input\u2026", 2, 0, 17), "- probing input");  // not half an ellipsis
  // Fractions of a second are dropped: 3723.9 is one hour, two minutes and 3.9 seconds.
  EXPECT_EQ(FormatDuration(3723.9), "1:02:03");
}

TEST(Demo, AnimatedSettingAndPictureComeFromTheTable) {
  const std::vector<ParamInfo> glow = {
      {"Red", 0, 255, 255, 255, PF_RED},
      {"Green", 0, 255, 255, 255, PF_GREEN},
      {"Thickness ", 0, 100, 10, 10, PF_FLOAT},
  };
  // The result is an index into the table. Colour channels and switches are passed over while
  // another parameter can move, so the third row is chosen here and the second in the table below.
  EXPECT_EQ(ChooseAnimatedParam(glow), 2);
  EXPECT_EQ(ChooseSource(glow), DemoSource::Transparent);
  const std::vector<ParamInfo> plain = {{"Auto", 0, 1, 0, 0, PF_SWITCH}, {"Strength ", 0, 100, 0, 0, 0}};
  EXPECT_EQ(ChooseAnimatedParam(plain), 1);
  EXPECT_EQ(ChooseSource(plain), DemoSource::Meadow);
  // The key colour flag decides here. The red and green rows of the first table are colours too,
  // but without that flag they do not lead to the green screen.
  EXPECT_EQ(ChooseSource({{"Red", 0, 255, 128, 128, PF_RED | PF_KEYCOLOR_A}, {"Blend", 0, 100, 10, 10, 0}}),
            DemoSource::GreenScreen);
  // A colour channel is still used when there is nothing better. A parameter whose lowest and
  // highest values are equal cannot move, so it gives -1, as an empty table does, and callers must
  // check for that before indexing.
  EXPECT_EQ(ChooseAnimatedParam({{"Red", 0, 255, 0, 0, PF_RED}}), 0);
  EXPECT_EQ(ChooseAnimatedParam({{"Fixed", 3, 3, 3, 3, PF_FLOAT}}), -1);
  EXPECT_EQ(ChooseAnimatedParam({}), -1);

  // The target lies halfway from the default to the farther end of the range, and upward when both
  // ends are equally far. 10 in 0 to 100 gives 55; 255 in 0 to 255 goes down to 127.5, rounded to
  // 128; 0 in -50 to 10 gives -25.
  EXPECT_EQ(AnimationTarget({"Brightness", -100, 100, 0, 0, 0}), 50);
  EXPECT_EQ(AnimationTarget({"Thickness ", 0, 100, 10, 10, PF_FLOAT}), 55);
  EXPECT_EQ(AnimationTarget({"Red", 0, 255, 255, 255, PF_RED}), 128);
  EXPECT_EQ(AnimationTarget({"Left", -50, 10, 0, 0, PF_FLOAT}), -25);
  EXPECT_EQ(AnimationTarget({"Auto", 0, 1, 1, 1, PF_SWITCH}), 0);  // halfway would not move
}

TEST(Demo, StripLabelsShowTheValueTheEffectReads) {
  const struct {
    ParamInfo param;
    int32_t goal, time;
    const char* text;
  } cases[] = {
      {{"Thickness ", 0, 100, 10, 10, PF_FLOAT}, 55, 250, "21.25"},
      {{"Thickness ", 0, 100, 10, 10, PF_FLOAT}, 55, 1000, "55"},
      {{"Left", -50, 50, -25, -25, PF_FLOAT}, 12, 500, "-6.5"},
      {{"Left", -50, 50, 0, 0, PF_FLOAT}, 0, 500, "0"},
      {{"Brightness", -100, 100, 0, 0, 0}, 50, 250, "12"},       // 12.5, truncated as the int reader does
      {{"Brightness", -100, 100, 0, 0, 0}, -50, 750, "-37"},     // toward zero
      {{"Strength ", -100, 100, 100, 100, 0}, 0, 0, "100"},
  };
  // The value runs in a straight line from the default at time 0 to the goal at 1000. From 10 to
  // 55 at 250 it is 10 + 45 * 0.25 = 21.25. Whole-number parameters drop the fraction toward zero,
  // so -37.5 shows as -37, not -38.
  for (const auto& c : cases) EXPECT_EQ(AnimatedValueText(c.param, c.goal, c.time), c.text) << c.param.name << " " << c.time;
}

TEST(Demo, CommandLinesQuoteWhatTheShellWouldChange) {
  // A setting is quoted only where it needs it: the blank in "Bump Height" calls for quotes, and
  // Blend=15 stays bare. The last argument is appended as given, so it must bring its own leading
  // blank.
  EXPECT_EQ(RenderCommand("emboss:2", {"source-meadow.png", "source-bricks.png"}, "emboss-2-anim-1.png",
                          {"Bump Height=0:10,1000:55", "Blend=15"}, " --frame 1/4"),
            "vfx render emboss:2 -i source-meadow.png -i source-bricks.png -o emboss-2-anim-1.png"
            " --set \"Bump Height=0:10,1000:55\" --set Blend=15 --frame 1/4");
  EXPECT_EQ(RenderCommand("lighten", {"a.png"}, "b.png", {}, ""), "vfx render lighten -i a.png -o b.png");
#if !defined(_WIN32)
  // Names come from the modules: whatever they hold, the shell must hand the
  // word on unchanged and run nothing.
  const fs::path dir = TestFolder();
  for (const std::string word : {"plain", "Blue - Yellow=-60", "", "$(touch gone)", "`touch gone`", "it's", "a\"b",
                                 "back\\slash", "100%", "!!", "line\nbreak", "*", "~", "a;touch gone", "x  y", "'"}) {
    // printf %s prints the word without adding a line end or interpreting backslashes, so the
    // output can be compared byte for byte. The script first changes into the test folder, so a
    // command that slipped through would create its file there.
    const std::string script = "cd " + dir.string() + " && printf %s " + ShellWord(word);
    FILE* out = OpenTemporaryFile();
    std::string error;
    auto shell = ChildProcess::Start({"/bin/sh", "-c", script}, Stream::Inherited(), Stream::ToFile(out),
                                     Stream::Inherited(), &error);
    ASSERT_NE(shell, nullptr) << error;
    // The shell must have finished before the file is read, or the output could still be
    // incomplete.
    EXPECT_EQ(shell->Wait(), 0) << script;
    EXPECT_EQ(ReadWholeFile(out), word) << script;
    std::fclose(out);
  }
  // The words with touch would have created this file if the shell had run them. It catches a
  // command that ran even when the printed text looked right.
  EXPECT_FALSE(fs::exists(dir / "gone"));
#endif
}

TEST(Demo, ParameterTableShowsEachParametersUnitAndSentence) {
  DemoEntry entry;
  // The unit and the sentence are looked up by module and are not part of the parameter itself.
  // The next test leaves the module unset and finds an empty unit cell.
  entry.module = "lighten";
  entry.anchor = "lighten-1";
  entry.title = "lighten.vfx: Adjust Brightness";
  entry.params = {{"Brightness", -100, 100, 0, 0, 0}};
  const std::string html = IndexHtml({entry}, "contact-sheet.png");
  EXPECT_NE(html.find("<td>-100 to 100</td><td>% of full scale</td><td>0</td><td>0</td><td>Added to red, green and "
                      "blue alike"),
            std::string::npos)
      << html;
}

TEST(Demo, PageLinksEverySectionAndEscapesModuleTexts) {
  const Picture one{2, 2, vfxtest::UniformFrame(2, 2, MakePixel(255, 1, 2, 3))};
  DemoEntry entry;
  entry.anchor = "effect-a-1";
  entry.title = "a.vfx: Red & <Blue>";
  entry.description = "desc \"quoted\"";
  entry.params = {{"Level <1> ", 0, 9, 3, 4, 0}};
  entry.sources = {{"source-apple.png", "before", "Before: an apple", one, ""}};
  entry.results = {{"a-1-start.png", "start values", "After", one, "vfx render a -i x -o \"a&b.png\""}};
  entry.animation = "Level from 3 to 6";
  entry.frames = {{"a-1-anim-0.png", "Level 3", "frame 0/4", one, "vfx render a --frame 0/4"},
                  {"a-1-anim-1.png", "Level 3", "frame 1/4", one, "vfx render a --frame 1/4"}};
  // An entry that failed to load carries an error and has no pictures or parameters. The page must
  // still give it a section and a link, and show the error text.
  DemoEntry broken;
  broken.anchor = "effect-broken-0";
  broken.title = "broken.vfx";
  broken.error = "cannot load broken.vfx: bad ELF";
  const std::string html = IndexHtml({entry, broken}, "contact-sheet.png");
  // Titles, descriptions, parameter names and commands come from outside the page, so markup
  // characters in them must arrive as entities, or a name like "<Blue>" would vanish as an unknown
  // tag.
  EXPECT_NE(html.find("<h2>a.vfx: Red &amp; &lt;Blue&gt;</h2>"), std::string::npos);
  EXPECT_NE(html.find("desc &quot;quoted&quot;"), std::string::npos);
  EXPECT_NE(html.find("<td>Level &lt;1&gt;</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>0 to 9</td><td></td><td>3</td>"), std::string::npos) << "no words for a.vfx";
  EXPECT_NE(html.find("<img class=\"alpha\" src=\"a-1-start.png\""), std::string::npos);
  // Options kept whole on a row (a narrow page would break them after their dashes).
  EXPECT_NE(html.find("<pre><code>vfx render a <span class=\"word\">-i</span> x <span class=\"word\">-o</span> "
                      "&quot;a&amp;b.png&quot;</code></pre>"),
            std::string::npos);
  // The commands of all frames share one block, one per line, so they can be copied together.
  EXPECT_NE(html.find("<pre><code>vfx render a <span class=\"word\">--frame</span> 0/4\nvfx render a "
                      "<span class=\"word\">--frame</span> 1/4</code></pre>"),
            std::string::npos);
  EXPECT_NE(html.find("href=\"contact-sheet.png\""), std::string::npos);
  EXPECT_NE(html.find("cannot load broken.vfx: bad ELF"), std::string::npos);
  // The contents link each section, the broken one too.
  for (const std::string anchor : {"effect-a-1", "effect-broken-0"}) {
    // The link and the section id must be spelled alike, otherwise the browser stays where it is.
    // Both are therefore checked with the same anchor.
    EXPECT_NE(html.find("<a href=\"#" + anchor + "\">"), std::string::npos) << anchor;
    EXPECT_NE(html.find("<section id=\"" + anchor + "\">"), std::string::npos) << anchor;
  }
}

// What the demo relies on: the apple alone has full transparency around it
// and soft edges (a run of partly transparent pixels), the others none.
TEST(Demo, PicturesHaveTheAlphaTheirEffectsNeed) {
  const struct {
    void (*draw)(Pixel*, int32_t, int32_t);
    bool transparent;
  } cases[] = {{FruitOnTransparency, true}, {FruitInMeadow, false}, {FruitOnGreenScreen, false}, {BrickWall, false}};
  for (const auto& c : cases) {
    const std::vector<Pixel> picture = MakePicture(c.draw, 320, 240);
    size_t clear = 0, partial = 0, opaque = 0;
    // The nested condition selects one of the three counters, and the increment applies to the
    // selected one, so each pixel is counted exactly once.
    for (const Pixel p : picture) (AlphaOf(p) == 0 ? clear : AlphaOf(p) == 255 ? opaque : partial)++;
    if (c.transparent) {
      // The first and last pixels are corners of the picture. Comparing with 0 demands that their
      // colour is zero as well as their alpha.
      EXPECT_EQ(picture.front(), 0u);
      EXPECT_EQ(picture.back(), 0u);
      // The picture has 76800 pixels, so at least a fifth, 15360, must be opaque and a third,
      // 25600, fully clear. The limits are loose enough for small changes to the drawing.
      EXPECT_GT(opaque, picture.size() / 5);  // the apple
      EXPECT_GT(partial, 500u);               // antialiased outline and the soft shadow
      EXPECT_GT(clear, picture.size() / 3);
    } else {
      EXPECT_EQ(opaque, picture.size());
    }
  }
}

TEST(Demo, ContactSheetIsLabelledAndShowsAlphaOverACheckerboard) {
  // 4 x 2: opaque left half, transparent right half; thumbnails are half size.
  Picture picture{4, 2, vfxtest::UniformFrame(4, 2, 0)};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) picture.pixels[y * 4 + x] = MakePixel(255, 200, 100, 50);
  DemoEntry entry;
  entry.title = "I";
  entry.sources = {{"x.png", "", "", picture, ""}};
  entry.results = {{"y.png", "", "", picture, ""}};
  DemoEntry failed;
  failed.error = "error";
  const Picture sheet = ContactSheet({entry, failed});
  // A row: the title (7 rows at scale 2 and 6 below), the cell, its label
  // (7 and 6), a gap; the failed entry has no row.
  const int32_t cellTop = 8 + 20;
  // A margin of 8 is followed by two cells, each 2 wide with a gap of 8, which makes 28. The
  // height is 8 + 20 + 1 + 13 + 8 = 50, with no room added for the failed entry.
  EXPECT_EQ(sheet.width, 8 + 2 * (2 + 8));
  EXPECT_EQ(sheet.height, 8 + 20 + 1 + 13 + 8);
  auto at = [&](int x, int y) { return sheet.pixels[static_cast<size_t>(y) * sheet.width + x]; };
  EXPECT_EQ(at(8, cellTop), MakePixel(255, 200, 100, 50));
  // The second thumbnail pixel is clear, so a light square of the checkerboard shows through in
  // place of black. The second cell starts at 8 + 2 + 8 = 18, which the next line uses.
  EXPECT_EQ(at(9, cellTop), MakePixel(255, 0xf4, 0xf4, 0xf4));
  EXPECT_EQ(at(18, cellTop), MakePixel(255, 200, 100, 50));
  EXPECT_EQ(at(0, 0), at(8, cellTop - 1));  // background
  // "I" at scale 2: its top bar spans font columns 1 to 3, its stem column 2.
  EXPECT_EQ(at(8, 8), at(0, 0));
  EXPECT_NE(at(8 + 2, 8), at(0, 0));
  EXPECT_NE(at(8 + 4, 8 + 6), at(0, 0));
  EXPECT_EQ(at(8 + 2, 8 + 6), at(0, 0));
}
