// lighten through the real loader and the reference host library.
#include <gtest/gtest.h>

#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

// Passes the module name to the shared fixture, which supplies the loaded module.
class LightenModule : public ModuleTest {
 protected:
  LightenModule() : ModuleTest("lighten") {}
};

TEST_F(LightenModule, SettingsHandTheTableToTheDialog) {
  // The row holds name, minimum, maximum, start value, end value and flags.
  ExpectSettingsDialog(*module, 1,
                       {.paramCount = 1, .rows = {{"Brightness", -100, 100, 0, 0, 0}}, .title = "Adjust Brightness"});

  // The dialog's 3 must not reach the caller: CMD_SETTINGS answers 0.
  HostLibrary::Get().setDialogResult(3);  // the dialog reports a failure
  Request refused;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*refused), 0);
}

TEST_F(LightenModule, ReadsTheCurveAtTheFrameTime) {
  // 0 at time 0 to 100 at time 1000, sampled at frame 7 of 10: t = 699, level 69, delta 175.
  HostLibrary::Get().Keyframes("Brightness", {{0, 0}, {1000, 100}});
  RenderSetup setup{.width = 2, .height = 1, .frameIndex = 7, .frameCount = 10, .flags = 0x40000001u};
  const RenderResult result = RenderFrames(*module, setup, {MakePixel(5, 10, 80, 0), MakePixel(6, 0, 0, 0)},
                                           {}, UniformFrame(2, 1, 0x5a5a5a5a));
  // Delta 175 turns 10 into 185 and 0 into 175, and 80 lands exactly on 255. The alphas 5 and 6
  // stay.
  EXPECT_EQ(result.sourceA, (std::vector<Pixel>{MakePixel(5, 185, 255, 175), MakePixel(6, 175, 175, 175)}));
  EXPECT_EQ(result.target, UniformFrame(2, 1, 0x5a5a5a5a));  // renderMode 2 leaves target alone
  // The flag bits set by the caller must survive; the module only adds RF_DONE.
  EXPECT_EQ(result.flags, 0x40000001u | RF_DONE);
}

TEST_F(LightenModule, WithoutParamBlockTheLevelIsZero) {
  const auto input = RandomFrame(3, 3, 9);
  RenderSetup setup{.width = 3, .height = 3, .withParams = false};
  const RenderResult result = RenderFrames(*module, setup, input);
  EXPECT_EQ(result.sourceA, input);
  EXPECT_EQ(result.flags, RF_DONE);
  // Level 0 leaves the pixels alone but does not skip the run, so the last report still reaches
  // the full height.
  EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{3, 3}));
}

TEST_F(LightenModule, AbortStillSetsDone) {
  const auto input = RandomFrame(4, 4, 10);
  HostLibrary::Get().Keyframes("Brightness", {{0, 50}, {1000, 50}});
  CallbackRecorder::Reset(2);  // abort before row 1
  RenderSetup setup{.width = 4, .height = 4};
  const RenderResult result = RenderFrames(*module, setup, input);
  EXPECT_EQ(result.flags, RF_DONE);
  // Level 50 adds 127 to each colour, so only a fully white pixel would stay the same. This shows
  // that row 0 was processed before the abort.
  EXPECT_NE(result.sourceA[0], input[0]);
  EXPECT_TRUE(std::equal(result.sourceA.begin() + 4, result.sourceA.end(), input.begin() + 4));
}
