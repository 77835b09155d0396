// displace through the real loader and the reference host library.
#include <gtest/gtest.h>

#include <cstring>

#include "displace_kernel.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

namespace {

// Marks target pixels that the render never wrote.
constexpr Pixel kUntouched = 0x5AC3A55Au;
// With the start value 3, width 100 gives MX 2 but height 12 gives MY 0, since 0.36 truncates.
// Default renders therefore shift columns only.
constexpr int32_t kWidth = 100, kHeight = 12;

// The defaults equal the dialog's start values, which the module uses when a test sets no
// keyframes.
struct Values {
  float maxX = 3, maxY = 3, highlight = 50;
};

// Calls the kernel directly, so the tests here check which parameters, sources and edge rule the
// module passes on, not the pixel arithmetic. Source a is the map and b the displaced image.
std::vector<Pixel> Expected(bool wrap, const Values& v, const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  std::vector<Pixel> target(a.size(), kUntouched);
  DisplaceFrame(v.maxX, v.maxY, v.highlight, wrap, a.data(), b.data(), target.data(), kHeight, kWidth, nullptr,
                nullptr);
  return target;
}

class DisplaceModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    std::string error;
    module = Module::Load("displace", &error);
    ASSERT_NE(module, nullptr) << error;
  }
  // Overwrites the size in its own copy of the setup, so tests name only index, time, flags or
  // withParams. The frame must match the sources and Expected, which use the same constants.
  RenderResult Render(RenderSetup setup) {
    setup.width = kWidth;
    setup.height = kHeight;
    return RenderFrames(*module, setup, sourceA, sourceB, UniformFrame(kWidth, kHeight, kUntouched));
  }
  std::unique_ptr<Module> module;
  const std::vector<Pixel> sourceA = RandomFrame(kWidth, kHeight, 3);
  // A different seed from sourceA, so a mix-up of the two sources changes the result.
  const std::vector<Pixel> sourceB = RandomFrame(kWidth, kHeight, 4);
};

TEST_F(DisplaceModule, InitCountsTwoSubEffects) {
  Request request;
  // Starts non-null so that the check below shows CMD_INIT clearing it.
  request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
  EXPECT_EQ(module->Call(2, CMD_INIT, &*request), 2);
  EXPECT_EQ(request->paramBlock, nullptr);
  EXPECT_TRUE(request.HostAreasUntouched());
}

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
    EffectInfo info;
    // The non-zero fill makes the checks for 0 meaningful: a field the module skipped would still
    // read 0x77777777.
    std::memset(&info, 0x77, sizeof(info));
    EXPECT_EQ(module->Call(index, CMD_DESCRIBE, &info), 0);
    EXPECT_EQ(info.effectClass, 2);
    EXPECT_EQ(info.sourceCount, 2);
    EXPECT_STREQ(info.name, names[described]) << index;
    EXPECT_STREQ(info.description, descriptions[described]) << index;
    EXPECT_EQ(info.reservedOne, 1);
    EXPECT_EQ(info.reservedZero, 0);
    EXPECT_EQ(info.renderMode, 0);
    for (int32_t word : info.reserved) EXPECT_EQ(word, 0);
    EXPECT_EQ(info.hasIcon, 1);
    ASSERT_NE(info.iconBits, nullptr);
    // The first pointer seen for a sub-effect is kept, and later calls that describe the same one
    // must return it again.
    if (icons[described] == nullptr) icons[described] = info.iconBits;
    EXPECT_EQ(info.iconBits, icons[described]) << index;
  }
  // "_2PICON1" is a bitmap of its own, drawn differently.
  EXPECT_NE(icons[0], icons[1]);
  // Two addresses could still hold the same picture, so the 14400 bytes are compared as well.
  EXPECT_NE(std::memcmp(icons[0], icons[1], 80 * 60 * 3), 0);
}

TEST_F(DisplaceModule, SettingsHandThreeIntegerParametersInSixSlots) {
  Request request;
  EXPECT_EQ(module->Call(2, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  EXPECT_EQ(dialog.paramCount, 3);
  const char* const names[] = {"Max X displacement", "Max Y displacement", "Highlight Strength", "", "", ""};
  // The unused slots 3 and 4 still carry a maximum of 100 and only the last has 0; the test fixes
  // these values as they are.
  const int32_t maxima[] = {100, 100, 100, 100, 100, 0};
  const int32_t starts[] = {3, 3, 50, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(dialog.paramNames[i], names[i]) << i;
    EXPECT_EQ(dialog.minValues[i], 0) << i;
    EXPECT_EQ(dialog.maxValues[i], maxima[i]) << i;
    EXPECT_EQ(dialog.startValues[i], starts[i]) << i;
    // Start and end are equal, so a parameter without keyframes stays constant over the clip.
    EXPECT_EQ(dialog.endValues[i], starts[i]) << i;
    EXPECT_EQ(dialog.paramFlags[i], 0u) << i;
  }
  EXPECT_STREQ(dialog.dialogTitle, "Displace Transition");
  EXPECT_STREQ(dialog.noticeString, kNoticeLine);
  // The dialog receives the address of the request's own handle, not a copy of it.
  EXPECT_EQ(dialog.paramBlock, &request->paramBlock);
  EXPECT_TRUE(request.HostAreasUntouched());
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

TEST_F(DisplaceModule, EffectIndexPicksTheEdgeRule) {
  // The loop below proves something only if the two edge rules give different frames for these
  // sources.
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
  // Frame 1 of 4 samples time 250, and half a frame later is 375, hence 2.5 and 3.75. RF_FIELDS
  // alone does not move the time.
  struct Case {
    uint32_t flags;
    float maxX;
  } cases[] = {
      {0, 2.5f}, {RF_FIELDS, 2.5f}, {RF_FIELD_ORDER, 3.75f}, {RF_FIELDS | RF_FIELD_ORDER, 3.75f},
  };
  // The values 2, 2.5 and 3.75 give MX 1, 2 and 3. If two of these frames were equal, a dropped
  // fraction or a wrong sample time could pass unnoticed.
  ASSERT_NE(Expected(true, Values{.maxX = 2.5f}, sourceA, sourceB), Expected(true, Values{.maxX = 2}, sourceA, sourceB));
  ASSERT_NE(Expected(true, Values{.maxX = 2.5f}, sourceA, sourceB),
            Expected(true, Values{.maxX = 3.75f}, sourceA, sourceB));
  for (const Case& c : cases) {
    HostLibrary& host = HostLibrary::Get();
    host.Keyframes("Max X displacement", {{0, 0}, {1000, 10}});
    // Max Y and highlight have equal keys, so the sample time can act only through Max X.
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
    // Without parameters the target is the displaced image, not the map, for both edge rules.
    EXPECT_EQ(result.target, sourceB) << index;
    EXPECT_EQ(result.flags, RF_DONE);
  }
  // This copy reports progress up to the final step.
  EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{kHeight, kHeight}));
}

TEST_F(DisplaceModule, AbortStillSetsDone) {
  // Set after SetUp and before the render, so the count of polls starts with row 0.
  CallbackRecorder::Reset(3);  // stops before row 2
  const RenderResult result = Render({.effectIndex = 2});
  EXPECT_EQ(result.flags, RF_DONE);
  const auto full = Expected(true, Values{}, sourceA, sourceB);
  EXPECT_TRUE(std::equal(result.target.begin(), result.target.begin() + 2 * kWidth, full.begin()));
  // The ten rows after the first two, 1000 pixels, must keep the fill value.
  EXPECT_EQ(std::vector<Pixel>(result.target.begin() + 2 * kWidth, result.target.end()),
            std::vector<Pixel>(result.target.size() - 2 * kWidth, kUntouched));
  // An aborted frame ends on the report for row 2 and never sends the closing (12, 12).
  EXPECT_EQ(CallbackRecorder::progressCalls(),
            (std::vector<ProgressCall>{{0, kHeight - 1}, {1, kHeight - 1}, {2, kHeight - 1}}));
}

}  // namespace
