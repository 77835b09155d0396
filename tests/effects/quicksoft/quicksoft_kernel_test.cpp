#include "quicksoft_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <random>
#include <vector>

#include "every_kernel_path.h"
#include "kernel_harness.h"
#include "quicksoft_reference.h"
#include "uneven_bands.h"

using vfxtest::CallbackRecorder;
using vfxtest::OnEveryKernelPath;
using vfxtest::ProgressCall;
using vfxtest::RandomFrame;
using vfxtest::UniformFrame;

namespace {

using Frame = std::vector<Pixel>;

// 80 x 60 has a diagonal of exactly 100 Pixels: the radius is the Blur Factor.
constexpr int32_t kW = 80, kH = 60;

struct Blurred {
  Frame source, destination;
  int32_t result;
};

Blurred Blur(float factor, Frame source, int32_t width, int32_t height, Pixel fill = 0x5a5a5a5a) {
  Frame destination(source.size(), fill);
  const int32_t result = BoxBlurFrame(factor, source.data(), destination.data(), height, width,
                                      CallbackRecorder::testAbort(), CallbackRecorder::progress());
  return {std::move(source), std::move(destination), result};
}

// Equal-weight alpha-weighted mean over positions k + lo .. k + hi of every
// line, rows then columns: what the window is whenever its edge taps weigh 0
// or the same as its inner taps.
Frame EqualWeightBlur(const Frame& in, int32_t width, int32_t height, int lo, int hi) {
  auto line = [&](Frame& out, const Frame& src, int n, auto at) {
    for (int k = 0; k < n; ++k) {
      int64_t count = 0, a = 0, r = 0, g = 0, b = 0;
      for (int j = std::max(0, k + lo); j <= std::min(n - 1, k + hi); ++j) {
        const Pixel p = src[at(j)];
        ++count;
        a += AlphaOf(p);
        r += int64_t{AlphaOf(p)} * RedOf(p);
        g += int64_t{AlphaOf(p)} * GreenOf(p);
        b += int64_t{AlphaOf(p)} * BlueOf(p);
      }
      out[at(k)] = a == 0 ? 0
                          : MakePixel(uint32_t((a + count / 2) / count), uint32_t((r + a / 2) / a),
                                      uint32_t((g + a / 2) / a), uint32_t((b + a / 2) / a));
    }
  };
  Frame rows(in.size()), out(in.size());
  for (int y = 0; y < height; ++y) line(rows, in, width, [&](int x) { return y * width + x; });
  for (int x = 0; x < width; ++x) line(out, rows, height, [&](int y) { return y * width + x; });
  return out;
}

// Random frame in which about a third of the Pixels are fully transparent.
Frame PatchyFrame(int32_t width, int32_t height, uint32_t seed) {
  Frame f = RandomFrame(width, height, seed);
  std::mt19937 rng(seed ^ 0x9e3779b9u);
  for (Pixel& p : f)
    if (rng() % 3 == 0) p &= 0x00ffffffu;
  return f;
}

// Blurs `input` with the kernel and with the reference; the frames left in
// both buffers, the results and the progress reports must agree.
void ExpectMatchesReference(const Frame& input, int32_t width, int32_t height, float factor) {
  CallbackRecorder::Reset();
  const Blurred got = Blur(factor, input, width, height);
  const auto progress = CallbackRecorder::progressCalls();

  CallbackRecorder::Reset();
  Frame refSource = input, refDestination(input.size(), 0x5a5a5a5a);
  EXPECT_EQ(ReferenceBoxBlurFrame(factor, refSource.data(), refDestination.data(), height, width,
                                  CallbackRecorder::testAbort(), CallbackRecorder::progress()),
            got.result);
  ASSERT_EQ(got.destination, refDestination) << width << "x" << height << " factor " << factor;
  ASSERT_EQ(got.source, refSource) << width << "x" << height << " factor " << factor;
  ASSERT_EQ(progress, CallbackRecorder::progressCalls());
}

}  // namespace

TEST(BoxWindowFor, RadiusReachAndEdgeWeight) {
  struct Case {
    float factor;
    int32_t width, height;
    float radius;
    int64_t reach;
    int32_t edge;
  } cases[] = {
      {0.75f, kW, kH, 0.75f, 1, 191},  // 0.75 * 255 + 0.5 = 191.75, truncated
      {0.5f + 1e-6f, kW, kH, 0.500001f, 1, 128},
      {2.5f, kW, kH, 2.5f, 3, 128},  // 127.5 + 0.5 rounds half up
      {2.0f, kW, kH, 2.0f, 2, 0},
      {20.0f, 4, 3, 1.0f, 1, 255},        // 5 * 20 * 0.01f rounds to exactly 1: both taps at full weight
      {1e30f, kW, kH, 1e30f, kW + 1, 0},  // any reach past the longer side blurs whole lines
      {std::numeric_limits<float>::infinity(), kW, kH, std::numeric_limits<float>::infinity(), kW + 1, 0},
  };
  for (const Case& c : cases) {
    const BoxWindow w = BoxWindowFor(c.factor, c.height, c.width);
    EXPECT_FLOAT_EQ(w.radius, c.radius) << c.factor;
    EXPECT_EQ(w.reach, c.reach) << c.factor;
    EXPECT_EQ(w.edgeWeight, c.edge) << c.factor;
  }
}

TEST(BoxBlurFrame, SmallRadiusCopiesWithoutProgress) {
  const Frame input = PatchyFrame(kW, kH, 1);
  for (float factor : {0.0f, -7.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()}) {
    CallbackRecorder::Reset();
    const Blurred b = Blur(factor, input, kW, kH);
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(b.destination, input) << factor;
    EXPECT_EQ(b.source, input) << factor;
    EXPECT_TRUE(CallbackRecorder::progressCalls().empty()) << factor;
    EXPECT_EQ(CallbackRecorder::abortCalls(), 0) << factor;
  }
}

TEST(BoxBlurFrame, WindowShapes) {
  OnEveryKernelPath([&] {
    // Radii just under 1, exactly 1 and just over 1 all give the sample and its
    // successor at equal weight (exactly 1 must not fall to an empty window); a
    // whole radius m >= 2 gives the 2m - 2 positions k - m + 2 .. k + m - 1.
    struct Case {
      float factor;
      int lo, hi;
    } cases[] = {
        {0.999f, 0, 1}, {1.0f, 0, 1}, {1.001f, 0, 1}, {2.0f, 0, 1}, {3.0f, -1, 2}, {7.0f, -5, 6},
    };
    const Frame input = PatchyFrame(kW, kH, 2);
    for (const Case& c : cases) {
      CallbackRecorder::Reset();
      const Blurred b = Blur(c.factor, input, kW, kH);
      const Frame expected = EqualWeightBlur(input, kW, kH, c.lo, c.hi);
      EXPECT_EQ(b.destination, expected) << c.factor;
      EXPECT_EQ(b.source, expected) << c.factor;
    }
  });
}

TEST(BoxBlurFrame, HalfToOneRadiusMeansSampleAndSuccessor) {
  // r = 0.62: both taps weigh 158, so every output is the plain mean of the
  // sample and its successor; the last of a line keeps only itself.
  const Pixel a = MakePixel(255, 200, 100, 0), b = MakePixel(51, 0, 255, 10);
  const Frame input = {a, b, a, b};              // one row of four
  const Blurred out = Blur(15.0f, input, 4, 1);  // diagonal sqrt(17)
  const Pixel ab = MakePixel(153, 167, 126, 2);  // alphas 255 and 51: colour weighted 5:1
  EXPECT_EQ(out.destination, (Frame{ab, ab, ab, b}));
}

TEST(BoxBlurFrame, UniformFramesKeepTheirColourUpToTheBorders) {
  OnEveryKernelPath([&] {
    for (Pixel colour : {MakePixel(255, 255, 255, 255), MakePixel(200, 10, 128, 255), MakePixel(1, 7, 0, 99)}) {
      for (float factor : {0.6f, 1.0f, 1.5f, 2.0f, 3.3f, 37.0f, 100.0f}) {
        for (auto [w, h] : {std::pair{kW, kH}, std::pair{1, 9}, std::pair{9, 1}}) {
          const Frame input = UniformFrame(w, h, colour);
          const Blurred b = Blur(factor, input, w, h);
          EXPECT_EQ(b.destination, input) << std::hex << colour << " " << factor << " " << w << "x" << h;
        }
      }
    }
  });
}

TEST(BoxBlurFrame, LongOpaqueWhiteWindowsStayWhite) {
  OnEveryKernelPath([&] {
    // Blur Factor 100 puts whole 400-Pixel rows in one window: colour sums near
    // 6.6e9, beyond 32 bits.
    const Frame white = UniformFrame(400, 300, 0xffffffffu);
    const Blurred b = Blur(100.0f, white, 400, 300);
    EXPECT_EQ(b.destination, white);
    EXPECT_EQ(b.source, white);
  });
}

TEST(BoxBlurFrame, TransparentPixels) {
  OnEveryKernelPath([&] {
    // All transparent: every window's alpha sum is 0, so every Pixel becomes 0.
    Frame clear = RandomFrame(kW, kH, 3);
    for (Pixel& p : clear) p &= 0x00ffffffu;
    EXPECT_EQ(Blur(4.5f, clear, kW, kH).destination, Frame(clear.size(), 0));

    // One transparent Pixel among opaque ones gives no colour, only less alpha.
    const Pixel opaque = MakePixel(255, 30, 60, 90);
    Frame hole = UniformFrame(kW, kH, opaque);
    hole[20 * kW + 30] = MakePixel(0, 255, 255, 255);
    const Frame out = Blur(3.0f, hole, kW, kH).destination;
    EXPECT_EQ(out[20 * kW + 30] & 0x00ffffffu, opaque & 0x00ffffffu);
    EXPECT_LT(AlphaOf(out[20 * kW + 30]), 255u);
    EXPECT_GT(AlphaOf(out[20 * kW + 30]), 0u);
    for (Pixel p : out) EXPECT_EQ(p & 0x00ffffffu, opaque & 0x00ffffffu);
  });
}

TEST(BoxBlurFrame, SinglePixelLinesKeepOpaqueSamples) {
  OnEveryKernelPath([&] {
    // A line of one sample keeps it whenever it has alpha; without, it becomes 0.
    for (float factor : {50.0f, 200.0f}) {  // 1 x 1: r = 0.71 (e > 0) and 2.83 (R >= 2)
      EXPECT_EQ(Blur(factor, {MakePixel(7, 1, 2, 3)}, 1, 1).destination, Frame{MakePixel(7, 1, 2, 3)});
      EXPECT_EQ(Blur(factor, {MakePixel(0, 1, 2, 3)}, 1, 1).destination, Frame{0});
    }
  });
}

TEST(BoxBlurFrame, EmptyFramesTouchNothing) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}, std::pair{4, -3}}) {
    EXPECT_EQ(BoxBlurFrame(50.0f, nullptr, nullptr, h, w, nullptr, nullptr), 1) << w << "x" << h;
    EXPECT_EQ(BoxBlurFrame(0.0f, nullptr, nullptr, h, w, nullptr, nullptr), 1) << w << "x" << h;
  }
}

TEST(BoxBlurFrame, ProgressOverRowsThenColumns) {
  OnEveryKernelPath([&] {
    CallbackRecorder::Reset();
    const Blurred b = Blur(40.0f, RandomFrame(4, 3, 4), 4, 3);  // r = 2
    EXPECT_EQ(b.result, 1);
    EXPECT_EQ(CallbackRecorder::progressCalls(),
              (std::vector<ProgressCall>{{0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}}));
    EXPECT_EQ(CallbackRecorder::abortCalls(), 7);
  });
}

TEST(BoxBlurFrame, AbortKeepsFinishedLinesOnly) {
  OnEveryKernelPath([&] {
    const int32_t w = 23, h = 17;
    const Frame input = PatchyFrame(w, h, 5);
    const Pixel fill = 0x5a5a5a5a;
    // Abort before row 0, row 4, row 12 (a group of rows done, part of the
    // next not), column 0, column 6 and the last column.
    for (int abortOn : {1, 5, 13, h + 1, h + 7, h + w}) {
      CallbackRecorder::Reset(abortOn);
      const Blurred got = Blur(6.0f, input, w, h, fill);
      const auto progress = CallbackRecorder::progressCalls();

      CallbackRecorder::Reset(abortOn);
      Frame refSource = input, refDestination(input.size(), fill);
      const int32_t refResult = ReferenceBoxBlurFrame(6.0f, refSource.data(), refDestination.data(), h, w,
                                                      CallbackRecorder::testAbort(), CallbackRecorder::progress());
      EXPECT_EQ(got.result, 0);
      EXPECT_EQ(refResult, 0);
      EXPECT_EQ(progress.size(), size_t(abortOn));
      EXPECT_EQ(progress, CallbackRecorder::progressCalls());
      EXPECT_EQ(got.destination, refDestination) << abortOn;
      EXPECT_EQ(got.source, refSource) << abortOn;
      if (abortOn <= h) {
        EXPECT_EQ(got.source, input);
        for (size_t i = size_t(abortOn - 1) * w; i < got.destination.size(); ++i) ASSERT_EQ(got.destination[i], fill);
      } else {
        for (int y = 0; y < h; ++y)
          for (int x = abortOn - 1 - h; x < w; ++x) ASSERT_EQ(got.source[y * w + x], input[y * w + x]);
      }
    }
  });
}

TEST(BoxBlurFrame, MatchesReferenceOnRandomFrames) {
  OnEveryKernelPath([] {
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 300; ++trial) {
      const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 30);
      float factor;
      switch (rng() % 4) {
        case 0:
          factor = float(rng() % 101);
          break;  // whole factors
        case 1:
          factor = std::uniform_real_distribution<float>(0.0f, 8.0f)(rng);
          break;  // small radii
        default:
          factor = std::uniform_real_distribution<float>(0.0f, 100.0f)(rng);
      }
      ExpectMatchesReference(trial % 2 ? PatchyFrame(w, h, rng()) : RandomFrame(w, h, rng()), w, h, factor);
    }
  });
}

TEST(BoxBlurFrame, MatchesReferenceOnWideAndTallFrames) {
  // Several strips of columns and one cut short, rows in groups with a few
  // left over, line lengths off the block sizes, and windows from two
  // samples to far past the frame.
  const std::pair<int32_t, int32_t> sizes[] = {{300, 21}, {517, 9}, {9, 300}, {263, 17}, {1, 70}, {70, 1}};
  OnEveryKernelPath([&] {
    uint32_t seed = 7;
    for (auto [w, h] : sizes)
      for (float factor : {0.8f, 3.3f, 17.0f, 100.0f, 1000.0f}) ExpectMatchesReference(PatchyFrame(w, h, ++seed), w, h, factor);
  });
}

TEST(BoxBlurFrame, MeansOnRoundingBoundariesMatchReference) {
  // Neighbours one apart in every channel, so that windows of an even count
  // of equal weights have means exactly half-way between two values (and
  // uneven edge weights put them just off it).
  Frame ties(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ties[y * kW + x] = (x + y) % 2 ? MakePixel(255, 10, 201, 0) : MakePixel(254, 11, 200, 1);
  Frame alphaTies = ties;
  for (size_t i = 0; i < alphaTies.size(); ++i) alphaTies[i] = i % 3 ? alphaTies[i] : alphaTies[i] & 0x00ffffffu;
  OnEveryKernelPath([&] {
    for (const Frame* input : {&ties, &alphaTies})
      for (float factor : {2.0f, 3.0f, 6.0f, 2.5f, 40.0f}) ExpectMatchesReference(*input, kW, kH, factor);
  });
}

TEST(BoxBlurFrame, LongestLinesKeepExactSums) {
  // Rows of 33025 opaque white Pixels all in one window sum to just under
  // 2^31 per channel; one Pixel more and the sums no longer fit 32 bits.
  // Every path must give white there, and the same frames as the plain path.
  for (int32_t w : {33025, 33026}) {
    const int32_t h = 2;
    const Frame white = UniformFrame(w, h, 0xffffffffu);
    const Frame opaque = [&] {
      Frame f = RandomFrame(w, h, uint32_t(w));
      for (Pixel& p : f) p |= 0xff000000u;
      return f;
    }();
    Frame plainOpaque;
    {
      ScopedKernelPath plain(KernelPath::kPlain);
      plainOpaque = Blur(100.0f, opaque, w, h).destination;
    }
    OnEveryKernelPath([&] {
      EXPECT_EQ(Blur(100.0f, white, w, h).destination, white) << w;
      EXPECT_EQ(Blur(100.0f, opaque, w, h).destination, plainOpaque) << w;
    });
  }
}

TEST(BoxBlurInto, MatchesReferenceInBandsOrNot) {
  // Uneven bands of rows and of column strips (several strips, one cut
  // short), lines of one sample, and radii that copy, span two samples or
  // reach past the frame.
  const std::pair<int32_t, int32_t> sizes[] = {{317, 239}, {700, 97}, {263, 17}, {16, 700}, {1, 70}, {70, 1}, {1, 1}};
  const float factors[] = {0.2f, 0.8f, 3.3f, 17.0f, 1000.0f};
  OnEveryKernelPath([&] {
    uint32_t seed = 11;
    for (const bool bands : {false, true}) {
      std::optional<vfxtest::ScopedUnevenBands> runner;
      if (bands) runner.emplace();
      for (auto [w, h] : sizes) {
        for (float factor : factors) {
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " factor " + std::to_string(factor) +
                       (bands ? " in bands" : ""));
          const Frame input = PatchyFrame(w, h, ++seed);
          Frame refSource = input, expected(input.size());
          ReferenceBoxBlurFrame(factor, refSource.data(), expected.data(), h, w, nullptr, nullptr);
          Frame destination(input.size(), 0x5a5a5a5a);
          ASSERT_TRUE(BoxBlurInto(factor, input.data(), destination.data(), h, w));
          ASSERT_EQ(destination, expected);
        }
      }
    }
  });
}
