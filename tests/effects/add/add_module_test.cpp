// add through the real loader and the reference host library.
#include <gtest/gtest.h>

#include "add_reference.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

// Loads a new module for each test. The host library is one object shared by all tests, so it is
// reset before the module is loaded.
class AddModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    module = Module::Load("add");
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<Module> module;
};

TEST_F(AddModule, DescribesOneTwoSourceEffect) {
  Request request;
  // A made-up non-null handle, never dereferenced here, makes it visible that CMD_INIT clears the
  // field.
  request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1);
  EXPECT_EQ(request->paramBlock, nullptr);

  EffectInfo info{};
  EXPECT_EQ(module->Call(1, CMD_DESCRIBE, &info), 0);
  EXPECT_EQ(info.effectClass, 2);
  EXPECT_EQ(info.sourceCount, 2);
  EXPECT_EQ(info.renderMode, 2);
  EXPECT_STREQ(info.name, "Add RGB");
  EXPECT_STREQ(info.description, "This video effect will add red, green, and blue chanels of the video.");
  EXPECT_EQ(info.hasIcon, 1);
  EXPECT_NE(info.iconBits, nullptr);
}

TEST_F(AddModule, SettingsHandTheTableToTheDialog) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  ASSERT_EQ(dialog.calls, 1);
  EXPECT_EQ(dialog.paramCount, 1);
  // The trailing space belongs to the name in the module's table and is compared too.
  EXPECT_STREQ(dialog.paramNames[0], "Strength ");
  EXPECT_EQ(dialog.minValues[0], -100);
  EXPECT_EQ(dialog.maxValues[0], 100);
  EXPECT_EQ(dialog.startValues[0], 100);
  EXPECT_EQ(dialog.endValues[0], 100);
  EXPECT_EQ(dialog.paramFlags[0], 0u);
  // The table has one parameter; the other five slots must be blank. The OR of the four values is
  // zero only if each of them is zero.
  for (int i = 1; i < 6; ++i) {
    EXPECT_EQ(dialog.minValues[i] | dialog.maxValues[i] | dialog.startValues[i] | dialog.endValues[i], 0);
    EXPECT_EQ(dialog.paramFlags[i], 0u);
    EXPECT_STREQ(dialog.paramNames[i], "");
  }
  EXPECT_STREQ(dialog.dialogTitle, "Add RGB");
  EXPECT_STREQ(dialog.noticeString, kNoticeLine);
  EXPECT_NE(request->paramBlock, nullptr);
  EXPECT_TRUE(request.HostAreasUntouched());
  // The settings call left a new block in the request, and the test has to release it.
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

// The strength is read on a scale of 0 to 1000 and truncated twice. Frame 29 of 100 lands on 289,
// not 290, and -100 + 200 * 0.289 = -42.2 gives -42. Frame 7 of 10 lands on 699, where 39.8 gives
// 39. Frame 12 of 10 is beyond the span, so the strength is 0 although both keys hold 80.
TEST_F(AddModule, RendersTheStrengthAtTheFrameTime) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, double>> keyframes;  // empty: the dialog's start and end values
    int32_t frameIndex, frameCount;
    bool withParams;
    int32_t strength;  // what the render must have used
  } cases[] = {
      {"-100 to 100 at t 289 truncates toward zero", {{0, -100}, {1000, 100}}, 29, 100, true, -42},
      {"-100 to 100 at t 699", {{0, -100}, {1000, 100}}, 7, 10, true, 39},
      {"start and end values", {}, 3, 10, true, 100},
      {"no ParamBlock", {}, 0, 1, false, 0},
      {"time past the end", {{0, 80}, {1000, 80}}, 12, 10, true, 0},
  };
  constexpr int32_t kWidth = 9, kHeight = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostLibrary::Get().Reset();
    if (!c.keyframes.empty()) HostLibrary::Get().Keyframes("Strength", c.keyframes);
    const auto a = RandomFrame(kWidth, kHeight, 21);
    const auto b = RandomFrame(kWidth, kHeight, 22);
    // The effect renders into the first source; this fill shows that the target is left alone.
    const auto target = UniformFrame(kWidth, kHeight, 0x5a5a5a5a);
    // The extra flag bit and RF_FIELDS must survive the render, which adds RF_DONE and, for this
    // effect, draws the same pixels as without fields.
    const RenderSetup setup{.width = kWidth, .height = kHeight, .frameIndex = c.frameIndex,
                            .frameCount = c.frameCount, .flags = 0x40000000u | RF_FIELDS, .withParams = c.withParams};
    const RenderResult result = RenderFrames(*module, setup, a, b, target);
    EXPECT_EQ(result.sourceA, ReferenceAddRGB(c.strength, a, b));
    EXPECT_EQ(result.sourceB, b);
    EXPECT_EQ(result.target, target);
    EXPECT_EQ(result.flags, 0x40000000u | RF_FIELDS | RF_DONE);
    EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{kHeight, kHeight}));
  }
}

// An aborted render still reports RF_DONE, so the flag does not tell a full frame from a partial
// one. Without keyframes the strength is the start value, 100.
TEST_F(AddModule, AbortStillSetsDone) {
  const auto a = RandomFrame(4, 4, 23);
  const auto b = RandomFrame(4, 4, 24);
  CallbackRecorder::Reset(3);  // abort before row 2
  const RenderResult result = RenderFrames(*module, {.width = 4, .height = 4}, a, b);
  auto expected = ReferenceAddRGB(100, a, b);
  // Rows 2 and 3, from index 8 in a frame four wide, keep the source pixels.
  std::copy(a.begin() + 8, a.end(), expected.begin() + 8);
  EXPECT_EQ(result.sourceA, expected);
  EXPECT_EQ(result.flags, RF_DONE);
  EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{2, 4}));
}
