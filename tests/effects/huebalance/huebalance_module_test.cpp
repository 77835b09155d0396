// huebalance through the real loader and the reference host library.
#include <gtest/gtest.h>

#include "huebalance_reference.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

// Each test gets its own loaded module. The host library is one shared object, so it is reset
// before the load to keep keyframes and dialog records of an earlier test out of this one.
class HueBalanceModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    module = Module::Load("huebalance");
    // A fatal failure in SetUp skips the test body, so the tests can dereference module without
    // checking it.
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<Module> module;
};

TEST_F(HueBalanceModule, DescribesOneSingleSourceEffect) {
  Request request;
  // A non-null junk value, so the null expected below can only come from CMD_INIT clearing the
  // field.
  request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1);
  EXPECT_EQ(request->paramBlock, nullptr);

  EffectInfo info;
  // Filling the struct with a non-zero pattern shows that the module writes the checked fields
  // itself instead of relying on a zeroed struct.
  std::memset(&info, 0xA5, sizeof(info));
  EXPECT_EQ(module->Call(1, CMD_DESCRIBE, &info), 0);
  EXPECT_EQ(info.effectClass, 1);
  EXPECT_EQ(info.sourceCount, 1);
  EXPECT_STREQ(info.name, "Color Correction");
  EXPECT_STREQ(info.description,
               "This video effect will allow the user to add or remove certain colors from the image.");
  EXPECT_EQ(info.hasIcon, 1);
  EXPECT_NE(info.iconBits, nullptr);
  EXPECT_EQ(info.renderMode, 2);
}

TEST_F(HueBalanceModule, SettingsHandTheTableToTheDialog) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  ASSERT_EQ(dialog.calls, 1);
  ASSERT_EQ(dialog.paramCount, 3);
  const char* names[] = {"Red - Cyan", "Green - Magenta", "Blue - Yellow"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(dialog.paramNames[i], names[i]);
    EXPECT_EQ(dialog.minValues[i], -100);
    EXPECT_EQ(dialog.maxValues[i], 100);
    EXPECT_EQ(dialog.startValues[i], 0);
    EXPECT_EQ(dialog.endValues[i], 0);
    EXPECT_EQ(dialog.paramFlags[i], 0u);
  }
  for (int i = 3; i < 6; ++i) {
    // The OR is 0 only if all four values are 0, so one check covers an unused slot.
    EXPECT_EQ(dialog.minValues[i] | dialog.maxValues[i] | dialog.startValues[i] | dialog.endValues[i], 0);
    EXPECT_STREQ(dialog.paramNames[i], "");
  }
  EXPECT_STREQ(dialog.dialogTitle, "Color Correction");
  EXPECT_STREQ(dialog.noticeString, kNoticeLine);
  // The dialog gets the address of the request's own field, not a copy, so a block it creates ends
  // up in the request. The test then has to free that block through the host.
  EXPECT_EQ(dialog.paramBlock, &request->paramBlock);
  EXPECT_TRUE(request.HostAreasUntouched());
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

TEST_F(HueBalanceModule, AnimatedParametersAtTheFrameTime) {
  // Frame 7 of 10 samples t = 699: 69, -69 and 13 (from 10 to 15, truncated).
  HostLibrary& host = HostLibrary::Get();
  host.Keyframes("Red - Cyan", {{0, 0}, {1000, 100}});
  // The falling curve fixes the rounding direction: -69.9 must become -69, towards zero, where
  // rounding down would give -70.
  host.Keyframes("Green - Magenta", {{0, 0}, {1000, -100}});
  host.Keyframes("Blue - Yellow", {{0, 10}, {1000, 15}});
  const auto input = RandomFrame(5, 4, 51);
  const auto target = UniformFrame(5, 4, 0x5a5a5a5a);
  const RenderResult result = RenderFrames(
      *module, {.width = 5, .height = 4, .frameIndex = 7, .frameCount = 10, .flags = 0x00000028u}, input, {}, target);
  auto expected = input;
  // The reference works in place and takes height before width, so this is 4 rows of 5 pixels.
  reference::ColorBalanceFrame(69, -69, 13, expected.data(), 4, 5, nullptr, nullptr);
  EXPECT_EQ(result.sourceA, expected);
  EXPECT_EQ(result.target, target);  // renderMode 2 leaves target alone
  EXPECT_EQ(result.flags, 0x00000028u | RF_DONE);
}

// 250 must act as 100 and -1000 as -100, while Green - Magenta has no keyframes and counts as 0.
// Black and white pixels put the channels at both limits, and their alphas differ.
TEST_F(HueBalanceModule, ValuesBeyondTheRangeActAsItsEnds) {
  HostLibrary::Get().Keyframes("Red - Cyan", {{0, 250}, {1000, 250}});
  HostLibrary::Get().Keyframes("Blue - Yellow", {{0, -1000}, {1000, -1000}});
  const RenderResult result =
      RenderFrames(*module, {.width = 2, .height = 1}, {MakePixel(255, 0, 0, 0), MakePixel(7, 255, 255, 255)});
  auto expected = std::vector<Pixel>{MakePixel(255, 0, 0, 0), MakePixel(7, 255, 255, 255)};
  reference::ColorBalanceFrame(100, 0, -100, expected.data(), 1, 2, nullptr, nullptr);
  EXPECT_EQ(result.sourceA, expected);
}

TEST_F(HueBalanceModule, WithoutParamBlockTheFrameIsUnchanged) {
  const auto input = RandomFrame(3, 2, 9);
  const RenderResult result = RenderFrames(*module, {.width = 3, .height = 2, .withParams = false}, input);
  EXPECT_EQ(result.sourceA, input);
  EXPECT_EQ(result.flags, RF_DONE);
  // Even with nothing to change, the kernel still walks the rows: one report for each row and a
  // final one at the full height.
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 2}, {1, 2}, {2, 2}}));
}

TEST_F(HueBalanceModule, AbortStillSetsDone) {
  const auto input = RandomFrame(4, 4, 10);
  HostLibrary::Get().Keyframes("Red - Cyan", {{0, 50}, {1000, 50}});
  CallbackRecorder::Reset(2);  // abort before row 1
  const RenderResult result = RenderFrames(*module, {.width = 4, .height = 4}, input);
  EXPECT_EQ(result.flags, RF_DONE);
  // Only row 0 was finished before the abort, so the reference runs on a one-row copy. Rows 1 to 3
  // must still equal the input.
  auto firstRow = std::vector<Pixel>(input.begin(), input.begin() + 4);
  reference::ColorBalanceFrame(50, 0, 0, firstRow.data(), 1, 4, nullptr, nullptr);
  EXPECT_TRUE(std::equal(firstRow.begin(), firstRow.end(), result.sourceA.begin()));
  EXPECT_TRUE(std::equal(result.sourceA.begin() + 4, result.sourceA.end(), input.begin() + 4));
}
