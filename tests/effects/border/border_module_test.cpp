// border through the real loader and the reference host library.
#include <gtest/gtest.h>

#include <cstring>

#include "border_kernel.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

// Every test starts from a reset host library and its own load of the module. The host library is
// one shared instance, so curves set or dialogs recorded by an earlier test must not carry over.
class BorderModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    module = Module::Load("border");
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests dereference
    // module without checking it.
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<Module> module;
};

TEST_F(BorderModule, DescribesOneInPlaceEffect) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1);
  EffectInfo info;
  // The nonzero fill keeps a field that the describe call leaves unwritten from matching an
  // expected value by luck.
  std::memset(&info, 0xA5, sizeof(info));
  module->Call(1, CMD_DESCRIBE, &info);
  EXPECT_EQ(info.effectClass, 1);
  EXPECT_EQ(info.sourceCount, 1);
  EXPECT_EQ(info.renderMode, 2);
  EXPECT_EQ(info.hasIcon, 1);
  EXPECT_STREQ(info.name, "Border");
  EXPECT_STREQ(info.description, "This video effect will make a border aroung an image without scaling the image.");
}

TEST_F(BorderModule, SettingsHandTheTableToTheDialog) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  EXPECT_EQ(dialog.paramCount, 6);
  struct Row {
    const char* name;
    int32_t min, max, start, end;
    uint32_t flags;
  } rows[] = {
      {"Red", 0, 255, 0, 0, 0x1},           {"Green", 0, 255, 0, 0, 0x2},
      {"Blue", 0, 255, 0, 0, 0x4},          {"Alpha", 0, 255, 255, 255, 0},
      {"Horizontal Width", 0, 100, 5, 5, 0x200}, {"Vertical Width", 0, 100, 5, 5, 0x200},
  };
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(dialog.paramNames[i], rows[i].name);
    EXPECT_EQ(dialog.minValues[i], rows[i].min) << i;
    EXPECT_EQ(dialog.maxValues[i], rows[i].max) << i;
    EXPECT_EQ(dialog.startValues[i], rows[i].start) << i;
    EXPECT_EQ(dialog.endValues[i], rows[i].end) << i;
    EXPECT_EQ(dialog.paramFlags[i], rows[i].flags) << i;
  }
  EXPECT_STREQ(dialog.dialogTitle, "Border");
  EXPECT_STREQ(dialog.noticeString, kNoticeLine);
  // The settings call leaves a parameter block in the request, and the host library, not the test,
  // has to free it.
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

TEST_F(BorderModule, StartValuesPaintOpaqueBlackBands) {
  const auto input = RandomFrame(640, 480, 4);
  RenderSetup setup{.width = 640, .height = 480, .flags = 0x40000001u};
  const RenderResult result = RenderFrames(*module, setup, input, {}, UniformFrame(640, 480, 0x5a5a5a5a));
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // Each start width of 5 is a percentage shared by two opposite sides: 5% of 480 is 24 rows,
      // 12 at each end, and 5% of 640 is 32 columns, 16 at each side.
      const bool band = y < 12 || y >= 468 || x < 16 || x >= 624;
      const size_t i = static_cast<size_t>(y) * 640 + x;
      ASSERT_EQ(result.sourceA[i], band ? MakePixel(255, 0, 0, 0) : input[i]) << x << " " << y;
    }
  }
  EXPECT_EQ(result.target, UniformFrame(640, 480, 0x5a5a5a5a));
  EXPECT_EQ(result.flags, 0x40000001u);  // no RF_DONE
}

TEST_F(BorderModule, OneSampleServesBothFields) {
  // Frame 2 of 4 samples at t 500; the curves change only after t 550.
  const auto step = [](const char* name, double early, double later) {
    // A second sample half a frame later would fall at t 625, where the curve already holds the
    // later value, so it would show up as different pixels.
    HostLibrary::Get().Keyframes(name, {{0, early}, {550, early}, {600, later}, {1000, later}});
  };
  const int32_t w = 50, h = 41;
  const auto input = RandomFrame(w, h, 5);
  for (uint32_t flags : {0u, RF_FIELDS, RF_FIELDS | RF_FIELD_ORDER, RF_FIELD_ORDER}) {
    HostLibrary::Get().Reset();
    step("Red", 10, 200);
    step("Blue", 300, 7);  // beyond the dialog's range: the low 8 bits count
    step("Alpha", 128, 255);
    step("Horizontal Width", 12.5, 40);
    step("Vertical Width", 7, 60);
    RenderSetup setup{.width = w, .height = h, .frameIndex = 2, .frameCount = 4, .flags = flags};
    const RenderResult result = RenderFrames(*module, setup, input);
    auto expected = input;
    // The kernel gets the early values directly, so this checks what the module passes on rather
    // than the painting itself. Green has no curve and is expected at its start value 0; Blue 300
    // paints as 300 - 256 = 44.
    BorderFrame(10, 0, 300, 128, 12.5f, 7.0f, expected.data(), h, w, nullptr, nullptr, 0);
    EXPECT_EQ(result.sourceA, expected) << flags;
    EXPECT_EQ(result.flags, flags);
    // Field mode runs two passes; the final step is the height rounded up to even.
    const auto& calls = CallbackRecorder::progressCalls();
    // Steps count from 0, so 41 rows give 42 calls. With fields, each pass counts 21 rows, the
    // last step is 42 and passes the total of 41, and there are 43 calls.
    EXPECT_EQ(calls.back(), (ProgressCall{(flags & RF_FIELDS) != 0 ? 42 : 41, 41})) << flags;
    EXPECT_EQ(calls.size(), (flags & RF_FIELDS) != 0 ? 43u : 42u) << flags;
  }
}

TEST_F(BorderModule, WithoutParamBlockNothingIsPainted) {
  const auto input = RandomFrame(9, 7, 6);
  RenderSetup setup{.width = 9, .height = 7, .flags = RF_FIELDS, .withParams = false};
  const RenderResult result = RenderFrames(*module, setup, input);
  EXPECT_EQ(result.sourceA, input);
  EXPECT_EQ(result.flags, RF_FIELDS);
}
