// crop through the real loader and the reference host library.
#include <gtest/gtest.h>

#include <cstring>

#include "crop_kernel.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

namespace {

// Edges in percent from the frame's centre, where 50 is the border. Top and Bottom grow towards
// higher rows, so Top is normally the larger row.
struct Edges {
  float left, top, right, bottom;
};
constexpr Edges kStart{-25, 25, 25, -25};
// On the 64 x 48 frame used below this keeps columns 6 to 59 and rows 21 to 28, while kStart keeps
// columns 16 to 47 and rows 12 to 36, so the two results are easy to tell apart.
constexpr Edges kLater{-40, 10, 45, -5};

// Frame 2 of 4 samples at t 500 and, half a frame later, at t 625: the curves
// hold kStart up to 550 and kLater from 600 on.
void StepEdgesBetweenSampleTimes() {
  HostLibrary& host = HostLibrary::Get();
  host.Keyframes("Left", {{0, kStart.left}, {550, kStart.left}, {600, kLater.left}, {1000, kLater.left}});
  host.Keyframes("Top", {{0, kStart.top}, {550, kStart.top}, {600, kLater.top}, {1000, kLater.top}});
  host.Keyframes("Right", {{0, kStart.right}, {550, kStart.right}, {600, kLater.right}, {1000, kLater.right}});
  host.Keyframes("Bottom",
                 {{0, kStart.bottom}, {550, kStart.bottom}, {600, kLater.bottom}, {1000, kLater.bottom}});
}

// Each edge is passed for both sets and fields are off, so one rectangle applies to every row. The
// frame is taken by value because the kernel works in place and the callers need their input
// again.
std::vector<Pixel> CroppedWith(const Edges& e, std::vector<Pixel> frame, int32_t height, int32_t width) {
  CropFrame(e.left, e.left, e.top, e.top, e.right, e.right, e.bottom, e.bottom, 0, frame.data(), height, width,
            nullptr, nullptr);
  return frame;
}

// Setting one bit in every pixel rules out the value 0, which is what cropped pixels become;
// otherwise a pixel cleared by mistake could pass as kept.
std::vector<Pixel> MarkedFrame(int32_t width, int32_t height, uint32_t seed) {
  auto frame = RandomFrame(width, height, seed);
  for (Pixel& p : frame) p |= 0x01000000u;
  return frame;
}

}  // namespace

// Resets the shared host library before loading the module, so that no test depends on curves or
// dialogs left by another.
class CropModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    module = Module::Load("crop");
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<Module> module;
};

TEST_F(CropModule, DescribesOneInPlaceEffect) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1);
  EffectInfo info;
  // Any field the describe call does not write keeps this pattern and fails its comparison.
  std::memset(&info, 0xA5, sizeof(info));
  module->Call(1, CMD_DESCRIBE, &info);
  EXPECT_EQ(info.effectClass, 1);
  EXPECT_EQ(info.sourceCount, 1);
  EXPECT_EQ(info.renderMode, 2);
  EXPECT_EQ(info.hasIcon, 1);
  EXPECT_STREQ(info.name, "Crop Image");
  EXPECT_STREQ(info.description,
               "This effect will crop the input channel to a smaller size. The center values are the center of "
               "the cropped region.  The center is 0,0 the edge of the image is at 50,50.  The Crop Size values "
               "are the distance from the crop center to the edges of the area to be croppped. 0 is no crop "
               "area, 100 is the entire image area.");
}

TEST_F(CropModule, SettingsHandTheTableToTheDialog) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  EXPECT_EQ(dialog.paramCount, 4);
  struct Row {
    const char* name;
    int32_t min, max, start, end;
    uint32_t flags;
  } rows[] = {
      {"Left", -50, 50, -25, -25, 0x1200}, {"Top", -50, 50, 25, 25, 0x2200},
      {"Right", -50, 50, 25, 25, 0x4200},  {"Bottom", -50, 50, -25, -25, 0x8200},
      {"", 0, 0, 0, 0, 0},                 {"", 0, 0, 0, 0, 0},
  };
  // Only four parameters are in use, but six slots are compared: the last two must have an empty
  // name and zeros throughout.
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
  // The block that the settings call left in the request goes back to the host library.
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

TEST_F(CropModule, StartValuesKeepTheMiddleHalf) {
  const auto input = MarkedFrame(320, 240, 1);
  RenderSetup setup{.width = 320, .height = 240, .flags = 0x40000001u};
  const RenderResult result = RenderFrames(*module, setup, input, {}, UniformFrame(320, 240, 0x5a5a5a5a));
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The rows run from 25% to 75% of 240 with row 180 included, 121 rows in all; the columns
      // run from 80 up to but not including 240, 160 in all.
      const bool kept = 60 <= y && y <= 180 && 80 <= x && x < 240;
      const size_t i = static_cast<size_t>(y) * 320 + x;
      ASSERT_EQ(result.sourceA[i], kept ? input[i] : 0u) << x << " " << y;
    }
  }
  EXPECT_EQ(result.target, UniformFrame(320, 240, 0x5a5a5a5a));
  EXPECT_EQ(result.flags, 0x40000001u);  // no RF_DONE
  const auto& calls = CallbackRecorder::progressCalls();
  // There is one call for each of the 240 rows and a closing one at step 240.
  ASSERT_EQ(calls.size(), 241u);
  EXPECT_EQ(calls.back(), (ProgressCall{240, 240}));
  EXPECT_EQ(CallbackRecorder::abortCalls(), 0);
}

TEST_F(CropModule, EachFieldTakesTheRectangleOfItsSampleTime) {
  // The kernel gives odd rows the first sample and even rows the second, here t 500 and t 625.
  // RF_FIELD_ORDER exchanges the two times, so odd rows become the later ones. Without RF_FIELDS
  // only the first sample counts.
  struct Case {
    uint32_t flags;
    bool evenLater, oddLater;
  } cases[] = {
      {0, false, false},
      {RF_FIELDS, true, false},
      {RF_FIELDS | RF_FIELD_ORDER, false, true},
      {RF_FIELD_ORDER, true, true},  // the exchanged first time serves every row
  };
  const int32_t w = 64, h = 48;
  const auto input = MarkedFrame(w, h, 2);
  const auto early = CroppedWith(kStart, input, h, w);
  const auto later = CroppedWith(kLater, input, h, w);
  // If both rectangles gave the same frame, the row checks below could not tell which sample was
  // used.
  ASSERT_NE(early, later);
  for (const Case& c : cases) {
    HostLibrary::Get().Reset();
    // The curves have to be set after the reset and before the render that samples them.
    StepEdgesBetweenSampleTimes();
    RenderSetup setup{.width = w, .height = h, .frameIndex = 2, .frameCount = 4, .flags = c.flags};
    const RenderResult result = RenderFrames(*module, setup, input);
    for (int y = 0; y < h; ++y) {
      const auto& expected = (y % 2 == 0 ? c.evenLater : c.oddLater) ? later : early;
      const size_t row = static_cast<size_t>(y) * w;
      ASSERT_TRUE(std::equal(expected.begin() + row, expected.begin() + row + w, result.sourceA.begin() + row))
          << "flags " << c.flags << " row " << y;
    }
    EXPECT_EQ(result.flags, c.flags);
  }
}

TEST_F(CropModule, WithoutParamBlockTheFrameIsCleared) {
  RenderSetup setup{.width = 9, .height = 7, .flags = RF_FIELDS, .withParams = false};
  const RenderResult result = RenderFrames(*module, setup, MarkedFrame(9, 7, 3));
  // Four edges of 0 would give the same frame: Left and Right both land on column 4 of 9, and the
  // end column is exclusive, so nothing is kept.
  EXPECT_EQ(result.sourceA, UniformFrame(9, 7, 0));
  EXPECT_EQ(result.flags, RF_FIELDS);
}
