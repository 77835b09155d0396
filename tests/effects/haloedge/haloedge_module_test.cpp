// haloedge through the real loader and the reference host library.
#include <gtest/gtest.h>

#include "haloedge_reference.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

namespace {

constexpr int32_t kWidth = 23, kHeight = 15;

// Random colours; an opaque rectangle and a half-transparent one on transparency.
std::vector<Pixel> ShapesFrame() {
  std::vector<Pixel> frame = RandomFrame(kWidth, kHeight, 41);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint32_t alpha = (x >= 5 && x < 13 && y >= 4 && y < 10) ? 255u : (x >= 16 && y >= 8) ? 128u : 0u;
      Pixel& p = frame[y * kWidth + x];
      p = (p & 0x00ffffffu) | (alpha << 24);
    }
  return frame;
}

// Members follow the argument order of ReferenceEdgeGlowFrame, and the initialisers below are
// positional, so reordering them would silently swap settings.
struct Values {
  float brightness, thickness;
  int32_t red, green, blue;
};

// The reference's frames for one render, progress and abort included.
struct Expected {
  std::vector<Pixel> source, target;
  std::vector<ProgressCall> progress;
};
Expected Reference(const Values& v, std::vector<Pixel> input, int32_t fieldMode, int abortOnCall = 0) {
  // The target starts with the same fill the tests give the module's target, so a pixel that only
  // one side writes shows up as a difference.
  Expected e{std::move(input), std::vector<Pixel>(kWidth * kHeight, 0x5a5a5a5a), {}};
  // This wipes the recorder the module's render also reports to, so a test must copy the module's
  // progress before calling here.
  CallbackRecorder::Reset(abortOnCall);
  ReferenceEdgeGlowFrame(v.brightness, v.thickness, v.red, v.green, v.blue, e.source.data(), e.target.data(), kHeight,
                         kWidth, CallbackRecorder::testAbort(), CallbackRecorder::progress(), fieldMode);
  e.progress = CallbackRecorder::progressCalls();
  return e;
}

}  // namespace

class HaloEdgeModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    module = Module::Load("haloedge");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use module
    // without checking it.
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<Module> module;
};

TEST_F(HaloEdgeModule, DescribesOneSingleSourceEffectIntoTarget) {
  Request request;
  // A made-up handle, so that the null expected below can only come from the init call.
  request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 1);
  EXPECT_EQ(request->paramBlock, nullptr);

  EffectInfo info{};
  EXPECT_EQ(module->Call(1, CMD_DESCRIBE, &info), 0);
  EXPECT_EQ(info.effectClass, 1);
  EXPECT_EQ(info.sourceCount, 1);
  EXPECT_EQ(info.renderMode, 0);
  EXPECT_STREQ(info.name, "Glow Alpha channel");
  EXPECT_STREQ(info.description, "This video effect will make the edges of the alpha channel glow with the selected color.");
  EXPECT_EQ(info.hasIcon, 1);
  EXPECT_NE(info.iconBits, nullptr);
}

TEST_F(HaloEdgeModule, SettingsHandTheTableToTheDialog) {
  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  ASSERT_EQ(dialog.calls, 1);
  EXPECT_EQ(dialog.paramCount, 5);
  struct Row {
    const char* name;
    int32_t min, max, start, end;
    uint32_t flags;
  } rows[] = {
      {"Red", 0, 255, 128, 128, 0x1},       {"Green", 0, 255, 128, 128, 0x2},       {"Blue", 0, 255, 128, 128, 0x4},
      {"Thickness ", 0, 100, 10, 10, 0x200}, {"Brightness", 1, 100, 50, 50, 0x200}, {"", 0, 0, 0, 0, 0},
  };
  // Six rows for five parameters: the blank one that follows them is compared as well. Names must
  // match exactly, including the space at the end of "Thickness ".
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(dialog.paramNames[i], rows[i].name);
    EXPECT_EQ(dialog.minValues[i], rows[i].min);
    EXPECT_EQ(dialog.maxValues[i], rows[i].max);
    EXPECT_EQ(dialog.startValues[i], rows[i].start);
    EXPECT_EQ(dialog.endValues[i], rows[i].end);
    EXPECT_EQ(dialog.paramFlags[i], rows[i].flags);
  }
  EXPECT_STREQ(dialog.dialogTitle, "Adjust Glow");
  EXPECT_STREQ(dialog.noticeString, kNoticeLine);
  EXPECT_NE(request->paramBlock, nullptr);
  EXPECT_TRUE(request.HostAreasUntouched());
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

// Every parameter animated differently, so a swapped or mis-timed read shows.
TEST_F(HaloEdgeModule, RendersAtTheFrameTimeIntoTargetAndSourceAndLeavesFlagsAlone) {
  // At t 699: Red 0..200 -> 139, Green 250..50 -> 110, Blue 30..130 -> 99;
  // the float curves give (d / 1000) x 699 + start rounded to a float.
  const Values animated{static_cast<float>(60.0 / 1000 * 699 + 30.0), static_cast<float>(40.0 / 1000 * 699 + 5.0), 139,
                        110, 99};
  // The start values of the dialog table, which hold when no keyframes are set. Thickness 10 on a
  // 23 x 15 frame gives a spread of 27.46 * 0.005 * 10 = 1.37, hence K = 1, the single-weight
  // window that reports progress only at the end.
  const Values defaults{50.0f, 10.0f, 128, 128, 128};
  struct Case {
    const char* what;
    bool animated, withParams;
    uint32_t flags;
    Values used;
    // Depends on RF_FIELDS alone: RF_FIELD_ORDER without it still gives 0.
    int32_t fieldMode;
  } cases[] = {
      {"animated at t 699", true, true, 0x40000000u, animated, 0},
      {"fields, order ignored", true, true, 0x40000000u | RF_FIELDS | RF_FIELD_ORDER, animated, 1},
      {"fields, first order", true, true, RF_FIELDS, animated, 1},
      {"start and end values", false, true, RF_FIELD_ORDER, defaults, 0},
      {"no ParamBlock", false, false, 0, {0.0f, 0.0f, 0, 0, 0}, 0},
  };
  const std::vector<Pixel> input = ShapesFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostLibrary& host = HostLibrary::Get();
    // Drops the keyframes of the case before; otherwise the case that expects the defaults would
    // still be animated.
    host.Reset();
    if (c.animated) {
      host.Keyframes("Red", {{0, 0}, {1000, 200}});
      host.Keyframes("Green", {{0, 250}, {1000, 50}});
      host.Keyframes("Blue", {{0, 30}, {1000, 130}});
      host.Keyframes("Thickness", {{0, 5.0}, {1000, 45.0}});
      host.Keyframes("Brightness", {{0, 30.0}, {1000, 90.0}});
    }
    // Frame 7 of 10 falls on t 699, the time the animated values are worked out for, so changing
    // either number means working them out again.
    const RenderSetup setup{.width = kWidth, .height = kHeight, .frameIndex = 7, .frameCount = 10, .flags = c.flags,
                            .withParams = c.withParams};
    CallbackRecorder::Reset();
    const RenderResult result = RenderFrames(*module, setup, input, {}, UniformFrame(kWidth, kHeight, 0x5a5a5a5a));
    const std::vector<ProgressCall> progress = CallbackRecorder::progressCalls();
    const Expected want = Reference(c.used, input, c.fieldMode);
    EXPECT_EQ(result.target, want.target);
    EXPECT_EQ(result.sourceA, want.source);
    EXPECT_EQ(progress, want.progress);
    EXPECT_EQ(result.flags, c.flags);  // no RF_DONE
    // Without a ParamBlock the thickness is 0, which turns the render into a plain copy; in the
    // other cases a glow must have changed the frame.
    if (c.withParams) EXPECT_NE(result.target, input);
    else EXPECT_EQ(result.target, input);
  }
}

TEST_F(HaloEdgeModule, AbortLeavesTheEdgeMapInTargetAndFlagsAlone) {
  const std::vector<Pixel> input = ShapesFrame();
  // The default thickness would not do here: with its K of 1 the pass asks no abort question. At
  // 50 the spread is 6.86, cut to 6 and made odd. Brightness and colours keep their defaults, as
  // passed to Reference below.
  HostLibrary::Get().Keyframes("Thickness", {{0, 50.0}, {1000, 50.0}});  // K = 7
  CallbackRecorder::Reset(3);  // abort before the third row of the pass
  const RenderResult result = RenderFrames(*module, {.width = kWidth, .height = kHeight, .flags = RF_FIELDS}, input,
                                           {}, UniformFrame(kWidth, kHeight, 0x5a5a5a5a));
  const std::vector<ProgressCall> progress = CallbackRecorder::progressCalls();
  const Expected want = Reference({50.0f, 50.0f, 128, 128, 128}, input, 1, 3);
  EXPECT_EQ(result.target, want.target);
  EXPECT_EQ(result.sourceA, want.source);
  EXPECT_EQ(progress, want.progress);
  // Steps 0, 1 and 2 are announced, the last just before the question that stops the pass.
  EXPECT_EQ(progress.size(), 3u);
  EXPECT_EQ(result.flags, RF_FIELDS);
}
