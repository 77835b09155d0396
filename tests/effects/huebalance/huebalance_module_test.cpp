// huebalance through the real loader and the reference host library.
#include <gtest/gtest.h>

#include "huebalance_reference.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

class HueBalanceModule : public ModuleTest {
 protected:
  HueBalanceModule() : ModuleTest("huebalance") {}
};

TEST_F(HueBalanceModule, DescribesOneSingleSourceEffect) {
  ExpectInit(*module, 1, 1);
  ExpectDescribes(*module, 1,
                  {.effectClass = 1, .sourceCount = 1, .renderMode = 2, .name = "Color Correction",
                   .description = "This video effect will allow the user to add or remove certain colors from the "
                                  "image."});
}

TEST_F(HueBalanceModule, SettingsHandTheTableToTheDialog) {
  ExpectSettingsDialog(*module, 1,
                       {.paramCount = 3,
                        .rows = {{"Red - Cyan", -100, 100, 0, 0, 0},
                                 {"Green - Magenta", -100, 100, 0, 0, 0},
                                 {"Blue - Yellow", -100, 100, 0, 0, 0}},
                        .title = "Color Correction"});
}

TEST_F(HueBalanceModule, AnimatedParametersAtTheFrameTime) {
  // Frame 7 of 10 samples t = 699: 69, -69 and 13 (from 10 to 15, truncated).
  HostLibrary& host = HostLibrary::Get();
  host.Keyframes("Red - Cyan", {{0, 0}, {1000, 100}});
  host.Keyframes("Green - Magenta", {{0, 0}, {1000, -100}});
  host.Keyframes("Blue - Yellow", {{0, 10}, {1000, 15}});
  const auto input = RandomFrame(5, 4, 51);
  const auto target = UniformFrame(5, 4, 0x5a5a5a5a);
  const RenderResult result = RenderFrames(
      *module, {.width = 5, .height = 4, .frameIndex = 7, .frameCount = 10, .flags = 0x00000028u}, input, {}, target);
  auto expected = input;
  reference::ColorBalanceFrame(69, -69, 13, expected.data(), 4, 5, nullptr, nullptr);
  EXPECT_EQ(result.sourceA, expected);
  EXPECT_EQ(result.target, target);  // renderMode 2 leaves target alone
  EXPECT_EQ(result.flags, 0x00000028u | RF_DONE);
}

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
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 2}, {1, 2}, {2, 2}}));
}

TEST_F(HueBalanceModule, AbortStillSetsDone) {
  const auto input = RandomFrame(4, 4, 10);
  HostLibrary::Get().Keyframes("Red - Cyan", {{0, 50}, {1000, 50}});
  CallbackRecorder::Reset(2);  // abort before row 1
  const RenderResult result = RenderFrames(*module, {.width = 4, .height = 4}, input);
  EXPECT_EQ(result.flags, RF_DONE);
  auto firstRow = std::vector<Pixel>(input.begin(), input.begin() + 4);
  reference::ColorBalanceFrame(50, 0, 0, firstRow.data(), 1, 4, nullptr, nullptr);
  EXPECT_TRUE(std::equal(firstRow.begin(), firstRow.end(), result.sourceA.begin()));
  EXPECT_TRUE(std::equal(result.sourceA.begin() + 4, result.sourceA.end(), input.begin() + 4));
}
