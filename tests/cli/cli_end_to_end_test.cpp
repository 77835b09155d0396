// The real vfx binary against real modules: its results must equal the
// module driven directly, and bad input must leave nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "child_process.h"
#include "frame_io.h"
#include "kernel_harness.h"
#include "media.h"
#include "module_harness.h"
#include "test_folder.h"

namespace fs = std::filesystem;
using vfxcli::Picture;

namespace {

struct VfxRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string VfxPath() {
#if defined(_WIN32)
  return vfxtest::HostDir() + "vfx.exe";
#else
  return vfxtest::HostDir() + "vfx";
#endif
}

std::string ProbePath() {
  const char* dir = std::getenv("VFX_PROBE_DIR");
  return std::string(dir != nullptr ? dir : "") + "cliprobe.vfx";
}

std::unique_ptr<vfxcli::ChildProcess> StartVfx(const std::vector<std::string>& args, FILE* in, FILE* out, FILE* err) {
  std::vector<std::string> argv = {VfxPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string error;
  auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::ToFile(in), vfxcli::Stream::ToFile(out),
                                           vfxcli::Stream::ToFile(err), &error);
  EXPECT_NE(child, nullptr) << error;
  return child;
}

// Line ends as written by a program whose text streams translate them.
std::string PlainLines(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// Runs vfx with `input` on standard input; both outputs are collected, the
// standard output as text unless it carries raw frames.
VfxRun RunVfx(const std::vector<std::string>& args, const std::string& input = {}, bool rawOutput = false) {
  FILE* in = vfxcli::OpenTemporaryFile();
  FILE* out = vfxcli::OpenTemporaryFile();
  FILE* err = vfxcli::OpenTemporaryFile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  VfxRun run;
  if (auto child = StartVfx(args, in, out, err)) run.status = child->Wait();
  run.out = vfxcli::ReadWholeFile(out);
  if (!rawOutput) run.out = PlainLines(run.out);
  run.err = PlainLines(vfxcli::ReadWholeFile(err));
  for (FILE* f : {in, out, err}) std::fclose(f);
  return run;
}

std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Picture SavedRandomPicture(const fs::path& path, int32_t width, int32_t height, uint32_t seed) {
  Picture picture{width, height, vfxtest::RandomFrame(width, height, seed)};
  EXPECT_TRUE(vfxcli::WritePng(path.string(), picture));
  return picture;
}

std::string RawBytes(const std::vector<Pixel>& frame) {
  return std::string(reinterpret_cast<const char*>(frame.data()), frame.size() * sizeof(Pixel));
}

std::vector<Pixel> FrameOfBytes(const std::string& bytes, size_t index, size_t pixels) {
  std::vector<Pixel> frame(pixels);
  std::memcpy(frame.data(), bytes.data() + index * pixels * sizeof(Pixel), pixels * sizeof(Pixel));
  return frame;
}

using Keyframes = std::vector<std::pair<std::string, std::vector<std::pair<int32_t, double>>>>;

// The module driven directly through the harness, target starting as a copy
// of the first source (as vfx does); the frame the effect writes its result to.
std::vector<Pixel> RenderDirectly(const std::string& module, int32_t effectIndex, const Keyframes& keyframes,
                                  const vfxtest::RenderSetup& frame, const std::vector<Pixel>& a,
                                  const std::vector<Pixel>& b = {}) {
  vfxtest::HostLibrary& host = vfxtest::HostLibrary::Get();
  host.Reset();
  for (const auto& [name, points] : keyframes) host.Keyframes(name.c_str(), points);
  std::string error;
  auto loaded = vfxtest::Module::Load(module, &error);
  if (loaded == nullptr) {
    ADD_FAILURE() << error;
    return {};
  }
  EffectInfo info{};
  loaded->Call(effectIndex, CMD_DESCRIBE, &info);
  vfxtest::RenderSetup setup = frame;
  setup.effectIndex = effectIndex;
  const auto result = vfxtest::RenderFrames(*loaded, setup, a, b, a);
  return info.renderMode == 2 ? result.sourceA : result.target;
}

bool HaveFfmpeg() {
#if defined(_WIN32)
  return false;
#else
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
#endif
}

// Runs ffmpeg or ffprobe; its standard output, or a test failure.
std::string RunTool(const std::vector<std::string>& argv) {
  FILE* out = vfxcli::OpenTemporaryFile();
  std::string error;
  auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::Inherited(), vfxcli::Stream::ToFile(out),
                                           vfxcli::Stream::Inherited(), &error);
  EXPECT_NE(child, nullptr) << error;
  if (child) {
    EXPECT_EQ(child->Wait(), 0) << argv[0];
  }
  std::string text = vfxcli::ReadWholeFile(out);
  std::fclose(out);
  return text;
}

std::string DecodeToBgra(const std::string& path) {
  return RunTool({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
}

}  // namespace

TEST(Describe, ShowsTheTableTheModuleHandsToItsDialog) {
  const VfxRun run = RunVfx({"describe", ProbePath(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["module"], "cliprobe.vfx");
  ASSERT_EQ(json["effects"].size(), 2u);
  EXPECT_EQ(json["effects"][1]["name"], "Probe Two");
  EXPECT_EQ(json["effects"][1]["sourceCount"], 2);
  EXPECT_EQ(json["effects"][1]["renderMode"], 0);
  EXPECT_EQ(json["dialogTitle"], "Probe");

  // The same table as the module gives the host library's dialog.
  vfxtest::HostLibrary& host = vfxtest::HostLibrary::Get();
  host.Reset();
  auto probe = vfxtest::Module::Load(ProbePath());
  ASSERT_NE(probe, nullptr);
  vfxtest::Request request;
  ASSERT_EQ(probe->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *host.lastDialog();
  host.freeParamBlock(request->paramBlock);
  ASSERT_EQ(json["parameters"].size(), static_cast<size_t>(dialog.paramCount));
  for (int32_t i = 0; i < dialog.paramCount; ++i) {
    const auto& p = json["parameters"][i];
    EXPECT_EQ(p["name"], dialog.paramNames[i]);  // trailing blanks kept
    EXPECT_EQ(p["min"], dialog.minValues[i]);
    EXPECT_EQ(p["max"], dialog.maxValues[i]);
    EXPECT_EQ(p["start"], dialog.startValues[i]);
    EXPECT_EQ(p["end"], dialog.endValues[i]);
    EXPECT_EQ(p["flags"], dialog.paramFlags[i]);
  }
  EXPECT_EQ(json["parameters"][1]["type"], "float");

  const VfxRun text = RunVfx({"describe", ProbePath() + ":2"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.find("effect 1:"), std::string::npos);  // only the chosen sub-effect
  EXPECT_NE(text.out.find("effect 2: Probe Two\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  2  \"Amount \"    0 to 100       25     75     float\n"), std::string::npos) << text.out;
}

TEST(Describe, WritesTheIcon) {
  const fs::path dir = TestFolder();
  const std::string iconFile = (dir / "icon.png").string();
  const VfxRun run = RunVfx({"describe", "lighten", "--icon", iconFile});
  ASSERT_EQ(run.status, 0) << run.err;

  auto lighten = vfxtest::Module::Load("lighten");
  ASSERT_NE(lighten, nullptr);
  EffectInfo info{};
  lighten->Call(1, CMD_DESCRIBE, &info);
  ASSERT_EQ(info.hasIcon, 1);
  EXPECT_EQ(vfxcli::ReadImage(iconFile).pixels, vfxcli::IconPicture(info.iconBits).pixels);
}

TEST(List, ShowsEveryModuleAndWhyOneFailsToLoad) {
  const fs::path dir = TestFolder();
  fs::copy_file(ProbePath(), dir / "cliprobe.vfx");
  std::ofstream(dir / "broken.vfx") << "not a module";
  const VfxRun run = RunVfx({"list", dir.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("cliprobe.vfx: 2 effects, 3 parameters\n  1  Probe One  (2 sources)\n  2  Probe Two  (2 sources)\n"),
            std::string::npos)
      << run.out;
  const std::string broken = (dir / "broken.vfx").string();
  EXPECT_NE(run.out.find("broken.vfx: cannot load " + broken + ": "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(broken + ": " + broken), std::string::npos)
      << run.out;
}

// Renders a.png (and b.png for two sources) through vfx and directly.
void ExpectSameAsDirect(const fs::path& dir, const std::string& module, int32_t effectIndex,
                        const std::vector<std::string>& options, const Keyframes& keyframes,
                        vfxtest::RenderSetup frame) {
  SCOPED_TRACE(module + ":" + std::to_string(effectIndex));
  auto loaded = vfxtest::Module::Load(module);
  ASSERT_NE(loaded, nullptr);
  EffectInfo info{};
  loaded->Call(effectIndex, CMD_DESCRIBE, &info);
  const bool twoSources = info.sourceCount == 2;
  const Picture a = vfxcli::ReadImage((dir / "a.png").string()), b = vfxcli::ReadImage((dir / "b.png").string());

  const std::string out = (dir / "out.png").string();
  std::vector<std::string> args = {"render", module + ":" + std::to_string(effectIndex), "-i", (dir / "a.png").string()};
  if (twoSources) args.insert(args.end(), {"-i", (dir / "b.png").string()});
  args.insert(args.end(), {"-o", out});
  args.insert(args.end(), options.begin(), options.end());
  const VfxRun run = RunVfx(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  frame.width = a.width;
  frame.height = a.height;
  const auto expected =
      RenderDirectly(module, effectIndex, keyframes, frame, a.pixels, twoSources ? b.pixels : std::vector<Pixel>{});
  EXPECT_EQ(vfxcli::ReadImage(out).pixels, expected);
}

// Every sub-effect of every module in the plug-in folder, at its start values.
struct BuiltEffect {
  std::string path;
  int32_t index;
  bool twoSourcesOrVariants;
};
std::vector<BuiltEffect> BuiltEffects() {
  std::vector<BuiltEffect> effects;
  for (const auto& entry : fs::directory_iterator(vfxtest::PluginDir())) {
    if (entry.path().extension() != ".vfx") continue;
    std::string error;
    auto module = vfxtest::Module::Load(entry.path().string(), &error);
    if (module == nullptr) {
      ADD_FAILURE() << "a module of the build does not load: " << error;
      continue;
    }
    vfxtest::Request request;
    const int32_t count = module->Call(1, CMD_INIT, &*request);
    for (int32_t i = 1; i <= count; ++i) {
      EffectInfo info{};
      module->Call(i, CMD_DESCRIBE, &info);
      effects.push_back({entry.path().string(), i, info.sourceCount == 2 || count > 1});
    }
  }
  return effects;
}

class RenderPng : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TestFolder();
    SavedRandomPicture(dir / "a.png", 9, 7, 1);
    SavedRandomPicture(dir / "b.png", 9, 7, 2);
  }
  fs::path dir;
};

TEST_F(RenderPng, KeyframedResultsEqualTheModuleDrivenDirectly) {
  ExpectSameAsDirect(dir, "lighten", 1, {"--set", "Brightness=0:-80,1000:80", "--frame", "7/10"},
                     {{"Brightness", {{0, -80}, {1000, 80}}}}, {.frameIndex = 7, .frameCount = 10});
  ExpectSameAsDirect(dir, ProbePath(), 2, {"--set", "Amount=0:0,400:100", "--set", "Level=9", "--frame", "1/3", "--fields"},
                     {{"Amount ", {{0, 0}, {400, 100}, {1000, 100}}}, {"Level", {{0, 9}, {1000, 9}}}},
                     {.frameIndex = 1, .frameCount = 3, .flags = RF_FIELDS});
}

// The build has effects of both kinds (twelve single-source ones; add,
// displace and emboss): a plug-in folder without them is a fault, not a skip.
TEST_F(RenderPng, SingleSourceEffectsOfTheBuild) {
  size_t checked = 0;
  for (const BuiltEffect& effect : BuiltEffects()) {
    if (effect.twoSourcesOrVariants) continue;
    ExpectSameAsDirect(dir, effect.path, effect.index, {}, {}, {});
    ++checked;
  }
  EXPECT_GE(checked, 12u);
}

TEST_F(RenderPng, TwoSourceAndTwoVariantEffectsOfTheBuild) {
  size_t checked = 0;
  for (const BuiltEffect& effect : BuiltEffects()) {
    if (!effect.twoSourcesOrVariants) continue;
    ExpectSameAsDirect(dir, effect.path, effect.index, {}, {}, {});
    ++checked;
  }
  EXPECT_GE(checked, 5u);  // add, both displace variants, both emboss variants
}

TEST(Render, FrameFieldsAndSampleTimesReachTheModule) {
  const fs::path dir = TestFolder();
  SavedRandomPicture(dir / "a.png", 4, 2, 3);
  SavedRandomPicture(dir / "b.png", 4, 2, 4);
  struct Case {
    std::vector<std::string> options;
    uint32_t frameIndex, frameCount, flags, effectIndex, level;
  };
  const Case cases[] = {
      {{}, 0, 1, 0, 1, 0},
      {{"--fields"}, 0, 1, RF_FIELDS, 1, 0},
      {{"--field-order"}, 0, 1, RF_FIELD_ORDER, 1, 0},
      {{"--fields", "--field-order", "--frame", "7/10"}, 7, 10, RF_FIELDS | RF_FIELD_ORDER, 1, 699},  // t = 699
      {{"--frame", "12/25"}, 12, 25, 0, 1, 479},
      {{"--frame", "3/3"}, 3, 3, 0, 1, 1000},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", ProbePath(), "-i", (dir / "a.png").string(), "-i", (dir / "b.png").string(),
                                     "-o", (dir / "out.png").string(), "--set", "Level=0:0,1000:1000"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const VfxRun run = RunVfx(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto pixels = vfxcli::ReadImage((dir / "out.png").string()).pixels;
    EXPECT_EQ(std::vector<Pixel>(pixels.begin(), pixels.begin() + 5),
              (std::vector<Pixel>{c.frameIndex, c.frameCount, c.flags, c.effectIndex, c.level}))
        << c.options.size();
  }
}

TEST(Render, VideoFramesFollowTheClip) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "needs ffmpeg on PATH (the win32 vfx.exe does no video)";
  const fs::path dir = TestFolder();
  const std::string clip = (dir / "clip.mkv").string();
  RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=1", "-c:v", "ffv1",
           "-pix_fmt", "bgra", clip});
  const std::string input = DecodeToBgra(clip);
  constexpr size_t kPixels = 32 * 24, kFrames = 10;
  ASSERT_EQ(input.size(), kPixels * 4 * kFrames);

  // A lossless video out: every frame is the module's at its own index.
  const std::string out = (dir / "out.mkv").string();
  const VfxRun run = RunVfx({"render", "lighten", "-i", clip, "-o", out, "--codec", "ffv1", "--set", "Brightness=0:-60,1000:60"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string output = DecodeToBgra(out);
  ASSERT_EQ(output.size(), input.size());
  for (size_t k = 0; k < kFrames; ++k) {
    vfxtest::RenderSetup frame{.width = 32, .height = 24, .frameIndex = static_cast<int32_t>(k), .frameCount = 10};
    const auto expected = RenderDirectly("lighten", 1, {{"Brightness", {{0, -60}, {1000, 60}}}}, frame,
                                         FrameOfBytes(input, k, kPixels));
    EXPECT_EQ(FrameOfBytes(output, k, kPixels), expected) << "frame " << k;
  }
  const auto info = vfxcli::ParseProbeOutput(RunTool(vfxcli::ProbeArguments(out)), out);
  EXPECT_EQ(info.frameRate, "10/1");

  // Raw frames out; a still second input stands for every frame.
  const Picture still = SavedRandomPicture(dir / "still.png", 32, 24, 5);
  const VfxRun raw = RunVfx({"render", ProbePath(), "-i", clip, "-i", (dir / "still.png").string(), "-o", "-"}, {}, true);
  ASSERT_EQ(raw.status, 0) << raw.err;
  ASSERT_EQ(raw.out.size(), input.size());
  for (size_t k = 0; k < kFrames; ++k) {
    const auto frame = FrameOfBytes(raw.out, k, kPixels), source = FrameOfBytes(input, k, kPixels);
    EXPECT_EQ(frame[0], k);
    EXPECT_EQ(frame[1], kFrames);
    EXPECT_EQ(frame[10], source[10] ^ still.pixels[10]);
    EXPECT_EQ(frame.back(), source.back() ^ still.pixels.back());
  }
}

TEST(Render, RawPipeInAndOut) {
  constexpr int32_t kWidth = 5, kHeight = 3;
  std::string input;
  std::vector<std::vector<Pixel>> frames;
  for (uint32_t k = 0; k < 3; ++k) {
    frames.push_back(vfxtest::RandomFrame(kWidth, kHeight, 20 + k));
    input += RawBytes(frames.back());
  }
  const std::vector<std::string> args = {"render", "lighten", "-i", "-", "--size", "5x3", "--frames", "3", "-o", "-",
                                         "--set", "Brightness=0:100,1000:-100"};
  const VfxRun run = RunVfx(args, input, true);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::string expected;
  for (int32_t k = 0; k < 3; ++k) {
    vfxtest::RenderSetup frame{.width = kWidth, .height = kHeight, .frameIndex = k, .frameCount = 3};
    expected += RawBytes(RenderDirectly("lighten", 1, {{"Brightness", {{0, 100}, {1000, -100}}}}, frame, frames[k]));
  }
  EXPECT_EQ(run.out, expected);  // frames only, byte for byte

  const VfxRun shortFrame = RunVfx(args, input.substr(0, input.size() - 1));
  EXPECT_EQ(shortFrame.status, 2);
  EXPECT_EQ(shortFrame.err, "vfx: short frame on input: 59 of 60 bytes\n");
}

TEST(Render, ClosedOutputPipeEndsQuietly) {
  // Far more frames than a pipe holds; the reader goes away at once.
  const std::string input = RawBytes(vfxtest::RandomFrame(64, 64, 7)) + std::string();
  std::string frames;
  for (int i = 0; i < 64; ++i) frames += input;
  FILE* in = vfxcli::OpenTemporaryFile();
  FILE* err = vfxcli::OpenTemporaryFile();
  std::fwrite(frames.data(), 1, frames.size(), in);
  std::rewind(in);
  std::string error;
  auto child = vfxcli::ChildProcess::Start(
      {VfxPath(), "render", "lighten", "-i", "-", "--size", "64x64", "--frames", "64", "-o", "-"},
      vfxcli::Stream::ToFile(in), vfxcli::Stream::Piped(), vfxcli::Stream::ToFile(err), &error);
  ASSERT_NE(child, nullptr) << error;
  char first[16];
  ASSERT_EQ(std::fread(first, 1, sizeof first, child->output()), sizeof first);
  child->CloseOutput();
  EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(vfxcli::ReadWholeFile(err), "");
  std::fclose(in);
  std::fclose(err);
}

TEST(Render, BadInputGivesOneLineStatusTwoAndNoOutput) {
  const fs::path dir = TestFolder();
  SavedRandomPicture(dir / "a.png", 4, 3, 1);
  SavedRandomPicture(dir / "wide.png", 5, 3, 2);
  std::ofstream(dir / "text.png") << "not a picture";
  std::ofstream(dir / "broken.vfx") << "not a module";
  std::ofstream(dir / "clip.mkv") << "a video";
  const std::string a = (dir / "a.png").string(), out = (dir / "out.png").string();
  const std::vector<std::string> before = FolderNames(dir);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of the line after "vfx: "
  };
  const Case cases[] = {
      {{"lighten", "-i", (dir / "missing.png").string(), "-o", out}, "cannot open " + (dir / "missing.png").string()},
      {{"lighten", "-i", (dir / "text.png").string(), "-o", out}, "cannot decode " + (dir / "text.png").string() + ": "},
      {{ProbePath(), "-i", a, "-i", (dir / "wide.png").string(), "-o", out},
       "the inputs differ in size: " + a + " is 4x3, " + (dir / "wide.png").string() + " is 5x3"},
      {{"lighten", "-i", a, "-o", out, "--set", "Blur Factor=3"},
       "unknown parameter \"Blur Factor\"; valid names: \"Brightness\""},
      {{"lighten", "-i", a, "-o", out, "--set", "Brightness=bright"}, "cannot read \"bright\" as a value of \"Brightness\""},
      {{"lighten", "-i", a, "-o", out, "--set", "Brightness=0:0,1000:101"},
       "\"Brightness\" value 101 is outside its range -100 to 100"},
      {{(dir / "broken.vfx").string(), "-i", a, "-o", out}, "cannot load " + (dir / "broken.vfx").string() + ": "},
      {{"nosuchmodule", "-i", a, "-o", out}, "cannot load "},
      {{ProbePath(), "-i", a, "-o", out}, "\"Probe One\" takes two inputs: -i FIRST -i SECOND, got 1"},
      {{"lighten", "-i", a, "-o", a}, "the output " + a + " is also an input"},
      {{"lighten", "-i", a, "-o", (dir / "." / "a.png").string()}, "the output "},
      {{"lighten", "-i", "-", "-o", out}, "raw frames on standard input need --size WxH and --frames N"},
      {{"lighten", "-i", "-", "--size", "4x3", "--frames", "1", "-o", out}, "short frame on input: 5 of 48 bytes"},
      {{"lighten", "-i", a, "-o", out, "--frame", "4/3"}, "--frame expects I/N"},
      {{"lighten", "-i", a, "-o", (dir / "out.jpg").string()}, "pictures are written as PNG"},
      {{"lighten:2", "-i", a, "-o", out}, "lighten.vfx has effects 1 to 1, not 2"},
      {{"lighten", "-i", a, "-o", dir.string()}, "cannot write " + dir.string() + ": it is a folder"},
      {{"lighten", "-i", a, "-o", (dir / "none" / "out.png").string()},
       "cannot write " + (dir / "none" / "out.png").string() + ": there is no folder " + (dir / "none").string()},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const VfxRun run = RunVfx(args, "12345");
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err.rfind("vfx: " + c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(FolderNames(dir), before) << c.message;  // no output, no temporary file
  }

  // ffmpeg missing for a video: say what to install.
#if !defined(_WIN32)
  const std::string path = std::getenv("PATH");
  setenv("PATH", dir.string().c_str(), 1);
#endif
  const VfxRun video = RunVfx({"render", "lighten", "-i", (dir / "clip.mkv").string(), "-o", (dir / "out.mkv").string()});
#if !defined(_WIN32)
  setenv("PATH", path.c_str(), 1);
#endif
  EXPECT_EQ(video.status, 2);
  EXPECT_EQ(video.err.rfind("vfx: cannot start ffprobe (needed for video): ", 0), 0u) << video.err;
  const size_t hint = video.err.find("; ");
  ASSERT_NE(hint, std::string::npos);
  EXPECT_NE(video.err.find("ffmpeg", hint), std::string::npos) << video.err;  // what to install
  EXPECT_NE(video.err.find("PNG images and raw pipes work without"), std::string::npos);
  EXPECT_EQ(FolderNames(dir), before);
}

TEST(Render, ExistingOutputIsReplacedOnlyOnSuccess) {
  const fs::path dir = TestFolder();
  const Picture a = SavedRandomPicture(dir / "a.png", 4, 3, 1);
  const std::string out = (dir / "out.png").string();
  std::ofstream(out) << "old";
  const VfxRun failed = RunVfx({"render", "lighten", "-i", (dir / "a.png").string(), "-o", out, "--set", "Brightness=x"});
  EXPECT_EQ(failed.status, 2);
  std::ifstream old(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
  old.close();
  const VfxRun done = RunVfx({"render", "grayscale", "-i", (dir / "a.png").string(), "-o", out});
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(vfxcli::ReadImage(out).pixels, RenderDirectly("grayscale", 1, {}, {.width = 4, .height = 3}, a.pixels));
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"a.png", "out.png"}));
}

TEST(Render, CtrlCStopsTheRenderWithoutOutput) {
#if defined(_WIN32)
  GTEST_SKIP() << "a console Ctrl-C cannot be sent to one child process under Wine";
#else
  const fs::path dir = TestFolder();
  SavedRandomPicture(dir / "a.png", 8, 200, 1);
  SavedRandomPicture(dir / "b.png", 8, 200, 2);
  FILE* in = vfxcli::OpenTemporaryFile();
  FILE* out = vfxcli::OpenTemporaryFile();
  FILE* err = vfxcli::OpenTemporaryFile();
  // 200 rows of 20 ms: the render is still running when Ctrl-C comes.
  auto child = StartVfx({"render", ProbePath(), "-i", (dir / "a.png").string(), "-i", (dir / "b.png").string(), "-o",
                         (dir / "out.png").string(), "--set", "Row Delay=20"},
                        in, out, err);
  ASSERT_NE(child, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE(child->Interrupt());
  EXPECT_EQ(child->Wait(), 130);
  EXPECT_EQ(vfxcli::ReadWholeFile(err), "vfx: interrupted; no output written\n");
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"a.png", "b.png"}));
  for (FILE* f : {in, out, err}) std::fclose(f);
#endif
}

TEST(Demo, PageShowsEveryModuleAndEveryImageItNamesExists) {
  const fs::path dir = TestFolder() / "demo";
  const VfxRun run = RunVfx({"demo", "--out", dir.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream page(dir / "index.html");
  const std::string html((std::istreambuf_iterator<char>(page)), {});
  ASSERT_FALSE(html.empty());
  const std::regex reference("(src|href)=\"([^\"]+)\"");
  size_t images = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(fs::is_regular_file(dir / (*it)[2].str())) << (*it)[2].str();
    EXPECT_NO_THROW(vfxcli::ReadImage((dir / (*it)[2].str()).string()));
    ++images;
  }
  EXPECT_GT(images, 3u);
  for (const auto& entry : fs::directory_iterator(vfxtest::PluginDir())) {
    if (entry.path().extension() != ".vfx") continue;
    auto module = vfxtest::Module::Load(entry.path().string());
    ASSERT_NE(module, nullptr) << entry.path();
    vfxtest::Request request;
    const int32_t count = module->Call(1, CMD_INIT, &*request);
    for (int32_t i = 1; i <= count; ++i) {
      EffectInfo info{};
      module->Call(i, CMD_DESCRIBE, &info);
      const std::string title = "<h2>" + entry.path().filename().string() + ": " + info.name + "</h2>";
      EXPECT_NE(html.find(title), std::string::npos) << title;
    }
  }
}

TEST(Demo, BothBuildsDrawTheSamePictures) {
  const char* build = std::getenv("VFX_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const fs::path dir = fs::path(build) / "cli-demo";
  fs::remove_all(dir);
  const VfxRun run = RunVfx({"demo", "--quiet", "--out", dir.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> names = FolderNames(dir);
  EXPECT_NE(std::find(names.begin(), names.end(), "contact-sheet.png"), names.end());
#if defined(_WIN32)
  const fs::path native = fs::path(build) / ".." / "native" / "cli-demo";
  if (!fs::exists(native / "index.html")) GTEST_SKIP() << "no native demo to compare with: run the native tests first";
  ASSERT_EQ(FolderNames(native), names);
  for (const std::string& name : names) {
    if (fs::path(name).extension() != ".png") continue;
    EXPECT_EQ(vfxcli::ReadImage((native / name).string()).pixels, vfxcli::ReadImage((dir / name).string()).pixels)
        << name;
  }
  std::ifstream nativePage(native / "index.html", std::ios::binary), page(dir / "index.html", std::ios::binary);
  EXPECT_EQ(PlainLines(std::string(std::istreambuf_iterator<char>(nativePage), {})),
            PlainLines(std::string(std::istreambuf_iterator<char>(page), {})));
#endif
}
