// quicksoft through the real loader and the reference host library: whole
// frames, field rendering with its two sample times, and the field buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel_harness.h"
#include "module_harness.h"
#include "quicksoft_kernel.h"

using namespace vfxtest;

namespace {

using Frame = std::vector<Pixel>;
constexpr Pixel kFill = 0x5a5a5a5a;

// Blur Factor 0 at time 0 to 80 at time 1000. Frame 1 of 4 samples t = 250
// (factor 20) and, half a frame later, t = 375 (factor 30).
void AnimateBlurFactor() { HostLibrary::Get().Keyframes("Blur Factor", {{0, 0.0}, {1000, 80.0}}); }
constexpr float kEarly = 20.0f, kLate = 30.0f;

Frame WholeFrameBlur(const Frame& source, int32_t width, int32_t height, float factor) {
  Frame scratch = source, out(source.size());
  BoxBlurFrame(factor, scratch.data(), out.data(), height, width, nullptr, nullptr);
  return out;
}

// What field rendering must give: field f's rows from the blur of the host's
// full-height picture of field f, over `target`.
Frame FieldBlur(const Frame& source, int32_t width, int32_t height, float field1, float field2, Frame target) {
  const float factors[2] = {field1, field2};
  for (int32_t field = 1; field <= 2; ++field) {
    Frame picture = source;
    HostLibrary::Get().fillField(picture.data(), width, height, field);
    const Frame blurred = WholeFrameBlur(picture, width, height, factors[field - 1]);
    for (int32_t y = field - 1; y < height; y += 2)
      for (int32_t x = 0; x < width; ++x) target[y * width + x] = blurred[y * width + x];
  }
  return target;
}

std::vector<int32_t> FillFieldCalls() {
  int32_t fields[8] = {};
  const int32_t count = HostLibrary::Get().fillFieldHistory(fields, 8);
  return std::vector<int32_t>(fields, fields + std::min(count, 8));
}

// Progress of one kernel run over a width x height frame.
std::vector<ProgressCall> OneRun(int32_t width, int32_t height) {
  std::vector<ProgressCall> calls;
  for (int32_t i = 0; i < height + width; ++i) calls.push_back({i, height + width});
  return calls;
}

class QuicksoftModule : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLibrary::Get().Reset();
    std::string error;
    module = Module::Load("quicksoft", &error);
    ASSERT_NE(module, nullptr) << error;
  }

  RenderResult Render(int32_t width, int32_t height, uint32_t flags, const Frame& source, bool withParams = true) {
    RenderSetup setup{
        .width = width, .height = height, .frameIndex = 1, .frameCount = 4, .flags = flags, .withParams = withParams};
    return RenderFrames(*module, setup, source, {}, Frame(source.size(), kFill));
  }

  std::unique_ptr<Module> module;
};

TEST_F(QuicksoftModule, DescribesItselfAndHandsItsTableToTheDialog) {
  EffectInfo info{};
  EXPECT_EQ(module->Call(1, CMD_DESCRIBE, &info), 0);
  EXPECT_STREQ(info.name, "fast blur");
  EXPECT_STREQ(info.description, "This video effect will adjust the blur of the video.");
  EXPECT_EQ(info.effectClass, 1);
  EXPECT_EQ(info.sourceCount, 1);
  EXPECT_EQ(info.renderMode, 0);
  EXPECT_EQ(info.hasIcon, 1);

  Request request;
  EXPECT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *HostLibrary::Get().lastDialog();
  EXPECT_EQ(dialog.paramCount, 1);
  EXPECT_STREQ(dialog.paramNames[0], "Blur Factor");
  EXPECT_EQ(dialog.minValues[0], 0);
  EXPECT_EQ(dialog.maxValues[0], 100);
  EXPECT_EQ(dialog.startValues[0], 2);
  EXPECT_EQ(dialog.endValues[0], 2);
  EXPECT_EQ(dialog.paramFlags[0], PF_FLOAT);
  for (int i = 1; i < 6; ++i) {
    EXPECT_EQ(dialog.minValues[i] | dialog.maxValues[i] | dialog.startValues[i] | dialog.endValues[i], 0);
    EXPECT_EQ(dialog.paramFlags[i], 0u);
    EXPECT_STREQ(dialog.paramNames[i], "");
  }
  EXPECT_STREQ(dialog.dialogTitle, "fast blur");
  HostLibrary::Get().freeParamBlock(request->paramBlock);
}

TEST_F(QuicksoftModule, SampleTimesOfTheFourFlagCombinations) {
  // Without RF_FIELDS the whole frame takes the value at frameIndex /
  // frameCount, whatever RF_FIELD_ORDER says; with it, field 1 (even rows)
  // takes the first sample time's value and field 2 the second's.
  struct Case {
    uint32_t flags;
    bool fields;
    float field1, field2;
  } cases[] = {
      {0, false, kEarly, kEarly},
      {RF_FIELD_ORDER, false, kEarly, kEarly},
      {RF_FIELDS, true, kEarly, kLate},
      {RF_FIELDS | RF_FIELD_ORDER, true, kLate, kEarly},
  };
  const int32_t w = 24, h = 15;
  const Frame input = RandomFrame(w, h, 21);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    HostLibrary::Get().Reset();
    AnimateBlurFactor();
    const uint32_t hostBits = 0x40000001u;
    const RenderResult result = Render(w, h, c.flags | hostBits, input);
    EXPECT_EQ(result.flags, c.flags | hostBits | RF_DONE);
    if (c.fields) {
      EXPECT_EQ(FillFieldCalls(), (std::vector<int32_t>{1, 2}));
      std::vector<ProgressCall> twice = OneRun(w, h);
      twice.insert(twice.end(), twice.begin(), twice.end());
      EXPECT_EQ(CallbackRecorder::progressCalls(), twice);  // from the start once per field
      EXPECT_EQ(result.sourceA, input);                     // fields blur copies of it
      EXPECT_EQ(result.target, FieldBlur(input, w, h, c.field1, c.field2, Frame(input.size(), kFill)));
    } else {
      EXPECT_TRUE(FillFieldCalls().empty());
      EXPECT_EQ(CallbackRecorder::progressCalls(), OneRun(w, h));
      const Frame expected = WholeFrameBlur(input, w, h, c.field1);
      EXPECT_EQ(result.target, expected);
      EXPECT_EQ(result.sourceA, expected);  // the kernel leaves its result in its source too
    }
  }
}

TEST_F(QuicksoftModule, WithoutParamBlockTheFactorIsZero) {
  const Frame input = RandomFrame(9, 7, 22);
  for (uint32_t flags : {0u, RF_FIELDS}) {
    HostLibrary::Get().Reset();
    const RenderResult result = Render(9, 7, flags, input, false);
    EXPECT_EQ(result.target, input) << flags;
    EXPECT_EQ(result.sourceA, input) << flags;
    EXPECT_TRUE(CallbackRecorder::progressCalls().empty()) << flags;
  }
}

TEST_F(QuicksoftModule, OddHeightsGiveFieldOneTheExtraRow) {
  for (int32_t h : {1, 2, 5, 6}) {
    SCOPED_TRACE(h);
    HostLibrary::Get().Reset();
    AnimateBlurFactor();
    const int32_t w = 11;
    const Frame input = RandomFrame(w, h, 30 + h);
    const RenderResult result = Render(w, h, RF_FIELDS, input);
    EXPECT_EQ(result.target, FieldBlur(input, w, h, kEarly, kLate, Frame(input.size(), kFill)));
  }
}

TEST_F(QuicksoftModule, FieldBuffersFollowTheFrameSize) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{720, 486}, {320, 240}, {800, 500}, {0, 5}, {5, 0}, {64, 33}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    HostLibrary::Get().Reset();
    AnimateBlurFactor();
    const Frame input = RandomFrame(s.w, s.h, uint32_t(s.w + s.h));
    const RenderResult result = Render(s.w, s.h, RF_FIELDS, input);
    EXPECT_EQ(result.target, FieldBlur(input, s.w, s.h, kEarly, kLate, Frame(input.size(), kFill)));
  }
}

TEST_F(QuicksoftModule, AFailedResizeWritesNothingAndKeepsTheBuffers) {
  AnimateBlurFactor();
  const Frame input = RandomFrame(16, 9, 40);
  const Frame before = Render(16, 9, RF_FIELDS, input).target;

  // A frame too large for any address space: neither buffer can be had.
  HostLibrary::Get().Reset();
  AnimateBlurFactor();
  Request request;
  request->width = request->height = INT32_MAX;
  request->flags = RF_FIELDS;
  ASSERT_EQ(module->Call(1, CMD_SETTINGS, &*request), 1);
  Frame source(4, 0x11223344u), target(4, kFill);
  request->sourceA = source.data();
  request->target = target.data();
  EXPECT_EQ(module->Call(1, CMD_RENDER, &*request), 0);
  HostLibrary::Get().freeParamBlock(request->paramBlock);
  EXPECT_EQ(request->flags, RF_FIELDS | RF_DONE);
  EXPECT_TRUE(request.HostAreasUntouched());
  EXPECT_EQ(target, Frame(4, kFill));
  EXPECT_TRUE(FillFieldCalls().empty());
  EXPECT_TRUE(CallbackRecorder::progressCalls().empty());

  // The buffers kept from before still serve the next frame.
  EXPECT_EQ(Render(16, 9, RF_FIELDS, input).target, before);
}

TEST_F(QuicksoftModule, AbortInFieldOneStillRunsFieldTwo) {
  const int32_t w = 24, h = 15;
  const Frame input = RandomFrame(w, h, 50);
  AnimateBlurFactor();
  CallbackRecorder::Reset(3);  // field 1 stops before row 2; field 2 before its first row
  const RenderResult result = Render(w, h, RF_FIELDS, input);
  const int32_t steps = w + h;
  EXPECT_EQ(CallbackRecorder::progressCalls(),
            (std::vector<ProgressCall>{{0, steps}, {1, steps}, {2, steps}, {0, steps}}));
  EXPECT_EQ(CallbackRecorder::abortCalls(), 4);
  EXPECT_EQ(FillFieldCalls(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(result.flags, RF_FIELDS | RF_DONE);
  EXPECT_EQ(result.sourceA, input);

  // Rows 0 and 1 hold field 1's row pass: row 0 copied after field 1, row 1
  // after field 2, whose blur stopped before writing anything.
  Frame picture = input, rowPass(input.size(), kFill);
  HostLibrary::Get().fillField(picture.data(), w, h, 1);
  CallbackRecorder::Reset(3);
  BoxBlurFrame(kEarly, picture.data(), rowPass.data(), h, w, CallbackRecorder::testAbort(),
               CallbackRecorder::progress());
  EXPECT_TRUE(std::equal(rowPass.begin(), rowPass.begin() + 2 * w, result.target.begin()));
}

}  // namespace
