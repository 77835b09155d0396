// discsoft through the real loader and the reference host library.
#include <gtest/gtest.h>

#include "discsoft_reference.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

namespace {

// Targets start filled with this value, so a pixel that still holds it after a render was not
// written.
constexpr Pixel kUntouched = 0x5a5a5a5a;

// Builds the frame a render should produce, with null callbacks. The reference takes height before
// width, the reverse of this helper, so swapping them here would still compile.
std::vector<Pixel> Expected(float blurFactor, const std::vector<Pixel>& source, int32_t width, int32_t height) {
  std::vector<Pixel> out(source.size(), kUntouched);
  reference::CircleBlurFrame(blurFactor, source.data(), out.data(), height, width, nullptr, nullptr);
  return out;
}

class DiscsoftModule : public ::testing::Test {
 protected:
  // The host library is shared by the tests, so keyframes left by one would reach the next without
  // this reset. A failed ASSERT here also keeps the test body from running with a null module.
  void SetUp() override {
    HostLibrary::Get().Reset();
    module = Module::Load("discsoft");
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<Module> module;
};

}  // namespace

TEST_F(DiscsoftModule, DescribesOneSingleSourceEffect) {
  Request request;
  // A made-up non-null handle: the null check below then proves that CMD_INIT clears the field.
  request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1);
  EXPECT_EQ(request->paramBlock, nullptr);

  EffectInfo info{};
  EXPECT_EQ(module->Call(1, CMD_DESCRIBE, &info), 0);
  EXPECT_EQ(info.effectClass, 1);
  EXPECT_EQ(info.sourceCount, 1);
  EXPECT_EQ(info.renderMode, 0);
  EXPECT_STREQ(info.name, "circle blur");
  EXPECT_STREQ(info.description, "This video effect will adjust the blur of the video.");
  EXPECT_EQ(info.hasIcon, 1);
  EXPECT_NE(info.iconBits, nullptr);
}

TEST_F(DiscsoftModule, SettingsHandTheTableToTheDialog) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  ASSERT_EQ(dialog.calls, 1);
  EXPECT_EQ(dialog.paramCount, 1);
  EXPECT_STREQ(dialog.paramNames[0], "Blur Factor");
  EXPECT_EQ(dialog.minValues[0], 0);
  EXPECT_EQ(dialog.maxValues[0], 100);
  EXPECT_EQ(dialog.startValues[0], 2);
  EXPECT_EQ(dialog.endValues[0], 2);
  EXPECT_EQ(dialog.paramFlags[0], PF_FLOAT);
  for (int i = 1; i < 6; ++i) {
    // The OR of the four values is zero only if each of them is zero.
    EXPECT_EQ(dialog.minValues[i] | dialog.maxValues[i] | dialog.startValues[i] | dialog.endValues[i], 0);
    EXPECT_EQ(dialog.paramFlags[i], 0u);
    EXPECT_STREQ(dialog.paramNames[i], "");
  }
  EXPECT_STREQ(dialog.dialogTitle, "circle blur");
  EXPECT_STREQ(dialog.noticeString, kNoticeLine);
  EXPECT_TRUE(request.HostAreasUntouched());
  // The request does not release the block in this test, so it is handed back to the host library
  // here.
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

// The factor is read once at frameIndex / frameCount; fields are not looked at.
TEST_F(DiscsoftModule, BlursTargetWithTheFactorAtTheFrameTime) {
  // Key times run from 0 to 1000 over the whole clip. Frame 5 of 10 falls on 500, halfway from 0
  // to 40, hence 20; frame 12 of 10 falls on 1200, past the last key, hence 30.
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, double>> keyframes;  // empty: the dialog's start and end values
    int32_t frameIndex, frameCount;
    uint32_t flags;
    float blurFactor;
  } cases[] = {
      {"0 to 40 at t 500", {{0, 0}, {1000, 40}}, 5, 10, 0x40000000u, 20.0f},
      {"field flags ignored", {{0, 0}, {1000, 40}}, 5, 10, RF_FIELDS | RF_FIELD_ORDER, 20.0f},
      {"start and end values", {}, 3, 10, 0, 2.0f},
      {"time past the end holds the last value", {{0, 0}, {1000, 30}}, 12, 10, 0, 30.0f},
  };
  constexpr int32_t kWidth = 64, kHeight = 40;  // the start value 2 gives radius 1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed in each round: the case without keyframes must not see those of the case before it.
    HostLibrary::Get().Reset();
    if (!c.keyframes.empty()) HostLibrary::Get().Keyframes("Blur Factor", c.keyframes);
    const auto source = RandomFrame(kWidth, kHeight, 41);
    const RenderSetup setup{.width = kWidth, .height = kHeight, .frameIndex = c.frameIndex,
                            .frameCount = c.frameCount, .flags = c.flags};
    const RenderResult result = RenderFrames(*module, setup, source, {}, UniformFrame(kWidth, kHeight, kUntouched));
    EXPECT_EQ(result.target, Expected(c.blurFactor, source, kWidth, kHeight));
    EXPECT_EQ(result.sourceA, source);
    // The flags passed in must survive, with RF_DONE added to them.
    EXPECT_EQ(result.flags, c.flags | RF_DONE);
    // The last report is row 39 of 40, with no closing 40 of 40. The extra parentheses keep the
    // comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{kHeight - 1, kHeight}));
  }
}

TEST_F(DiscsoftModule, WithoutParamBlockTargetIsACopy) {
  const auto source = RandomFrame(9, 7, 42);
  const RenderResult result =
      RenderFrames(*module, {.width = 9, .height = 7, .withParams = false}, source, {}, UniformFrame(9, 7, kUntouched));
  EXPECT_EQ(result.target, source);
  EXPECT_EQ(result.flags, RF_DONE);
  // The copy is made without any progress report.
  EXPECT_TRUE(CallbackRecorder::progressCalls().empty());
}

TEST_F(DiscsoftModule, AbortKeepsFinishedRowsAndSetsDone) {
  const auto source = RandomFrame(12, 8, 43);
  // Equal keys hold the factor at 25 whatever the frame time.
  HostLibrary::Get().Keyframes("Blur Factor", {{0, 25}, {1000, 25}});
  // The fourth poll answers abort. With one poll ahead of each row, rows 0 to 2 are finished.
  CallbackRecorder::Reset(4);  // abort before row 3
  const RenderResult result =
      RenderFrames(*module, {.width = 12, .height = 8}, source, {}, UniformFrame(12, 8, kUntouched));
  auto expected = Expected(25, source, 12, 8);
  // Rows 0 to 2 are 36 pixels; the other 60 must keep the fill value.
  std::fill(expected.begin() + 3 * 12, expected.end(), kUntouched);
  EXPECT_EQ(result.target, expected);
  EXPECT_EQ(result.flags, RF_DONE);
}
