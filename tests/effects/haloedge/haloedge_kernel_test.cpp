#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "haloedge_kernel.h"
#include "haloedge_reference.h"
#include "every_kernel_path.h"
#include "kernel_harness.h"
#include "uneven_bands.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

namespace {

struct Settings {
  float brightness = 50.0f;
  float thickness = 10.0f;
  int32_t red = 128, green = 128, blue = 128;
  int32_t fieldMode = 0;
};

using GlowFn = std::function<int32_t(float, float, int32_t, int32_t, int32_t, Pixel*, Pixel*, int32_t, int32_t,
                                     TestAbortFn, ProgressIndicateFn, int32_t)>;

// Everything a run leaves behind.
struct Outcome {
  int32_t result = -1;
  std::vector<Pixel> source, destination;
  std::vector<ProgressCall> progress;
  int abortCalls = 0;
};

constexpr Pixel kUnwritten = 0xDEADBEEFu;

Outcome Render(const GlowFn& glow, const Settings& s, std::vector<Pixel> frame, int32_t width, int32_t height,
               int abortOnCall = 0) {
  Outcome out;
  out.source = std::move(frame);
  out.destination.assign(out.source.size(), kUnwritten);
  CallbackRecorder::Reset(abortOnCall);
  out.result = glow(s.brightness, s.thickness, s.red, s.green, s.blue, out.source.data(), out.destination.data(),
                    height, width, CallbackRecorder::testAbort(), CallbackRecorder::progress(), s.fieldMode);
  out.progress = CallbackRecorder::progressCalls();
  out.abortCalls = CallbackRecorder::abortCalls();
  return out;
}

Outcome RenderKernel(const Settings& s, std::vector<Pixel> frame, int32_t width, int32_t height, int abortOnCall = 0) {
  return Render(EdgeGlowFrame, s, std::move(frame), width, height, abortOnCall);
}

// "" when equal, else where the frames first differ.
std::string Difference(const std::vector<Pixel>& got, const std::vector<Pixel>& want, int32_t width) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      std::ostringstream text;
      text << "first difference at (x " << i % width << ", y " << i / width << "): " << std::hex << got[i]
           << " instead of " << want[i];
      return text.str();
    }
  }
  return "";
}

void ExpectSameOutcome(const Outcome& got, const Outcome& want, int32_t width) {
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(Difference(got.source, want.source, width), "") << "source";
  EXPECT_EQ(Difference(got.destination, want.destination, width), "") << "destination";
  EXPECT_EQ(got.progress, want.progress);
  EXPECT_EQ(got.abortCalls, want.abortCalls);
}

// Thickness that gives a spread of `spread` pixels on a width x height frame.
float ThicknessFor(double spread, int32_t width, int32_t height) {
  return static_cast<float>(spread / (std::sqrt(double(width) * width + double(height) * height) * 0.005));
}

// Random colours; alpha from one of several patterns: noise, opaque and
// half-transparent rectangles on transparency, opaque with holes, or a few
// scattered opaque dots (edges in short runs far apart).
std::vector<Pixel> PatternFrame(int32_t width, int32_t height, int pattern, std::mt19937& rng) {
  std::vector<Pixel> frame = vfxtest::RandomFrame(width, height, static_cast<uint32_t>(rng()));
  if (pattern == 0) return frame;
  if (pattern == 3) {
    for (Pixel& p : frame) p &= 0x00ffffffu;
    for (int n = 0; n < 8; ++n) frame[rng() % frame.size()] |= 0xff000000u;
    return frame;
  }
  const uint32_t background = pattern == 1 ? 0u : 255u;
  for (Pixel& p : frame) p = (p & 0x00ffffffu) | (background << 24);
  std::uniform_int_distribution<int32_t> xs(0, width - 1), ys(0, height - 1);
  for (int n = 0; n < 3; ++n) {
    const int32_t x0 = xs(rng), x1 = xs(rng), y0 = ys(rng), y1 = ys(rng);
    const uint32_t alpha = pattern == 1 ? (n == 2 ? 128u : 255u) : (n == 2 ? 60u : 0u);
    for (int32_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
      for (int32_t x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
        frame[static_cast<size_t>(y) * width + x] = (frame[static_cast<size_t>(y) * width + x] & 0x00ffffffu) | (alpha << 24);
  }
  return frame;
}

}  // namespace

// ---------------------------------------------------------------------------
// Derived values.

TEST(EdgeGlowDerived, WindowSizeFollowsTheDiagonalAndIsOdd) {
  struct Case {
    float thickness;
    int32_t width, height, size;
  } cases[] = {
      {10.0f, 720, 480, 43}, {1.0f, 720, 480, 5},  {0.2f, 720, 480, 1},   // 43.27, 4.33, 0.87
      {20.0f, 720, 480, 87}, {35.0f, 16, 12, 3},   {0.5f, 720, 480, 3},   // 86.5 ; 3.5 ; 2.16 made odd
      {-0.1f, 720, 480, 1},  {-1.0f, 720, 480, 0},                        // -0.43 ; -4.33: no window
  };
  for (const Case& c : cases)
    EXPECT_EQ(GlowWindowSize(c.thickness, c.height, c.width), c.size) << c.thickness << " on " << c.width;
}

TEST(EdgeGlowDerived, SaturationOfBrightness) {
  EXPECT_EQ(GlowSaturation(1.0f), 100.0f);
  EXPECT_EQ(GlowSaturation(10.0f), 50.0f);
  EXPECT_EQ(GlowSaturation(100.0f), 0.1f);
  EXPECT_NEAR(GlowSaturation(50.0f), 15.0515f, 1e-4f);
  // Just below 100 the saturation nearly vanishes, yet the cap stays usable.
  EXPECT_LT(GlowSaturation(99.9f), 0.05f);
  EXPECT_EQ(GlowCap(1, GlowSaturation(99.9f)), 1);
}

TEST(EdgeGlowDerived, WeightTable) {
  std::vector<int32_t> three(9);
  FillGlowWeights(3, three.data());
  EXPECT_EQ(three, (std::vector<int32_t>{60, 85, 60, 85, 255, 85, 60, 85, 60}));

  std::vector<int32_t> seven(49);
  FillGlowWeights(7, seven.data());
  auto at = [&](int dy, int dx) { return seven[(3 + dy) * 7 + 3 + dx]; };
  EXPECT_EQ(at(0, 2), 42);   // distance 2
  EXPECT_EQ(at(1, 2), 38);   // sqrt 5
  EXPECT_EQ(at(-2, 2), 30);  // sqrt 8
  EXPECT_EQ(at(3, 0), 28);   // distance 3
  EXPECT_EQ(at(-3, -3), 20);

  for (auto [size, sum] : {std::pair{3, 835}, std::pair{5, 1427}, std::pair{7, 2011}}) {
    std::vector<int32_t> w(size * size);
    FillGlowWeights(size, w.data());
    EXPECT_EQ(std::accumulate(w.begin(), w.end(), 0), sum) << size;
  }
}

// ---------------------------------------------------------------------------
// Frames without edges, and the glow around a disc.

TEST(EdgeGlowFrame, OpaqueOrTransparentFramesComeOutUnchanged) {
  for (uint32_t alpha : {255u, 0u}) {
    std::vector<Pixel> frame = vfxtest::RandomFrame(31, 23, 7);
    for (Pixel& p : frame) p = (p & 0x00ffffffu) | (alpha << 24);
    const Outcome out = RenderKernel({50.0f, 20.0f, 255, 0, 0, 0}, frame, 31, 23);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(Difference(out.source, frame, 31), "") << alpha;
    EXPECT_EQ(Difference(out.destination, frame, 31), "") << alpha;
  }
}

TEST(EdgeGlowFrame, HalfTransparentFrameMovesHalfwayToTheGlowColour) {
  // 16 x 12 has a diagonal of 20, so Thickness 35 gives K = 3 (SW 835), and
  // Brightness 10 gives G = 50: Cap = 835 x 2040 x 50 x 0.01f = 851699.98,
  // truncated to 851699 because 0.01f lies just below 0.01.
  const int64_t cap = 851699;
  const int64_t q = 127 * cap / 255;
  const Settings s{10.0f, 35.0f, 250, 3, 90, 0};
  std::vector<Pixel> frame = vfxtest::RandomFrame(16, 12, 3);
  for (Pixel& p : frame) p = (p & 0x00ffffffu) | (128u << 24);
  const Outcome out = RenderKernel(s, frame, 16, 12);
  for (size_t i = 0; i < frame.size(); ++i) {
    auto mix = [&](uint32_t channel, int32_t tint) { return static_cast<uint32_t>((channel * (cap - q) + tint * q) / cap); };
    const Pixel p = frame[i];
    ASSERT_EQ(out.source[i], MakePixel(128, mix(RedOf(p), s.red), mix(GreenOf(p), s.green), mix(BlueOf(p), s.blue)))
        << "pixel " << i;
  }
  EXPECT_EQ(out.destination, out.source);
}

TEST(EdgeGlowFrame, DiscOnTransparencyGetsARingAndATintedRim) {
  const int32_t size = 41, centre = 20, radius = 10;
  const Pixel green = MakePixel(255, 0, 255, 0), clear = MakePixel(0, 0, 0, 40);
  std::vector<Pixel> frame(size * size);
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x)
      frame[y * size + x] = (x - centre) * (x - centre) + (y - centre) * (y - centre) <= radius * radius ? green : clear;
  const Settings red{50.0f, ThicknessFor(8.5, size, size), 255, 0, 0, 0};
  ASSERT_EQ(GlowWindowSize(red.thickness, size, size), 9);
  const Outcome out = RenderKernel(red, frame, size, size);
  auto at = [&](int32_t dx, int32_t dy) { return out.source[(centre + dy) * size + centre + dx]; };

  // The ring: fully red, opacity falling with the distance from the rim,
  // until the window no longer reaches the edges.
  uint32_t previous = 256;
  for (int32_t d = radius + 1; d <= radius + 5; ++d) {
    const Pixel p = at(d, 0);
    EXPECT_EQ(p & 0x00ffffffu, 0x00ff0000u) << d;
    EXPECT_LT(AlphaOf(p), previous) << d;
    EXPECT_GT(AlphaOf(p), 0u) << d;
    previous = AlphaOf(p);
  }
  EXPECT_EQ(at(radius + 7, 0), clear);
  EXPECT_EQ(out.source[0], clear);
  // The rim: opaque, tinted towards red; the centre is out of reach.
  const Pixel rim = at(radius, 0);
  EXPECT_EQ(AlphaOf(rim), 255u);
  EXPECT_GT(RedOf(rim), 0u);
  EXPECT_LT(GreenOf(rim), 255u);
  EXPECT_EQ(at(0, 0), green);
  // The same on every side: the window is centred.
  for (int32_t d = radius - 2; d <= radius + 6; ++d) {
    EXPECT_EQ(at(-d, 0), at(d, 0)) << d;
    EXPECT_EQ(at(0, d), at(d, 0)) << d;
    EXPECT_EQ(at(0, -d), at(d, 0)) << d;
  }
}

TEST(EdgeGlowFrame, CapOfZeroGivesFullGlowOnEveryEdge) {
  // K = 1 and Brightness 99.9: SW x 2040 x G x 0.01 is below 1. The cap is
  // taken as 1, the limit of a shrinking cap: any edge saturates the glow.
  ASSERT_EQ(GlowCap(1, GlowSaturation(99.9f)), 1);
  const int32_t width = 40, height = 30;
  const Pixel clear = MakePixel(0, 10, 20, 200), white = MakePixel(255, 255, 255, 255);
  std::vector<Pixel> frame(width * height, clear);
  for (int32_t y = 10; y < 20; ++y)
    for (int32_t x = 15; x < 25; ++x) frame[y * width + x] = white;
  const Settings s{99.9f, 4.0f, 0, 90, 30, 0};  // diagonal 50: spread 1.0, K = 1
  const Outcome out = RenderKernel(s, frame, width, height);
  auto at = [&](int32_t x, int32_t y) { return out.source[y * width + x]; };
  const Pixel glow = MakePixel(255, 0, 90, 30);
  EXPECT_EQ(at(14, 14), glow);  // clear, beside the block
  EXPECT_EQ(at(15, 14), glow);  // the block's rim
  EXPECT_EQ(at(20, 9), glow);
  EXPECT_EQ(at(24, 20), glow);  // clear, below the block
  EXPECT_EQ(at(13, 14), clear);  // two columns away: no edge
  EXPECT_EQ(at(20, 15), white);  // inside
  EXPECT_EQ(out.destination, out.source);
}

// ---------------------------------------------------------------------------
// Progress, abort and the frames that only get copied.

TEST(EdgeGlowFrame, ThicknessZeroOrNoWindowCopiesWithoutProgress) {
  std::mt19937 rng(5);
  const std::vector<Pixel> frame = PatternFrame(20, 15, 1, rng);
  for (float thickness : {0.0f, -0.0f, -50.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const Outcome out = RenderKernel({50.0f, thickness, 255, 0, 0, 1}, frame, 20, 15, 1);
    EXPECT_EQ(out.result, 1) << thickness;
    EXPECT_EQ(out.source, frame) << thickness;
    EXPECT_EQ(out.destination, frame) << thickness;
    EXPECT_TRUE(out.progress.empty()) << thickness;
    EXPECT_EQ(out.abortCalls, 0) << thickness;
  }
}

TEST(EdgeGlowFrame, SingleWeightWindowReportsOnlyTheEnd) {
  std::mt19937 rng(11);
  for (int32_t field : {0, 1}) {
    const std::vector<Pixel> frame = PatternFrame(40, 30, 1, rng);
    const Settings s{30.0f, 4.0f, 10, 200, 30, field};  // diagonal 50: spread 1.0, K = 1, weight 128
    ASSERT_EQ(GlowWindowSize(s.thickness, 30, 40), 1);
    const Outcome out = RenderKernel(s, frame, 40, 30, 1);  // an abort would be at the first question
    EXPECT_EQ(out.progress, (std::vector<ProgressCall>{{30, 30}}));
    EXPECT_EQ(out.abortCalls, 0);
    EXPECT_NE(out.source, frame);
    ExpectSameOutcome(out, Render(ReferenceEdgeGlowFrame, s, frame, 40, 30, 1), 40);
  }
}

TEST(EdgeGlowFrame, ProgressRunsOnceOverAllRowsInBothModes) {
  for (int32_t height : {5, 6}) {
    const std::vector<Pixel> frame = vfxtest::RandomFrame(9, height, 2);
    const Outcome whole = RenderKernel({50.0f, 40.0f, 0, 0, 0, 0}, frame, 9, height);
    const Outcome fields = RenderKernel({50.0f, 40.0f, 0, 0, 0, 1}, frame, 9, height);
    std::vector<ProgressCall> expected;
    for (int32_t i = 0; i <= height; ++i) expected.push_back({i, height});
    EXPECT_EQ(whole.progress, expected);
    EXPECT_EQ(fields.progress, expected);
    EXPECT_EQ(fields.abortCalls, height);
  }
}

TEST(EdgeGlowFrame, AbortMidPassKeepsDoneRowsAndTheEdgeMap) {
  std::mt19937 rng(21);
  struct Case {
    int32_t field, height, abortOnCall;
  } cases[] = {
      {0, 14, 1}, {0, 14, 6}, {0, 14, 14},  // before the first, a middle and the last row
      {1, 14, 4}, {1, 14, 8}, {1, 13, 10},  // field 1 under way; field 2 under way
  };
  for (const Case& c : cases) {
    const std::vector<Pixel> frame = PatternFrame(19, c.height, 1, rng);
    const Settings s{40.0f, ThicknessFor(5.2, 19, c.height), 255, 255, 0, c.field};
    const Outcome out = RenderKernel(s, frame, 19, c.height, c.abortOnCall);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.progress.size(), static_cast<size_t>(c.abortOnCall));
    ExpectSameOutcome(out, Render(ReferenceEdgeGlowFrame, s, frame, 19, c.height, c.abortOnCall), 19);
  }
}

// ---------------------------------------------------------------------------
// Fields, memory and the exactness of the fast sums.

TEST(EdgeGlowFrame, EachFieldGlowsFromItsOwnRowsOnly) {
  std::mt19937 rng(4);
  for (int32_t own : {0, 1}) {
    const std::vector<Pixel> frame = PatternFrame(24, 17, 1, rng);
    std::vector<Pixel> changed = frame;  // other field's alpha replaced
    for (int32_t y = 1 - own; y < 17; y += 2)
      for (int32_t x = 0; x < 24; ++x) changed[y * 24 + x] = (changed[y * 24 + x] & 0x00ffffffu) | ((x * 37u % 256u) << 24);
    const Settings s{50.0f, ThicknessFor(4.5, 24, 17), 0, 0, 255, 1};
    // Rows of parity `parity` that differ between two results.
    auto differingRows = [](const Outcome& a, const Outcome& b, int32_t parity) {
      int rows = 0;
      for (int32_t y = parity; y < 17; y += 2)
        rows += !std::equal(a.source.begin() + y * 24, a.source.begin() + (y + 1) * 24, b.source.begin() + y * 24);
      return rows;
    };
    const Outcome a = RenderKernel(s, frame, 24, 17), b = RenderKernel(s, changed, 24, 17);
    EXPECT_EQ(differingRows(a, b, own), 0);
    EXPECT_GT(differingRows(a, b, 1 - own), 0);
    // Without fields the rows of both parities see the change.
    Settings whole = s;
    whole.fieldMode = 0;
    EXPECT_GT(differingRows(RenderKernel(whole, frame, 24, 17), RenderKernel(whole, changed, 24, 17), own), 0);
  }
}

TEST(EdgeGlowFrame, WindowTooLargeForMemoryLeavesACopy) {
  const std::vector<Pixel> frame = vfxtest::RandomFrame(4, 4, 9);
  // A spread of 2^30 or more: no window table could be had on any machine.
  // (Smaller windows past 171 are worked as 171, which always fits.)
  const Outcome out = RenderKernel({50.0f, 1e12f, 255, 0, 0, 1}, frame, 4, 4);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.source, frame);
  EXPECT_EQ(out.destination, frame);
  EXPECT_TRUE(out.progress.empty());
}

TEST(EdgeGlowFrame, EmptyFramesTouchNoMemory) {
  for (auto [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}, std::pair{4, -3}}) {
    for (int32_t field : {0, 1}) {
      CallbackRecorder::Reset();
      EXPECT_EQ(EdgeGlowFrame(50.0f, 80.0f, 1, 2, 3, nullptr, nullptr, height, width, CallbackRecorder::testAbort(),
                              CallbackRecorder::progress(), field),
                1);
      EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{height, height}));
    }
  }
}

TEST(EdgeGlowFrame, MatchesReferenceOnRandomFramesOnEveryPath) {
  std::mt19937 rng(2026);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1},   {1, 9},   {9, 1},   {2, 2},    {3, 5},   {17, 13},
                                               {40, 9},  {8, 40},  {64, 48}, {37, 26}, {300, 12}, {150, 30}};
  const float brightness[] = {1.0f, 10.0f, 50.0f, 73.3f, 100.0f, 99.95f, 0.5f, 0.0f, 130.0f};
  const double spreads[] = {0.3, 1.7, 2.0, 3.99, 5.5, 9.0, 16.0, 31.0, 70.0};
  for (auto [width, height] : sizes) {
    for (int n = 0; n < 6; ++n) {
      Settings s;
      s.brightness = brightness[rng() % std::size(brightness)];
      s.thickness = ThicknessFor(spreads[rng() % std::size(spreads)], width, height);
      s.red = static_cast<int32_t>(rng() % 256);
      s.green = static_cast<int32_t>(rng() % 256);
      s.blue = static_cast<int32_t>(rng() % 256);
      s.fieldMode = static_cast<int32_t>(rng() % 2);
      const std::vector<Pixel> frame = PatternFrame(width, height, static_cast<int>(rng() % 4), rng);
      const Outcome want = Render(ReferenceEdgeGlowFrame, s, frame, width, height);
      SCOPED_TRACE(::testing::Message() << width << "x" << height << " thickness " << s.thickness << " brightness "
                                        << s.brightness << " fields " << s.fieldMode);
      vfxtest::OnEveryKernelPath([&] { ExpectSameOutcome(RenderKernel(s, frame, width, height), want, width); });
    }
  }
}

TEST(EdgeGlowFrame, EdgesSplitIntoStretchesMatchReferenceOnEveryPath) {
  // An opaque block and an opaque column on transparency, their edges just
  // far enough apart to lie in separate runs: the columns within reach of an
  // edge form two stretches, the first of every length around the 16 and 32
  // columns the vector paths take at a time, so that their last group of
  // columns ends before, at and inside the second stretch.
  const int32_t width = 160, height = 7;
  for (double spread : {9.0, 21.0}) {
    for (int32_t block = 1; block <= 34; ++block) {
      std::vector<Pixel> frame = vfxtest::RandomFrame(width, height, static_cast<uint32_t>(block));
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          Pixel& p = frame[static_cast<size_t>(y) * width + x];
          const bool opaque = (x >= 20 && x < 20 + block) || x == 20 + block + 35;
          p = (p & 0x00ffffffu) | (opaque ? 0xff000000u : 0u);
        }
      const Settings s{5.0f, ThicknessFor(spread, width, height), 40, 200, 90, block % 2};
      const Outcome want = Render(ReferenceEdgeGlowFrame, s, frame, width, height);
      SCOPED_TRACE(::testing::Message() << "spread " << spread << " block " << block);
      vfxtest::OnEveryKernelPath([&] { ExpectSameOutcome(RenderKernel(s, frame, width, height), want, width); });
    }
  }
}

TEST(EdgeGlowFrame, WindowsLargerThanTheWeightsReachMatchReference) {
  // Weights vanish beyond a distance of 85: K above 171 has empty margins.
  std::mt19937 rng(8);
  struct Case {
    int32_t width, height;
    double spread;
    int32_t field;
  } cases[] = {{6, 5, 400.0, 0}, {50, 40, 221.0, 1}, {200, 3, 180.0, 0}};
  for (const Case& c : cases) {
    const Settings s{20.0f, ThicknessFor(c.spread, c.width, c.height), 255, 255, 255, c.field};
    ASSERT_GT(GlowWindowSize(s.thickness, c.height, c.width), 171);
    const std::vector<Pixel> frame = PatternFrame(c.width, c.height, 1, rng);
    const Outcome want = Render(ReferenceEdgeGlowFrame, s, frame, c.width, c.height);
    vfxtest::OnEveryKernelPath([&] { ExpectSameOutcome(RenderKernel(s, frame, c.width, c.height), want, c.width); });
  }
}

TEST(EdgeGlowInto, MatchesReferenceInBandsOrNot) {
  // Uneven bands of rows, frames of one row or column, windows of one, of a
  // few rows and past the frame, on alpha whose rows with edges alternate
  // with rows without (rectangles and scattered dots on transparency, holes
  // in opaque): each band's sums start from its own rows and skip the rows
  // without edges. The frame's own kernel without callbacks bands its rows
  // too, with fields as well.
  struct Case {
    int32_t width, height;
    Settings settings;
    std::vector<Pixel> frame, expected;
  };
  std::vector<Case> cases;
  std::mt19937 rng(28);
  const std::pair<int32_t, int32_t> sizes[] = {{317, 239}, {700, 97}, {263, 17}, {16, 700}, {1, 70}, {70, 1}, {1, 1}};
  for (auto [width, height] : sizes) {
    for (const double spread : {1.7, 9.0, 31.0, 200.0}) {
      Case c{width, height, {37.0f, ThicknessFor(spread, width, height), 250, 120, 10, int32_t(rng() % 2)}, {}, {}};
      c.frame = PatternFrame(width, height, 1 + static_cast<int>(rng() % 3), rng);
      std::vector<Pixel> source = c.frame;
      c.expected.resize(c.frame.size());
      const Settings& s = c.settings;
      ASSERT_EQ(ReferenceEdgeGlowFrame(s.brightness, s.thickness, s.red, s.green, s.blue, source.data(),
                                       c.expected.data(), height, width, nullptr, nullptr, s.fieldMode),
                1);
      cases.push_back(std::move(c));
    }
  }
  vfxtest::OnEveryKernelPath([&] {
    for (const bool bands : {false, true}) {
      std::optional<vfxtest::ScopedUnevenBands> runner;
      if (bands) runner.emplace();
      for (const Case& c : cases) {
        const Settings& s = c.settings;
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " thickness " << s.thickness << " fields "
                                          << s.fieldMode << (bands ? " in bands" : ""));
        std::vector<Pixel> inPlace = c.frame, destination(c.frame.size(), kUnwritten);
        ASSERT_EQ(EdgeGlowFrame(s.brightness, s.thickness, s.red, s.green, s.blue, inPlace.data(),
                                destination.data(), c.height, c.width, nullptr, nullptr, s.fieldMode),
                  1);
        EXPECT_EQ(Difference(destination, c.expected, c.width), "") << "frame";
        EXPECT_EQ(Difference(inPlace, c.expected, c.width), "") << "frame's source";
        if (s.fieldMode != 0) continue;
        std::fill(destination.begin(), destination.end(), kUnwritten);
        ASSERT_TRUE(EdgeGlowInto(s.brightness, s.thickness, s.red, s.green, s.blue, c.frame.data(),
                                 destination.data(), c.height, c.width));
        EXPECT_EQ(Difference(destination, c.expected, c.width), "") << "into";
      }
    }
  });
}
