// bellsoft through the real loader and the reference host library.
#include <gtest/gtest.h>

#include "bellsoft_reference.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

namespace {

// Fill for the target, so pixels the module leaves unwritten can be told from rendered ones.
constexpr Pixel kUntouched = 0x5a5a5a5a;

// What a complete, uninterrupted render must give: the reference blur, run without callbacks on a
// filled output.
std::vector<Pixel> Expected(float blurWidth, int32_t blurHeight, const std::vector<Pixel>& source, int32_t width,
                            int32_t height) {
  std::vector<Pixel> out(source.size(), kUntouched);
  reference::GaussianBlurFrame(blurWidth, blurHeight, source.data(), out.data(), height, width, nullptr, nullptr);
  return out;
}

// Loads the module afresh for each test, after clearing what the previous test left in the shared
// host library.
class BellsoftModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    module = Module::Load("bellsoft");
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<Module> module;
};

}  // namespace

TEST_F(BellsoftModule, DescribesOneSingleSourceEffect) {
  Request request;
  // A non-null dummy handle, which CMD_INIT has to replace with null.
  request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1);
  EXPECT_EQ(request->paramBlock, nullptr);

  EffectInfo info{};
  EXPECT_EQ(module->Call(1, CMD_DESCRIBE, &info), 0);
  EXPECT_EQ(info.effectClass, 1);
  EXPECT_EQ(info.sourceCount, 1);
  EXPECT_EQ(info.renderMode, 0);
  EXPECT_STREQ(info.name, "gaussian blur");
  EXPECT_STREQ(info.description, "This video effect will adjust the blur of the video.");
  EXPECT_EQ(info.hasIcon, 1);
  EXPECT_NE(info.iconBits, nullptr);
}

TEST_F(BellsoftModule, SettingsHandTheTableToTheDialog) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  ASSERT_EQ(dialog.calls, 1);
  EXPECT_EQ(dialog.paramCount, 2);
  EXPECT_STREQ(dialog.paramNames[0], "Blur Width");
  EXPECT_STREQ(dialog.paramNames[1], "Blur Height");
  const int32_t minValues[] = {0, 0}, maxValues[] = {100, 255}, starts[] = {2, 2};
  // Only Blur Width is a fractional parameter; the flag says so, while its limits and start values
  // are still compared as whole numbers.
  const uint32_t flags[] = {PF_FLOAT, 0};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dialog.minValues[i], minValues[i]);
    EXPECT_EQ(dialog.maxValues[i], maxValues[i]);
    EXPECT_EQ(dialog.startValues[i], starts[i]);
    EXPECT_EQ(dialog.endValues[i], starts[i]);
    EXPECT_EQ(dialog.paramFlags[i], flags[i]);
  }
  // The four slots after the two parameters must be empty; the OR is zero only when all four
  // numbers are.
  for (int i = 2; i < 6; ++i) {
    EXPECT_EQ(dialog.minValues[i] | dialog.maxValues[i] | dialog.startValues[i] | dialog.endValues[i], 0);
    EXPECT_EQ(dialog.paramFlags[i], 0u);
    EXPECT_STREQ(dialog.paramNames[i], "");
  }
  EXPECT_STREQ(dialog.dialogTitle, "gaussian blur");
  EXPECT_STREQ(dialog.noticeString, kNoticeLine);
  EXPECT_TRUE(request.HostAreasUntouched());
  // The block was created by the settings call and is released here by the test.
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

// Both parameters are read once at frameIndex / frameCount; fields are not
// looked at. Past the end of the span the integer reader fails: Blur Height 0.
TEST_F(BellsoftModule, BlursTargetWithTheValuesAtTheFrameTime) {
  // Frame 5 of 10 is time 500, halfway along both curves: width 20 of 40 and height 30 of 60.
  // Frame 12 of 10 is time 1200, where the width stays at its last key, 40, but the height becomes
  // 0, so the expected picture is a plain copy of the source.
  struct Case {
    const char* what;
    bool keyframes;  // false: the dialog's start and end values
    int32_t frameIndex, frameCount;
    uint32_t flags;
    float blurWidth;
    int32_t blurHeight;
  } cases[] = {
      {"t 500", true, 5, 10, 0x40000000u, 20.0f, 30},
      {"field flags ignored", true, 5, 10, RF_FIELDS | RF_FIELD_ORDER, 20.0f, 30},
      {"start and end values", false, 3, 10, 0, 2.0f, 2},
      {"time past the end", true, 12, 10, 0, 40.0f, 0},
  };
  constexpr int32_t kWidth = 40, kHeight = 26;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come before the keyframes are set: the case with start and end values relies on the
    // curves of the earlier cases being gone.
    HostLibrary::Get().Reset();
    if (c.keyframes) {
      HostLibrary::Get().Keyframes("Blur Width", {{0, 0}, {1000, 40}});
      HostLibrary::Get().Keyframes("Blur Height", {{0, 0}, {1000, 60}});
    }
    const auto source = RandomFrame(kWidth, kHeight, 61);
    const RenderSetup setup{.width = kWidth, .height = kHeight, .frameIndex = c.frameIndex,
                            .frameCount = c.frameCount, .flags = c.flags};
    // The effect has one source, so the second frame is left empty; the result goes to the target
    // and the source must stay as it was.
    const RenderResult result = RenderFrames(*module, setup, source, {}, UniformFrame(kWidth, kHeight, kUntouched));
    EXPECT_EQ(result.target, Expected(c.blurWidth, c.blurHeight, source, kWidth, kHeight));
    EXPECT_EQ(result.sourceA, source);
    EXPECT_EQ(result.flags, c.flags | RF_DONE);
  }
}

// Without parameters there is nothing to blur with. The module still fills the target and sets
// RF_DONE, and no progress is reported because no disc pass runs.
TEST_F(BellsoftModule, WithoutParamBlockTargetIsACopy) {
  const auto source = RandomFrame(9, 7, 62);
  const RenderResult result =
      RenderFrames(*module, {.width = 9, .height = 7, .withParams = false}, source, {}, UniformFrame(9, 7, kUntouched));
  EXPECT_EQ(result.target, source);
  EXPECT_EQ(result.flags, RF_DONE);
  EXPECT_TRUE(CallbackRecorder::progressCalls().empty());
}

// Aborted in the second pass: rows before it hold the blend of two discs,
// the rest the first disc's blur.
TEST_F(BellsoftModule, AbortInALaterPassKeepsEarlierDiscsAndSetsDone) {
  const int32_t width = 12, height = 8;
  const auto source = RandomFrame(width, height, 63);
  // Both keys hold the same value, so the blur is 25 wide and 4 high at whatever time the frame
  // falls.
  HostLibrary::Get().Keyframes("Blur Width", {{0, 25}, {1000, 25}});
  HostLibrary::Get().Keyframes("Blur Height", {{0, 4}, {1000, 4}});
  // The count runs on across passes: with 8 rows, call 12 is the fourth of the second pass, and
  // the last progress step before it is 8 + 3 = 11.
  CallbackRecorder::Reset(height + 4);  // abort before row 3 of the second pass
  const RenderResult result =
      RenderFrames(*module, {.width = width, .height = height}, source, {}, UniformFrame(width, height, kUntouched));
  // Copied before the recorder is reset for the reference run below.
  const auto calls = CallbackRecorder::progressCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().current, height + 3);

  std::vector<Pixel> expected(source.size(), kUntouched);
  // The reference is stopped at the same abort call, so its output holds the same mix of finished
  // and unfinished rows.
  CallbackRecorder::Reset(height + 4);
  reference::GaussianBlurFrame(25, 4, source.data(), expected.data(), height, width, CallbackRecorder::testAbort(),
                               nullptr);
  EXPECT_EQ(result.target, expected);
  // Shows that the abort made a difference; if the full blur looked the same, the comparison above
  // would prove nothing about stopping.
  EXPECT_NE(result.target, Expected(25, 4, source, width, height));
  EXPECT_EQ(result.flags, RF_DONE);
}
