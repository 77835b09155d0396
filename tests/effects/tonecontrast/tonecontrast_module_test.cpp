// tonecontrast through the real loader and the reference host library.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel_harness.h"
#include "module_harness.h"
#include "tonecontrast_reference.h"

using namespace vfxtest;

namespace {

// Works on its own copy of the frame, so the caller's input stays usable. Brightness and midpoint
// are in channel levels, already scaled from the dialog's percentages, and width comes before
// height, unlike in the reference call.
std::vector<Pixel> Expected(std::vector<Pixel> frame, int32_t width, int32_t height, int32_t automatic, int32_t red,
                            int32_t green, int32_t blue, float contrast, int32_t brightness, int32_t midpoint) {
  reference::ContrastFrame(automatic, red, green, blue, contrast, brightness, midpoint, frame.data(), height,
                           width, nullptr, nullptr);
  return frame;
}

}  // namespace

// Loads the module anew for each test. The host library is one shared object, so it is reset
// first, or curves and dialog records from an earlier test could reach this one. A failed load is
// a fatal failure in SetUp, which makes googletest skip the test body.
class ToneContrastModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    module = Module::Load("tonecontrast");
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<Module> module;
};

TEST_F(ToneContrastModule, DescribesOneSingleSourceEffect) {
  Request request;
  // A made-up, non-null handle, so that the null expected after CMD_INIT must have been written by
  // the module. It is not meant to be dereferenced.
  request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1);
  EXPECT_EQ(request->paramBlock, nullptr);

  EffectInfo info;
  // Fills the record with a non-zero pattern, so a field the module fails to set does not pass as
  // a zero.
  std::memset(&info, 0xA5, sizeof(info));
  EXPECT_EQ(module->Call(1, CMD_DESCRIBE, &info), 0);
  EXPECT_EQ(info.effectClass, 1);
  EXPECT_EQ(info.sourceCount, 1);
  EXPECT_STREQ(info.name, "Adjust Contrast/Brightness");
  EXPECT_STREQ(info.description, "This video effect will adjust the Contrast and Brightness of the video.");
  EXPECT_EQ(info.hasIcon, 1);
  EXPECT_NE(info.iconBits, nullptr);
  EXPECT_EQ(info.renderMode, 2);
}

TEST_F(ToneContrastModule, SettingsHandTheTableToTheDialog) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  ASSERT_EQ(dialog.calls, 1);
  // Fatal, because the loop below indexes seven rows of the recorded arrays.
  ASSERT_EQ(dialog.paramCount, 7);
  const struct {
    const char* name;
    int32_t min, max, start, end;
    uint32_t flags;
  } rows[] = {
      {"Red", 0, 1, 1, 1, 0x40000},          {"Green", 0, 1, 1, 1, 0x40000},
      {"Blue", 0, 1, 1, 1, 0x40000},         {"Contrast", -100, 100, 0, 0, 0x200},
      {"Brightness", -100, 100, 0, 0, 0x200}, {"Contrast Midpoint", 0, 100, 50, 50, 0x200},
      {"Automatic Midpoint", 0, 1, 1, 1, 0x40000},
  };
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(dialog.paramNames[i], rows[i].name);
    EXPECT_EQ(dialog.minValues[i], rows[i].min);
    EXPECT_EQ(dialog.maxValues[i], rows[i].max);
    EXPECT_EQ(dialog.startValues[i], rows[i].start);
    EXPECT_EQ(dialog.endValues[i], rows[i].end);
    EXPECT_EQ(dialog.paramFlags[i], rows[i].flags);
  }
  // The numeric arrays carry an eighth, zero entry.
  EXPECT_EQ(dialog.minValues[7] | dialog.maxValues[7] | dialog.startValues[7] | dialog.endValues[7], 0);
  EXPECT_EQ(dialog.paramFlags[7], 0u);
  EXPECT_STREQ(dialog.dialogTitle, "Adjust Contrast and Brightness");
  EXPECT_STREQ(dialog.noticeString, kNoticeLine);
  // The dialog gets the address of the request's own field, so a block stored through it ends up
  // in the request, from where the test frees it at the end.
  EXPECT_EQ(dialog.paramBlock, &request->paramBlock);
  EXPECT_TRUE(request.HostAreasUntouched());
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

TEST_F(ToneContrastModule, AnimatedParametersAtTheFrameTime) {
  HostLibrary& host = HostLibrary::Get();
  // Equal keys at both ends hold a curve constant: green stays off and the keyframed midpoint is
  // used at every frame time.
  host.Keyframes("Green", {{0, 0}, {1000, 0}});
  host.Keyframes("Automatic Midpoint", {{0, 0}, {1000, 0}});
  host.Keyframes("Contrast", {{0, 0}, {1000, 100}});
  host.Keyframes("Brightness", {{0, 0}, {1000, 40}});
  host.Keyframes("Contrast Midpoint", {{0, 20}, {1000, 60}});
  const auto input = RandomFrame(6, 4, 31);
  // A recognisable fill, so that any write to the target would show.
  const auto target = UniformFrame(6, 4, 0x5a5a5a5a);

  // Frame 0 of 2: contrast 0 and brightness 0 leave every Pixel alone.
  RenderResult first = RenderFrames(*module, {.width = 6, .height = 4, .frameIndex = 0, .frameCount = 2}, input,
                                    {}, target);
  EXPECT_EQ(first.sourceA, input);

  // Frame 1 of 2 samples t = 500: contrast 50, brightness 20 (51), midpoint 40 (102).
  RenderResult second = RenderFrames(
      *module, {.width = 6, .height = 4, .frameIndex = 1, .frameCount = 2, .flags = 0x80000021u}, input, {}, target);
  EXPECT_EQ(second.sourceA, Expected(input, 6, 4, 0, 1, 0, 1, 50.0f, 51, 102));
  EXPECT_EQ(second.target, target);  // renderMode 2 leaves target alone
  // The module adds RF_DONE to the flags it was given and keeps the other bits.
  EXPECT_EQ(second.flags, 0x80000021u | RF_DONE);
}

// Contrast is passed on unscaled; midpoint and brightness are multiplied by 2.55 and truncated
// towards zero, so 33.3 gives 84.915 and then 84, and -1 gives -2. Rows at contrast -100 flatten
// the frame to midpoint plus brightness, so the scaled values show directly: the first gives 255 -
// 2 = 253, the second 127 + 2 = 129.
TEST_F(ToneContrastModule, ScalesAndHoldsFloatParameters) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float contrast, midpoint, brightness;  // as keyframed
    float kernelContrast;
    int32_t kernelMidpoint, kernelBrightness;
  } cases[] = {
      {-100, 100, -1, -100, 255, -2},  // 100 * 2.55 rounds up to 255 in single precision
      {-100, 50, 1, -100, 127, 2},
      {-50, 33.3f, 0, -50, 84, 0},
      {-250, 50, 0, -100, 127, 0},  // held to the dialog's range
      {-50, 150, 0, -50, 255, 0},
      {20, 50, 250, 20, 127, 255},
      {nan, 70, 0, 0, 178, 0},  // not a number reads as the default
  };
  const auto input = RandomFrame(5, 3, 32);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.contrast << " " << c.midpoint << " " << c.brightness);
    HostLibrary& host = HostLibrary::Get();
    // Drops the curves of the previous row before new ones are set.
    host.Reset();
    host.Keyframes("Automatic Midpoint", {{0, 0}, {1000, 0}});
    host.Keyframes("Contrast", {{0, c.contrast}, {1000, c.contrast}});
    host.Keyframes("Contrast Midpoint", {{0, c.midpoint}, {1000, c.midpoint}});
    host.Keyframes("Brightness", {{0, c.brightness}, {1000, c.brightness}});
    const RenderResult result = RenderFrames(*module, {.width = 5, .height = 3}, input);
    EXPECT_EQ(result.sourceA,
              Expected(input, 5, 3, 0, 1, 1, 1, c.kernelContrast, c.kernelBrightness, c.kernelMidpoint));
  }
}

TEST_F(ToneContrastModule, FailedSwitchReadsTurnEverythingOn) {
  // Past the end of the span the integer reader fails and every switch
  // defaults to on, the measured midpoint included; the float readers hold t at 1000.
  HostLibrary& host = HostLibrary::Get();
  // Keyed to 0 throughout, so a switch that turns out on can only come from the default.
  for (const char* name : {"Red", "Green", "Blue", "Automatic Midpoint"}) host.Keyframes(name, {{0, 0}, {1000, 0}});
  host.Keyframes("Contrast", {{0, 0}, {1000, -100}});
  host.Keyframes("Brightness", {{0, 0}, {1000, 4}});
  const auto input = RandomFrame(7, 3, 33);
  // Frame 3 of 2 lies at t = 1500, past the last key at 1000.
  const RenderResult result = RenderFrames(*module, {.width = 7, .height = 3, .frameIndex = 3, .frameCount = 2}, input);
  // Held at t = 1000 the curves give contrast -100 and brightness 4 * 2.55 = 10.2, so 10. The
  // midpoint argument of 0 has no effect, since the automatic switch is 1.
  EXPECT_EQ(result.sourceA, Expected(input, 7, 3, 1, 1, 1, 1, -100.0f, 10, 0));
}

TEST_F(ToneContrastModule, WithoutParamBlockTheFrameIsUnchanged) {
  const auto input = RandomFrame(3, 3, 9);
  const RenderResult result = RenderFrames(*module, {.width = 3, .height = 3, .withParams = false}, input);
  EXPECT_EQ(result.sourceA, input);
  EXPECT_EQ(result.flags, RF_DONE);
  // The frame still goes through the kernel's row loop: one report before each of the three rows,
  // then the final step.
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(ToneContrastModule, AbortStillSetsDone) {
  const auto input = RandomFrame(4, 4, 10);
  // 50 * 2.55 = 127.5, which reaches the kernel as 127.
  HostLibrary::Get().Keyframes("Brightness", {{0, 50}, {1000, 50}});
  CallbackRecorder::Reset(2);  // abort before row 1
  const RenderResult result = RenderFrames(*module, {.width = 4, .height = 4}, input);
  EXPECT_EQ(result.flags, RF_DONE);
  // A single Pixel can stand for its place in the frame because at contrast 0 the midpoint cancels
  // out, measured or not.
  EXPECT_EQ(result.sourceA[0], Expected({input[0]}, 1, 1, 0, 1, 1, 1, 0.0f, 127, 0)[0]);
  EXPECT_TRUE(std::equal(result.sourceA.begin() + 4, result.sourceA.end(), input.begin() + 4));
  // Row 1 is reported before the abort test stops it, and the final {4, 4} does not follow.
  EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{1, 4}));
}
