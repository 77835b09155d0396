// displace through the real loader and the reference host library.
#include <gtest/gtest.h>

#include <cstring>

#include "displace_kernel.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

namespace {

constexpr Pixel kUntouched = 0x5AC3A55Au;
constexpr int32_t kWidth = 100, kHeight = 12;

struct Values {
  float maxX = 3, maxY = 3, highlight = 50;
};

std::vector<Pixel> Expected(bool wrap, const Values& v, const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  std::vector<Pixel> target(a.size(), kUntouched);
  DisplaceFrame(v.maxX, v.maxY, v.highlight, wrap, a.data(), b.data(), target.data(), kHeight, kWidth, nullptr,
                nullptr);
  return target;
}

class DisplaceModule : public ModuleTest {
 protected:
  DisplaceModule() : ModuleTest("displace") {}
  RenderResult Render(RenderSetup setup) {
    setup.width = kWidth;
    setup.height = kHeight;
    return RenderFrames(*module, setup, sourceA, sourceB, UniformFrame(kWidth, kHeight, kUntouched));
  }
  const std::vector<Pixel> sourceA = RandomFrame(kWidth, kHeight, 3);
  const std::vector<Pixel> sourceB = RandomFrame(kWidth, kHeight, 4);
};

TEST_F(DisplaceModule, InitCountsTwoSubEffects) { ExpectInit(*module, 2, 2); }

TEST_F(DisplaceModule, DescribeGivesEachSubEffectItsOwnIcon) {
  const char* const names[] = {"Displace Repeat Edges", "Displace Wrap Edges"};
  const char* const descriptions[] = {
      "This transition uses the input image as a displacement map applied to the output image. The edge pixels are "
      "repeated for overlap.",
      "This transition uses the input image as a displacement map applied to the output image. The edge pixels are "
      "wraped around."};
  const uint8_t* icons[2] = {};
  // Indexes outside 1..2 describe the first sub-effect.
  for (auto [index, described] : {std::pair{1, 0}, {2, 1}, {0, 0}, {3, 0}, {-7, 0}}) {
    const uint8_t* icon =
        ExpectDescribes(*module, index,
                        {.effectClass = 2, .sourceCount = 2, .renderMode = 0, .name = names[described],
                         .description = descriptions[described]});
    if (icons[described] == nullptr) icons[described] = icon;
    EXPECT_EQ(icon, icons[described]) << index;
  }
  // "_2PICON1" is a bitmap of its own, drawn differently.
  ASSERT_TRUE(icons[0] != nullptr && icons[1] != nullptr);
  EXPECT_NE(icons[0], icons[1]);
  EXPECT_NE(std::memcmp(icons[0], icons[1], 80 * 60 * 3), 0);
}

TEST_F(DisplaceModule, SettingsHandThreeIntegerParametersInSixSlots) {
  // Two of the unused slots still carry a maximum of 100.
  ExpectSettingsDialog(*module, 2,
                       {.paramCount = 3,
                        .rows = {{"Max X displacement", 0, 100, 3, 3, 0},
                                 {"Max Y displacement", 0, 100, 3, 3, 0},
                                 {"Highlight Strength", 0, 100, 50, 50, 0},
                                 {"", 0, 100, 0, 0, 0},
                                 {"", 0, 100, 0, 0, 0}},
                        .title = "Displace Transition"});
}

TEST_F(DisplaceModule, EffectIndexPicksTheEdgeRule) {
  ASSERT_NE(Expected(false, Values{}, sourceA, sourceB), Expected(true, Values{}, sourceA, sourceB));
  // Outside 1..2 the module renders the first sub-effect, as it describes it.
  for (auto [index, wrap] : {std::pair{1, false}, {2, true}, {0, false}, {3, false}}) {
    const RenderResult result = Render({.effectIndex = index});
    EXPECT_EQ(result.target, Expected(wrap, Values{}, sourceA, sourceB)) << index;
    EXPECT_EQ(result.sourceA, sourceA);
    EXPECT_EQ(result.sourceB, sourceB);
    EXPECT_EQ(result.flags, RF_DONE);
  }
}

// Max X runs from 0 to 10: frame 1 of 4 samples 2.5 (the fraction is kept:
// MX 2 at width 100, where 2 would give 1), half a frame later 3.75.
TEST_F(DisplaceModule, FieldOrderMovesTheOneSampleTime) {
  struct Case {
    uint32_t flags;
    float maxX;
  } cases[] = {
      {0, 2.5f}, {RF_FIELDS, 2.5f}, {RF_FIELD_ORDER, 3.75f}, {RF_FIELDS | RF_FIELD_ORDER, 3.75f},
  };
  ASSERT_NE(Expected(true, Values{.maxX = 2.5f}, sourceA, sourceB), Expected(true, Values{.maxX = 2}, sourceA, sourceB));
  ASSERT_NE(Expected(true, Values{.maxX = 2.5f}, sourceA, sourceB),
            Expected(true, Values{.maxX = 3.75f}, sourceA, sourceB));
  for (const Case& c : cases) {
    HostLibrary& host = HostLibrary::Get();
    host.Keyframes("Max X displacement", {{0, 0}, {1000, 10}});
    host.Keyframes("Max Y displacement", {{0, 40}, {1000, 40}});
    host.Keyframes("Highlight Strength", {{0, 90}, {1000, 90}});
    const RenderResult result = Render({.frameIndex = 1, .frameCount = 4, .flags = c.flags, .effectIndex = 2});
    EXPECT_EQ(result.target, Expected(true, Values{c.maxX, 40, 90}, sourceA, sourceB)) << std::hex << c.flags;
    EXPECT_EQ(result.flags, c.flags | RF_DONE);
  }
}

TEST_F(DisplaceModule, WithoutParamBlockTargetCopiesSourceB) {
  for (int32_t index : {1, 2}) {
    const RenderResult result = Render({.effectIndex = index, .withParams = false});
    EXPECT_EQ(result.target, sourceB) << index;
    EXPECT_EQ(result.flags, RF_DONE);
  }
  EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{kHeight, kHeight}));
}

TEST_F(DisplaceModule, AbortStillSetsDone) {
  CallbackRecorder::Reset(3);  // stops before row 2
  const RenderResult result = Render({.effectIndex = 2});
  EXPECT_EQ(result.flags, RF_DONE);
  const auto full = Expected(true, Values{}, sourceA, sourceB);
  EXPECT_TRUE(std::equal(result.target.begin(), result.target.begin() + 2 * kWidth, full.begin()));
  EXPECT_EQ(std::vector<Pixel>(result.target.begin() + 2 * kWidth, result.target.end()),
            std::vector<Pixel>(result.target.size() - 2 * kWidth, kUntouched));
  EXPECT_EQ(CallbackRecorder::progressCalls(),
            (std::vector<ProgressCall>{{0, kHeight - 1}, {1, kHeight - 1}, {2, kHeight - 1}}));
}

}  // namespace
