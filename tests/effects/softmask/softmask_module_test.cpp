// softmask through the real loader and the reference host library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kernel_harness.h"
#include "module_harness.h"
#include "softmask_kernel.h"

using namespace vfxtest;

namespace {

struct Matte {
  float left, top, right, bottom, blend;
};
// The two mattes differ in all five values, so a parameter sampled at the wrong time changes the
// result.
constexpr Matte kEarly{-25, 25, 25, -25, 10};
constexpr Matte kLater{-40, 10, 45, -5, 80};

// Frame 2 of 4 samples at t 500 and, half a frame later, at t 625: the curves
// hold kEarly up to 550 and kLater from 600 on.
void StepBetweenSampleTimes() {
  const auto step = [](const char* name, float early, float later) {
    // The change happens between 550 and 600, while the sample times 500 and 625 lie on flat
    // stretches. Small rounding of the time therefore cannot alter a value.
    HostLibrary::Get().Keyframes(name, {{0, early}, {550, early}, {600, later}, {1000, later}});
  };
  step("Left", kEarly.left, kLater.left);
  step("Top", kEarly.top, kLater.top);
  step("Right", kEarly.right, kLater.right);
  step("Bottom", kEarly.bottom, kLater.bottom);
  step("Blend", kEarly.blend, kLater.blend);
}

// Builds the expected frame by calling the kernel directly with one matte for both sets and field
// mode off. The frame is taken by value, so the caller's input survives the in-place work.
std::vector<Pixel> MattedWith(const Matte& m, std::vector<Pixel> frame, int32_t height, int32_t width) {
  SoftmaskFrame(m.left, m.left, m.top, m.top, m.right, m.right, m.bottom, m.bottom, 0, frame.data(), height,
                width, m.blend, m.blend, nullptr, nullptr);
  return frame;
}

}  // namespace

// Each test gets a reset host library and its own loaded module, and stops in SetUp if loading
// fails.
class SoftmaskModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    module = Module::Load("softmask");
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<Module> module;
};

TEST_F(SoftmaskModule, DescribesOneInPlaceEffect) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1);
  EffectInfo info;
  // Filling the struct with a non-zero pattern exposes members that CMD_DESCRIBE leaves unset;
  // zeroed memory could hide them.
  std::memset(&info, 0xA5, sizeof(info));
  module->Call(1, CMD_DESCRIBE, &info);
  EXPECT_EQ(info.effectClass, 1);
  EXPECT_EQ(info.sourceCount, 1);
  EXPECT_EQ(info.renderMode, 2);
  EXPECT_EQ(info.hasIcon, 1);
  EXPECT_STREQ(info.name, "SoftMaske Image");
  EXPECT_STREQ(info.description,
               "This effect will crop the input channel to a smaller size. The center values are the center of "
               "the cropped region.  The center is 0,0 the edge of the image is at 50,50.  The Crop Size values "
               "are the distance from the crop center to the edges of the area to be croppped. 0 is no crop "
               "area, 100 is the entire image area.");
}

TEST_F(SoftmaskModule, SettingsHandTheTableToTheDialog) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  EXPECT_EQ(dialog.paramCount, 5);
  struct Row {
    const char* name;
    int32_t min, max, start, end;
    uint32_t flags;
  } rows[] = {
      {"Left", -50, 50, -25, -25, 0x1200}, {"Top", -50, 50, 25, 25, 0x2200},
      {"Right", -50, 50, 25, 25, 0x4200},  {"Bottom", -50, 50, -25, -25, 0x8200},
      {"Blend", 0, 100, 0, 50, 0x200},     {"", 0, 0, 0, 0, 0},
  };
  // Runs one past the five parameters to check that the entry after Blend is empty.
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(dialog.paramNames[i], rows[i].name);
    EXPECT_EQ(dialog.minValues[i], rows[i].min) << i;
    EXPECT_EQ(dialog.maxValues[i], rows[i].max) << i;
    EXPECT_EQ(dialog.startValues[i], rows[i].start) << i;
    EXPECT_EQ(dialog.endValues[i], rows[i].end) << i;
    EXPECT_EQ(dialog.paramFlags[i], rows[i].flags) << i;
  }
  EXPECT_STREQ(dialog.dialogTitle, "Crop Video");
  EXPECT_STREQ(dialog.noticeString, kNoticeLine);
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

TEST_F(SoftmaskModule, EachFieldTakesTheMatteOfItsSampleTime) {
  struct Case {
    uint32_t flags;
    // In field mode even rows take the second sample time, t 625, and odd rows the first, t 500.
    // RF_FIELD_ORDER exchanges the two times, so even rows then get the early matte. With that
    // flag alone field mode is off, and all rows use the first time, which is now 625.
    bool evenLater, oddLater;
  } cases[] = {
      {0, false, false},
      {RF_FIELDS, true, false},
      {RF_FIELDS | RF_FIELD_ORDER, false, true},
      {RF_FIELD_ORDER, true, true},  // the exchanged first time serves every row
  };
  const int32_t w = 64, h = 48;
  const auto input = UniformFrame(w, h, MakePixel(255, 9, 99, 199));
  const auto early = MattedWith(kEarly, input, h, w);
  const auto later = MattedWith(kLater, input, h, w);
  ASSERT_NE(early, later);
  for (const Case& c : cases) {
    HostLibrary::Get().Reset();
    StepBetweenSampleTimes();
    // The extra bits let the later comparison show that the render returns unrelated flags
    // unchanged.
    RenderSetup setup{.width = w, .height = h, .frameIndex = 2, .frameCount = 4, .flags = c.flags | 0x40000001u};
    const RenderResult result = RenderFrames(*module, setup, input, {}, UniformFrame(w, h, 0x5a5a5a5a));
    for (int y = 0; y < h; ++y) {
      const auto& expected = (y % 2 == 0 ? c.evenLater : c.oddLater) ? later : early;
      const size_t row = static_cast<size_t>(y) * w;
      // Compared row by row, since the expected frame switches between the two mattes with the
      // row's parity.
      ASSERT_TRUE(std::equal(expected.begin() + row, expected.begin() + row + w, result.sourceA.begin() + row))
          << "flags " << c.flags << " row " << y;
    }
    EXPECT_EQ(result.flags, c.flags | 0x40000001u);  // no RF_DONE
    EXPECT_EQ(result.target, UniformFrame(w, h, 0x5a5a5a5a));
  }
}

// Missing parameters read as zero, which puts Left on Right and Top on Bottom. No pixel lies
// strictly between them, so an all-white frame has to come back as zeros.
TEST_F(SoftmaskModule, WithoutParamBlockTheFrameIsCleared) {
  RenderSetup setup{.width = 9, .height = 7, .withParams = false};
  const RenderResult result = RenderFrames(*module, setup, UniformFrame(9, 7, 0xffffffffu));
  EXPECT_EQ(result.sourceA, UniformFrame(9, 7, 0));
  EXPECT_EQ(result.flags, 0u);
}

TEST_F(SoftmaskModule, AbortLeavesTheRestOfTheFrame) {
  const auto input = UniformFrame(20, 10, 0xffffffffu);
  CallbackRecorder::Reset(3);  // stops before row 2
  RenderSetup setup{.width = 20, .height = 10};
  const RenderResult result = RenderFrames(*module, setup, input);
  // The start value -25 for Bottom puts that edge at 25% of 10 rows, cut to 2, so row 0 is cleared
  // before the abort takes effect.
  EXPECT_EQ(result.sourceA[0], 0u);  // row 0 lies outside the rectangle
  // Offset 40 is two rows of 20 pixels, the first position the aborted render must not have
  // reached.
  EXPECT_TRUE(std::equal(result.sourceA.begin() + 40, result.sourceA.end(), input.begin() + 40));
  // The closing progress call repeats the row at which the render stopped.
  EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{2, 10}));
  EXPECT_EQ(result.flags, 0u);
}
