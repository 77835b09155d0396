// The command protocol of the frame, through the real loader: grayscale
// (no parameters) and lighten (one) stand for every module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

namespace {

// VFX_TEST_DIR must be set, since a std::string cannot be built from a null pointer. It must also
// end in a separator, because callers append names directly.
std::string TestDir() { return std::getenv("VFX_TEST_DIR"); }

// Takes a module name or a path to a .vfx file. A failed load is reported with the loader's own
// message.
std::unique_ptr<Module> Load(const std::string& name) {
  std::string error;
  auto module = Module::Load(name, &error);
  EXPECT_NE(module, nullptr) << error;
  return module;
}

// An EffectInfo inside a larger buffer of sentinel bytes.
struct InfoBuffer {
  // Starting from sentinel bytes makes a write beyond the record visible to TailUntouched, which
  // looks at the 64 bytes after it.
  InfoBuffer() { std::memset(bytes, kSentinel, sizeof(bytes)); }
  EffectInfo& info() { return *reinterpret_cast<EffectInfo*>(bytes); }
  bool TailUntouched() const {
    for (size_t i = sizeof(EffectInfo); i < sizeof(bytes); ++i) {
      if (bytes[i] != kSentinel) return false;
    }
    return true;
  }
  // The record holds pointers and is reached by a cast, so the raw bytes need an alignment that
  // suits it on 64-bit builds too.
  alignas(8) uint8_t bytes[sizeof(EffectInfo) + 64];
};

class Protocol : public ::testing::Test {
 protected:
  // The host library is shared by the whole process. Without the reset, dialog counts and
  // keyframes of an earlier test would leak into the next.
  void SetUp() override { HostLibrary::Get().Reset(); }
};

TEST_F(Protocol, InitClearsTheParamBlockAndCountsSubEffects) {
  for (const char* name : {"grayscale", "lighten"}) {
    auto module = Load(name);
    Request request;
    // A made-up handle, so that the null expected afterwards must have been written by the
    // command.
    request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
    EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1) << name;
    EXPECT_EQ(request->paramBlock, nullptr);
    EXPECT_TRUE(request.HostAreasUntouched());
  }
}

TEST_F(Protocol, DescribeFillsTheRecordAndNothingElse) {
  auto module = Load("grayscale");
  for (int32_t index : {1, 2, 0, -5}) {  // one sub-effect: every index answers the same
    InfoBuffer buffer;
    EXPECT_EQ(module->Call(index, CMD_DESCRIBE, &buffer.info()), 0);
    const EffectInfo& info = buffer.info();
    EXPECT_EQ(info.effectClass, 1);
    EXPECT_EQ(info.sourceCount, 1);
    EXPECT_STREQ(info.name, "Black and White");
    EXPECT_STREQ(info.description, "This video effect will transform a color image into a grayscale image.");
    EXPECT_EQ(info.reservedOne, 1);
    EXPECT_EQ(info.reservedZero, 0);
    EXPECT_EQ(info.hasIcon, 1);
    for (int32_t word : info.reserved) EXPECT_EQ(word, 0);
    EXPECT_EQ(info.renderMode, 2);
    EXPECT_TRUE(buffer.TailUntouched());

    // iconBits follows the 40-byte header of an 80 x 60, 24-bit bitmap.
    ASSERT_NE(info.iconBits, nullptr);
    int32_t header[10];
    // A bitmap header of ten 32-bit words sits directly before the pixel data. Its fourth word
    // packs two 16-bit values, planes in the low half and bits per pixel in the high half.
    std::memcpy(header, info.iconBits - 40, sizeof(header));
    EXPECT_EQ(header[0], 40);
    EXPECT_EQ(header[1], 80);
    EXPECT_EQ(header[2], 60);
    EXPECT_EQ(header[3] & 0xffff, 1);  // planes
    EXPECT_EQ(header[3] >> 16, 24);    // bits per pixel
    EXPECT_EQ(header[4], 0);           // no compression
    // A row takes 80 x 3 = 240 bytes, already a multiple of 4, and 60 rows make 14400. Bitmaps
    // without compression may also give 0 as their size.
    EXPECT_TRUE(header[5] == 14400 || header[5] == 0);
  }
}

TEST_F(Protocol, ModuleWithoutItsResourceHasNoIcon) {
  auto module = Load(TestDir() + "without_icon/grayscale.vfx");
  InfoBuffer buffer;
  // Fills only the record with another nonzero pattern, so the zeros expected below must be
  // written by the module. The tail keeps its sentinel bytes.
  std::memset(buffer.bytes, 0x77, sizeof(EffectInfo));
  EXPECT_EQ(module->Call(1, CMD_DESCRIBE, &buffer.info()), 0);
  EXPECT_EQ(buffer.info().hasIcon, 0);
  EXPECT_EQ(buffer.info().iconBits, nullptr);
  for (int32_t word : buffer.info().reserved) EXPECT_EQ(word, 0);
  EXPECT_EQ(buffer.info().renderMode, 2);
  EXPECT_TRUE(buffer.TailUntouched());
}

TEST_F(Protocol, UnknownCommandsDoNothing) {
  auto module = Load("lighten");
  for (int32_t command : {5, -1, 99}) {
    Request request;
    request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
    // A snapshot of the whole buffer, so a change to any byte of the request or around it is
    // noticed.
    const auto before = std::vector<uint8_t>(request.bytes, request.bytes + sizeof(request.bytes));
    EXPECT_EQ(module->Call(1, command, &*request), 0) << command;
    EXPECT_EQ(std::vector<uint8_t>(request.bytes, request.bytes + sizeof(request.bytes)), before);
  }
  EXPECT_EQ(HostLibrary::Get().lastDialog()->calls, 0);
}

TEST_F(Protocol, AboutAnswersZero) {
  auto module = Load("grayscale");
  EXPECT_EQ(module->Call(1, CMD_ABOUT, nullptr), 0);
}

// With no parameters there is nothing to ask: the command answers 1, as for success, without
// opening the dialog or replacing the handle it was given.
TEST_F(Protocol, GrayscaleSettingsNeedNoDialog) {
  auto module = Load("grayscale");
  Request request;
  request->paramBlock = reinterpret_cast<MemoryHandle>(0x4321);
  request->hostDirectory = nullptr;  // nothing may be loaded
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  EXPECT_EQ(request->paramBlock, reinterpret_cast<MemoryHandle>(0x4321));
  EXPECT_EQ(HostLibrary::Get().lastDialog()->calls, 0);
}

TEST_F(Protocol, RenderSetsDoneAndKeepsTheOtherFlags) {
  auto module = Load("grayscale");
  const auto target = UniformFrame(3, 2, 0x12345678);
  // Every flag except RF_DONE is set, so the expected all-ones result shows both that the done bit
  // was added and that no other bit was lost.
  RenderSetup setup{.width = 3, .height = 2, .flags = 0xffffffffu & ~RF_DONE};
  RenderResult result = RenderFrames(*module, setup, {MakePixel(1, 10, 200, 30), 0, 0, 0, 0, 0}, {}, target);
  EXPECT_EQ(result.flags, 0xffffffffu);
  // The colour values 10, 200 and 30 all become 200, the largest of them, and the alpha of 1 is
  // kept. With renderMode 2 the result is written into sourceA, which is why target must come back
  // unchanged.
  EXPECT_EQ(result.sourceA[0], MakePixel(1, 200, 200, 200));
  EXPECT_EQ(result.target, target);  // renderMode 2
  // Progress is reported before each of the two rows and once more at the end, so a frame of
  // height 2 gives three calls.
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 2}, {1, 2}, {2, 2}}));
}

TEST_F(Protocol, EmptyFramesTouchNoMemory) {
  auto module = Load("lighten");
  for (auto [width, height] : {std::pair{0, 4}, {4, 0}, {-3, 2}, {2, -3}}) {
    Request request;
    request->width = width;
    request->height = height;
    EXPECT_EQ(module->Call(1, CMD_RENDER, &*request), 0);  // null frames: any touch would crash
    EXPECT_EQ(request->flags, RF_DONE);
  }
}

// A host directory whose callback library cannot be used: settings fail and
// leave paramBlock alone, renders run without progress or abort.
TEST_F(Protocol, UnusableHostLibrary) {
  // The directory strings are named locals because the cases keep only their c_str pointers, which
  // must stay valid through the loop.
  const std::string longDirectory = HostDir() + std::string(400, 'x') + "/";
  const std::string withoutLookup = TestDir() + "without_lookup/";
  const std::string empty = TestDir();  // holds no callback.dll
  struct Case {
    const char* what;
    const char* directory;
  } cases[] = {
      {"null", nullptr},
      {"too long", longDirectory.c_str()},
      {"no library", empty.c_str()},
      {"no GetCallBackProcAddress", withoutLookup.c_str()},
  };
  auto module = Load("lighten");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request request;
    request->paramBlock = reinterpret_cast<MemoryHandle>(0x99);
    request->hostDirectory = c.directory;
    EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 0);
    EXPECT_EQ(request->paramBlock, reinterpret_cast<MemoryHandle>(0x99));

    // An abort answer is prepared on purpose: the render must still finish with RF_DONE, as it has
    // no way to reach the host's functions.
    CallbackRecorder::Reset(1);  // would abort at once if it were asked
    auto frame = UniformFrame(2, 2, MakePixel(255, 0, 0, 0));
    Request render;
    render->hostDirectory = c.directory;
    render->width = render->height = 2;
    render->sourceA = frame.data();
    EXPECT_EQ(module->Call(1, CMD_RENDER, &*render), 0);
    EXPECT_EQ(render->flags, RF_DONE);
    EXPECT_TRUE(CallbackRecorder::progressCalls().empty());
    EXPECT_EQ(CallbackRecorder::abortCalls(), 0);
  }
  EXPECT_EQ(HostLibrary::Get().lastDialog()->calls, 0);
}

// Pins the length limit from both sides, with 287 characters accepted and 288 refused.
TEST_F(Protocol, LongestHostDirectoryThatFitsStillLoads) {
  // Pad the real host directory with "./" steps to exactly 287 characters.
  std::string directory = HostDir();
  if (directory.size() > 287) GTEST_SKIP() << "build path too long for this case";
  while (directory.size() + 2 <= 287) directory += "./";
  // Steps of two can end one character short. From 100 characters the loop reaches 286, and a
  // doubled separator makes 287.
  if (directory.size() < 287) directory.insert(directory.size() - 1, "/");  // "//" is one separator
  ASSERT_EQ(directory.size(), 287u);
  auto module = Load("lighten");
  Request request;
  request->hostDirectory = directory.c_str();
  const int32_t result = module->Call(1, CMD_SETTINGS, &*request);
#if !defined(_WIN32)
  EXPECT_EQ(result, 1);  // Windows itself refuses paths past MAX_PATH (260)
#endif
  // A successful settings call leaves a block that the caller has to release.
  if (result == 1) HostLibrary::Get().freeParamBlock(request->paramBlock);
  // The extra separator still names the same directory, so only the length can make this call
  // fail.
  const std::string oneMore = directory + "/";
  Request tooLong;
  tooLong->hostDirectory = oneMore.c_str();
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*tooLong), 0);
}

}  // namespace

#if defined(_WIN32) && !defined(_WIN64)
namespace {

// The 32-bit records written and read at the host's documented byte offsets,
// independently of the frame's own struct declarations.
template <typename T>
void Put(uint8_t* record, size_t offset, T value) {
  // Copying bytes puts no alignment demand on the offset and needs no struct declaration.
  std::memcpy(record + offset, &value, sizeof(value));
}
// The counterpart of Put. T must have the exact width of the field, since sizeof(T) decides how
// many bytes are read.
template <typename T>
T Get(const uint8_t* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(value));
  return value;
}

TEST_F(Protocol, RecordsAtTheDocumentedOffsets) {
  auto module = Load("lighten");
  const std::string directory = HostDir();
  uint8_t request[0x1d8];
  // Everything starts as sentinel bytes and only the fields the module needs are then set, so the
  // closing loop can tell whether it wrote anywhere else.
  std::memset(request, kSentinel, sizeof(request));
  Put<uint32_t>(request, 0x004, 0);
  Put(request, 0x1d4, directory.c_str());
  ASSERT_EQ(module->Call(1, CMD_SETTINGS, request), 1);
  ASSERT_NE(Get<uint32_t>(request, 0x004), 0u);

  std::vector<Pixel> frame = {MakePixel(9, 100, 0, 250)};
  Put(request, 0x010, frame.data());
  Put(request, 0x1a0, static_cast<Pixel*>(nullptr));
  Put<int32_t>(request, 0x1a4, 1);  // height
  Put<int32_t>(request, 0x1a8, 1);  // width
  Put<int32_t>(request, 0x1ac, 0);  // frameIndex
  Put<int32_t>(request, 0x1b0, 1);  // frameCount
  Put<uint32_t>(request, 0x1c8, 0x80000000u);
  // Released before the handle at 0x004 is cleared, otherwise the first block would be lost.
  // Keyframes are turned into curves when the dialog runs, so settings must be called again for
  // the new value to count.
  HostLibrary::Get().freeParamBlock(Get<MemoryHandle>(request, 0x004));
  HostLibrary::Get().Keyframes("Brightness", {{0, 20}, {1000, 20}});  // delta 51
  Put<uint32_t>(request, 0x004, 0);
  ASSERT_EQ(module->Call(1, CMD_SETTINGS, request), 1);
  EXPECT_EQ(module->Call(1, CMD_RENDER, request), 0);
  // The delta of 51 is 20 % of 255. Adding it turns 100 into 151 and 0 into 51, while 250 would
  // reach 301 and stops at 255. The alpha of 9 stays.
  EXPECT_EQ(frame[0], MakePixel(9, 151, 51, 255));
  EXPECT_EQ(Get<uint32_t>(request, 0x1c8), 0x80000000u | RF_DONE);
  // Half-open byte ranges between the fields set above.
  const std::pair<size_t, size_t> hostAreas[] = {{0x000, 0x004}, {0x008, 0x010}, {0x014, 0x1a0},
                                                 {0x1b4, 0x1c8}, {0x1cc, 0x1d4}};  // sourceB unused too
  for (auto [begin, end] : hostAreas) {
    for (size_t i = begin; i < end; ++i) EXPECT_EQ(request[i], kSentinel) << "byte " << i;
  }
  HostLibrary::Get().freeParamBlock(Get<MemoryHandle>(request, 0x004));

  uint8_t info[0x40 + 16];
  std::memset(info, kSentinel, sizeof(info));
  EXPECT_EQ(module->Call(1, CMD_DESCRIBE, info), 0);
  EXPECT_EQ(Get<int32_t>(info, 0x00), 1);
  EXPECT_EQ(Get<int32_t>(info, 0x04), 1);
  EXPECT_STREQ(Get<const char*>(info, 0x08), "Adjust Brightness");
  EXPECT_STREQ(Get<const char*>(info, 0x0c), "This video effect will adjust the brightness of the video.");
  EXPECT_EQ(Get<int32_t>(info, 0x10), 1);
  EXPECT_EQ(Get<int32_t>(info, 0x14), 0);
  EXPECT_EQ(Get<int32_t>(info, 0x18), 1);
  EXPECT_EQ(Get<int32_t>(Get<const uint8_t*>(info, 0x1c) - 40, 0), 40);
  // Seven reserved words, from 0x20 up to and including 0x38.
  for (size_t offset = 0x20; offset < 0x3c; offset += 4) EXPECT_EQ(Get<int32_t>(info, offset), 0);
  EXPECT_EQ(Get<int32_t>(info, 0x3c), 2);
  for (size_t i = 0x40; i < sizeof(info); ++i) EXPECT_EQ(info[i], kSentinel);
}

}  // namespace
#endif
