// rgbkeyer through the real loader and the reference host library.
#include <gtest/gtest.h>

#include "kernel_harness.h"
#include "module_harness.h"
#include "rgbkeyer_reference.h"

using namespace vfxtest;

// The host library is a shared singleton, so SetUp resets it before loading the module to keep
// curves and dialog records from leaking between tests. The fatal assertion in SetUp keeps a test
// body from running with a null module.
class RgbKeyerModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    module = Module::Load("rgbkeyer");
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<Module> module;
};

TEST_F(RgbKeyerModule, DescribesOneSingleSourceEffect) {
  Request request;
  // A non-null marker: the null check after CMD_INIT then proves that the call cleared the field
  // and did not merely find it empty.
  request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1);
  EXPECT_EQ(request->paramBlock, nullptr);

  EffectInfo info{};
  EXPECT_EQ(module->Call(1, CMD_DESCRIBE, &info), 0);
  EXPECT_EQ(info.effectClass, 1);
  EXPECT_EQ(info.sourceCount, 1);
  EXPECT_EQ(info.renderMode, 2);
  EXPECT_STREQ(info.name, "Chroma Keyer");
  EXPECT_STREQ(info.description, "This video effect allows keying on RGB values.");
  EXPECT_EQ(info.hasIcon, 1);
  EXPECT_NE(info.iconBits, nullptr);
}

TEST_F(RgbKeyerModule, SettingsHandTheTableToTheDialog) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  ASSERT_EQ(dialog.calls, 1);
  EXPECT_EQ(dialog.paramCount, 5);
  // Six rows for five parameters: the last one checks that the entry after Threshold has an empty
  // name and zeros.
  struct Row {
    const char* name;
    int32_t min, max, start, end;
    uint32_t flags;
  } rows[] = {
      {"Red", 0, 255, 128, 128, 0x220001}, {"Green", 0, 255, 128, 128, 0x220002},
      {"Blue", 0, 255, 128, 128, 0x220004}, {"Blend", 0, 100, 10, 10, 0},
      {"Threshold", 0, 100, 10, 10, 0},     {"", 0, 0, 0, 0, 0},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(dialog.paramNames[i], rows[i].name);
    EXPECT_EQ(dialog.minValues[i], rows[i].min);
    EXPECT_EQ(dialog.maxValues[i], rows[i].max);
    EXPECT_EQ(dialog.startValues[i], rows[i].start);
    EXPECT_EQ(dialog.endValues[i], rows[i].end);
    EXPECT_EQ(dialog.paramFlags[i], rows[i].flags);
  }
  EXPECT_STREQ(dialog.dialogTitle, "Keying");
  EXPECT_STREQ(dialog.noticeString, kNoticeLine);
  EXPECT_NE(request->paramBlock, nullptr);
  EXPECT_TRUE(request.HostAreasUntouched());
  // The settings call left a parameter block in the request, and the test has to release it
  // through the host library.
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

// Every parameter animated differently, so a swapped or mis-timed read shows.
TEST_F(RgbKeyerModule, RendersWithAnimatedParametersAndLeavesFlagsAlone) {
  // Interpolated values are cut to whole numbers, not rounded. At t 699 Red is 200 * 0.699 = 139.8
  // and must arrive as 139, and Blend is 20 + 60 * 0.699 = 61.94 and must arrive as 61. A frame
  // index past the frame count has to give zeros for all five, the same as no parameter block.
  struct Case {
    const char* what;
    bool animated, withParams;
    int32_t frameIndex, frameCount;
    int32_t threshold, blend, keyRed, keyGreen, keyBlue;  // what the render must have used
  } cases[] = {
      // t 699: Red 0..200 -> 139, Green 250..50 -> 110, Blue 30..130 -> 99, Blend 20..80 -> 61, Threshold 60..10 -> 25.
      {"animated at t 699", true, true, 7, 10, 25, 61, 139, 110, 99},
      {"start and end values", false, true, 4, 9, 10, 10, 128, 128, 128},
      {"no ParamBlock", false, false, 0, 1, 0, 0, 0, 0, 0},
      {"time past the end", true, true, 11, 10, 0, 0, 0, 0, 0},
  };
  constexpr int32_t kWidth = 23, kHeight = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostLibrary& host = HostLibrary::Get();
    host.Reset();
    if (c.animated) {
      host.Keyframes("Red", {{0, 0}, {1000, 200}});
      host.Keyframes("Green", {{0, 250}, {1000, 50}});
      host.Keyframes("Blue", {{0, 30}, {1000, 130}});
      host.Keyframes("Blend", {{0, 20}, {1000, 80}});
      host.Keyframes("Threshold", {{0, 60}, {1000, 10}});
    }
    // Random pixels, every third one black and every third one near the key.
    auto input = RandomFrame(kWidth, kHeight, 31);
    // With all settings zero only pure black is keyed, so these pixels make sure that the two
    // all-zero cases change the frame. The mask clears colour and keeps the random alpha.
    for (size_t i = 0; i < input.size(); i += 3) input[i] &= 0xff000000u;
    // Red lies up to 39 and blue up to 6 above the key. The largest key red is 139, so the sum
    // stays at or below 178 and fits its channel.
    for (size_t i = 1; i < input.size(); i += 3)
      input[i] = MakePixel(AlphaOf(input[i]), static_cast<uint32_t>(c.keyRed) + i % 40, static_cast<uint32_t>(c.keyGreen),
                           static_cast<uint32_t>(c.keyBlue) + i % 7);
    // The effect works in place on source A. A patterned target makes a stray write to it visible.
    const auto target = UniformFrame(kWidth, kHeight, 0x5a5a5a5a);
    const uint32_t hostFlags = 0x40000000u | RF_FIELDS | RF_FIELD_ORDER;
    const RenderSetup setup{.width = kWidth, .height = kHeight, .frameIndex = c.frameIndex,
                            .frameCount = c.frameCount, .flags = hostFlags, .withParams = c.withParams};
    const RenderResult result = RenderFrames(*module, setup, input, {}, target);
    EXPECT_EQ(result.sourceA, ReferenceChromaKey(c.threshold, c.blend, c.keyRed, c.keyGreen, c.keyBlue, input));
    // Guards against a pass in which module and reference both leave the frame as it was.
    EXPECT_NE(result.sourceA, input);
    EXPECT_EQ(result.target, target);
    EXPECT_EQ(result.flags, hostFlags);  // no RF_DONE
    EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{kHeight - 1, kHeight}));  // no final step
  }
}

TEST_F(RgbKeyerModule, AbortLeavesFlagsAlone) {
  auto input = RandomFrame(5, 4, 32);
  // Blue runs from 128 to 159 while red and green match the key, so a keyed row clearly differs
  // from one that was not reached.
  for (Pixel& p : input) p = MakePixel(0xff, 128, 128, 128 + (p & 31));  // near the start key
  CallbackRecorder::Reset(2);  // abort before row 1
  const RenderResult result = RenderFrames(*module, {.width = 5, .height = 4, .flags = RF_FIELDS}, input);
  auto expected = ReferenceChromaKey(10, 10, 128, 128, 128, input);
  // The reference keys the whole frame, so rows 1 to 3 are put back from the input. The offset 5
  // is the frame width, the start of row 1.
  std::copy(input.begin() + 5, input.end(), expected.begin() + 5);
  EXPECT_EQ(result.sourceA, expected);
  EXPECT_EQ(result.flags, RF_FIELDS);
  // Progress for a row is reported before the abort poll, so row 1 appears here although it was
  // never keyed.
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 4}, {1, 4}}));
}
