// discsoft through the real loader and the reference host library.
#include <gtest/gtest.h>

#include "discsoft_reference.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

namespace {

constexpr Pixel kUntouched = 0x5a5a5a5a;

std::vector<Pixel> Expected(float blurFactor, const std::vector<Pixel>& source, int32_t width, int32_t height) {
  std::vector<Pixel> out(source.size(), kUntouched);
  reference::CircleBlurFrame(blurFactor, source.data(), out.data(), height, width, nullptr, nullptr);
  return out;
}

class DiscsoftModule : public ModuleTest {
 protected:
  DiscsoftModule() : ModuleTest("discsoft") {}
};

}  // namespace

TEST_F(DiscsoftModule, DescribesOneSingleSourceEffect) {
  ExpectInit(*module, 1, 1);
  ExpectDescribes(*module, 1,
                  {.effectClass = 1, .sourceCount = 1, .renderMode = 0, .name = "circle blur",
                   .description = "This video effect will adjust the blur of the video."});
}

TEST_F(DiscsoftModule, SettingsHandTheTableToTheDialog) {
  ExpectSettingsDialog(*module, 1,
                       {.paramCount = 1, .rows = {{"Blur Factor", 0, 100, 2, 2, PF_FLOAT}}, .title = "circle blur"});
}

// The factor is read once at frameIndex / frameCount; fields are not looked at.
TEST_F(DiscsoftModule, BlursTargetWithTheFactorAtTheFrameTime) {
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
    HostLibrary::Get().Reset();
    if (!c.keyframes.empty()) HostLibrary::Get().Keyframes("Blur Factor", c.keyframes);
    const auto source = RandomFrame(kWidth, kHeight, 41);
    const RenderSetup setup{.width = kWidth, .height = kHeight, .frameIndex = c.frameIndex,
                            .frameCount = c.frameCount, .flags = c.flags};
    const RenderResult result = RenderFrames(*module, setup, source, {}, UniformFrame(kWidth, kHeight, kUntouched));
    EXPECT_EQ(result.target, Expected(c.blurFactor, source, kWidth, kHeight));
    EXPECT_EQ(result.sourceA, source);
    EXPECT_EQ(result.flags, c.flags | RF_DONE);
    EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{kHeight - 1, kHeight}));
  }
}

TEST_F(DiscsoftModule, WithoutParamBlockTargetIsACopy) {
  const auto source = RandomFrame(9, 7, 42);
  const RenderResult result =
      RenderFrames(*module, {.width = 9, .height = 7, .withParams = false}, source, {}, UniformFrame(9, 7, kUntouched));
  EXPECT_EQ(result.target, source);
  EXPECT_EQ(result.flags, RF_DONE);
  EXPECT_TRUE(CallbackRecorder::progressCalls().empty());
}

TEST_F(DiscsoftModule, AbortKeepsFinishedRowsAndSetsDone) {
  const auto source = RandomFrame(12, 8, 43);
  HostLibrary::Get().Keyframes("Blur Factor", {{0, 25}, {1000, 25}});
  CallbackRecorder::Reset(4);  // abort before row 3
  const RenderResult result =
      RenderFrames(*module, {.width = 12, .height = 8}, source, {}, UniformFrame(12, 8, kUntouched));
  auto expected = Expected(25, source, 12, 8);
  std::fill(expected.begin() + 3 * 12, expected.end(), kUntouched);
  EXPECT_EQ(result.target, expected);
  EXPECT_EQ(result.flags, RF_DONE);
}
