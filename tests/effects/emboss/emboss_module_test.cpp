// emboss through the real loader and the reference host library.
#include <gtest/gtest.h>

#include <cstring>

#include "emboss_kernel.h"
#include "kernel_harness.h"
#include "module_harness.h"

using namespace vfxtest;

namespace {

// Fills each target before a render, so a pixel that was skipped can be told from one that was
// written.
constexpr Pixel kUntouched = 0x5AC3A55Au;
// The sides differ so that a swap shows up; EmbossFrame takes the height before the width.
constexpr int32_t kWidth = 23, kHeight = 17;

// Initialised by position in the order of the settings dialog, with bump height last. EmbossFrame
// takes bump height fourth, before strength and ambient, so Expected passes the fields by name.
struct Values {
  float lightX = 40, lightY = 40, elevation = 50, strength = 50, ambient = 10, bumpHeight = 10;
};

// What the kernel makes of the two sources with the given values.
std::vector<Pixel> Expected(int32_t variant, const Values& v, const std::vector<Pixel>& a,
                            const std::vector<Pixel>& b) {
  std::vector<Pixel> target(a.size(), kUntouched);
  // Without callbacks the kernel runs to the end and adds nothing to the calls that
  // CallbackRecorder holds from a module render.
  EmbossFrame(variant, v.lightX, v.lightY, v.elevation, v.bumpHeight, v.strength, v.ambient, a.data(), b.data(),
              target.data(), kHeight, kWidth, nullptr, nullptr);
  return target;
}

class EmbossModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host library is one object shared by the tests, so keyframes set by an earlier test must
    // not carry over.
    HostLibrary::Get().Reset();
    std::string error;
    module = Module::Load("emboss", &error);
    // A fatal failure in SetUp keeps the test body from running, so Render can dereference the
    // module without a check.
    ASSERT_NE(module, nullptr) << error;
  }
  // Overrides the size in its own copy of the setup, so tests name only the other fields. The
  // target starts out filled with kUntouched, as in Expected, which lets whole frames be compared,
  // border included.
  RenderResult Render(RenderSetup setup) {
    setup.width = kWidth;
    setup.height = kHeight;
    return RenderFrames(*module, setup, sourceA, sourceB, UniformFrame(kWidth, kHeight, kUntouched));
  }
  std::unique_ptr<Module> module;
  const std::vector<Pixel> sourceA = RandomFrame(kWidth, kHeight, 1);
  const std::vector<Pixel> sourceB = RandomFrame(kWidth, kHeight, 2);
};

TEST_F(EmbossModule, InitCountsTwoSubEffects) {
  Request request;
  // A non-null value beforehand proves that CMD_INIT itself clears the handle.
  request->paramBlock = reinterpret_cast<MemoryHandle>(0x1234);
  EXPECT_EQ(module->Call(1, CMD_INIT, &*request), 2);
  EXPECT_EQ(request->paramBlock, nullptr);
  EXPECT_TRUE(request.HostAreasUntouched());
}

TEST_F(EmbossModule, DescribeNamesEachSubEffectAndShowsOneIcon) {
  const char* const names[] = {"Emboss", "Emboss without changing brightness"};
  const char* const descriptions[] = {
      "This transition will Emboss the input channel and use the output channel as a texturemap.",
      "This transition will Emboss the input channel and use the output channel as a texturemap without changing "
      "the brightness of points with normal = 0."};
  const uint8_t* firstIcon = nullptr;
  // Indexes outside 1..2 describe the first sub-effect.
  for (auto [index, described] : {std::pair{1, 0}, {2, 1}, {0, 0}, {3, 0}, {-7, 0}}) {
    EffectInfo info;
    // With every byte at 0x77, a field the module forgets to write cannot pass as zero.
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
    // The first pass stores the pointer and later passes compare against it, so the same icon data
    // is required, not just an equal picture.
    if (firstIcon == nullptr) firstIcon = info.iconBits;
    EXPECT_EQ(info.iconBits, firstIcon) << "both sub-effects show _1PICON1";
  }
}

TEST_F(EmbossModule, SettingsHandTheSixFloatParameters) {
  struct Row {
    const char* name;
    int32_t min, max, start;
    uint32_t flags;
  } rows[] = {
      {"Light Source X Position", -150, 150, 40, 0x240}, {"Light Source Y Position", -150, 150, 40, 0x280},
      {"Light Source Elevation", 0, 100, 50, 0x200},     {"Light Source Strength", 0, 100, 50, 0x200},
      {"Ambient Light Strength", 0, 100, 10, 0x200},     {"Bump Height", -100, 100, 10, 0x200},
  };
  for (int32_t index : {1, 2}) {
    Request request;
    EXPECT_EQ(module->Call(index, CMD_SETTINGS, &*request), 1);
    const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
    EXPECT_EQ(dialog.paramCount, 6);
    for (int i = 0; i < 6; ++i) {
      EXPECT_STREQ(dialog.paramNames[i], rows[i].name);
      EXPECT_EQ(dialog.minValues[i], rows[i].min) << rows[i].name;
      EXPECT_EQ(dialog.maxValues[i], rows[i].max) << rows[i].name;
      EXPECT_EQ(dialog.startValues[i], rows[i].start) << rows[i].name;
      // Start and end share one value, so a parameter nobody edits stays constant through the
      // transition.
      EXPECT_EQ(dialog.endValues[i], rows[i].start) << rows[i].name;
      EXPECT_EQ(dialog.paramFlags[i], rows[i].flags) << rows[i].name;
    }
    EXPECT_STREQ(dialog.dialogTitle, "Emboss Transition");
    EXPECT_STREQ(dialog.noticeString, kNoticeLine);
    // The dialog gets the address of the caller's handle, not a copy of its value.
    EXPECT_EQ(dialog.paramBlock, &request->paramBlock);
    EXPECT_TRUE(request.HostAreasUntouched());
    // Each pass uses a new request, so its block has to be released here before the handle is
    // lost.
    HostLibrary::Get().freeParamBlock(request->paramBlock);
  }
}

TEST_F(EmbossModule, StartValuesRenderBothVariants) {
  for (int32_t index : {1, 2}) {
    const RenderResult result = Render({.effectIndex = index});
    EXPECT_EQ(result.target, Expected(index, Values{}, sourceA, sourceB)) << index;
    EXPECT_EQ(result.sourceA, sourceA);
    EXPECT_EQ(result.sourceB, sourceB);
    EXPECT_EQ(result.flags, RF_DONE);
  }
  // Guards the loop above: if both variants gave the same picture, a module that ignored the index
  // would pass.
  EXPECT_NE(Expected(1, Values{}, sourceA, sourceB), Expected(2, Values{}, sourceA, sourceB));
}

TEST_F(EmbossModule, IndexOutsideTheTableRendersTheFirstVariant) {
  const auto first = Expected(1, Values{}, sourceA, sourceB);
  for (int32_t index : {0, 3, -1}) EXPECT_EQ(Render({.effectIndex = index}).target, first) << index;
}

// Light X runs from -100 to 100: frame 1 of 4 samples -50, half a frame
// later -25. Field order alone picks the time; RF_FIELDS changes nothing.
TEST_F(EmbossModule, FieldOrderMovesTheOneSampleTime) {
  struct Case {
    uint32_t flags;
    float lightX;
  } cases[] = {
      {0, -50}, {RF_FIELDS, -50}, {RF_FIELD_ORDER, -25}, {RF_FIELDS | RF_FIELD_ORDER, -25}, {0x40000000u, -50},
  };
  // The sample times are 1/4 = 0.25 and 1.5/4 = 0.375 of the way, giving -100 + 200 x 0.25 = -50
  // and -100 + 200 x 0.375 = -25. The check makes sure the two pictures differ, or the cases below
  // would prove nothing.
  ASSERT_NE(Expected(2, Values{.lightX = -50}, sourceA, sourceB), Expected(2, Values{.lightX = -25}, sourceA, sourceB));
  for (const Case& c : cases) {
    HostLibrary::Get().Keyframes("Light Source X Position", {{0, -100}, {1000, 100}});
    const RenderResult result = Render({.frameIndex = 1, .frameCount = 4, .flags = c.flags, .effectIndex = 2});
    EXPECT_EQ(result.target, Expected(2, Values{.lightX = c.lightX}, sourceA, sourceB)) << std::hex << c.flags;
    // The caller's flags must come back unchanged with RF_DONE added, including the bit in the
    // last case that has no effect on the time.
    EXPECT_EQ(result.flags, c.flags | RF_DONE);
  }
}

// Both keyframes of a parameter hold the same value, so the sample time plays no part. The six
// values all differ, so two swapped parameters reach the kernel as different arguments.
TEST_F(EmbossModule, EveryParameterReachesTheKernelInItsPlace) {
  HostLibrary& host = HostLibrary::Get();
  host.Keyframes("Light Source X Position", {{0, -70}, {1000, -70}});
  host.Keyframes("Light Source Y Position", {{0, 120}, {1000, 120}});
  host.Keyframes("Light Source Elevation", {{0, 5}, {1000, 5}});
  host.Keyframes("Light Source Strength", {{0, 90}, {1000, 90}});
  host.Keyframes("Ambient Light Strength", {{0, 35}, {1000, 35}});
  host.Keyframes("Bump Height", {{0, -2.5}, {1000, -2.5}});
  const Values v{-70, 120, 5, 90, 35, -2.5f};
  for (int32_t index : {1, 2}) EXPECT_EQ(Render({.effectIndex = index}).target, Expected(index, v, sourceA, sourceB));
}

TEST_F(EmbossModule, WithoutParamBlockEveryPointTurnsBlackWithTheReliefAlpha) {
  const RenderResult result = Render({.withParams = false});
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kWidth + x;
      // The outermost rows and columns are not written, so they keep the fill value instead of
      // turning black.
      const bool border = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
      EXPECT_EQ(result.target[i], border ? kUntouched : sourceA[i] & 0xff000000u) << x << "," << y;
    }
  }
  EXPECT_EQ(result.flags, RF_DONE);
  // Variant 2 keeps the texture where the slope faces away.
  EXPECT_EQ(Render({.effectIndex = 2, .withParams = false}).target, Expected(2, Values{0, 0, 0, 0, 0, 0}, sourceA, sourceB));
}

TEST_F(EmbossModule, AbortStillSetsDone) {
  // Must come before Render, whose progress and abort calls are then counted from zero.
  CallbackRecorder::Reset(2);  // stops before row 2
  const RenderResult result = Render({});
  EXPECT_EQ(result.flags, RF_DONE);
  const auto full = Expected(1, Values{}, sourceA, sourceB);
  // Two rows are 2 x 23 = 46 pixels. Row 0 is border and holds the fill value in both frames, so
  // row 1 is the one that shows finished work being kept.
  EXPECT_TRUE(std::equal(result.target.begin(), result.target.begin() + 2 * kWidth, full.begin()));
  EXPECT_EQ(std::vector<Pixel>(result.target.begin() + 2 * kWidth, result.target.end()),
            std::vector<Pixel>(result.target.size() - 2 * kWidth, kUntouched));
  // Progress for row 2 is reported before the abort question that stops the render, so it is
  // listed although the row is never drawn. The final step is missing.
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{1, kHeight - 1}, {2, kHeight - 1}}));
}

}  // namespace
