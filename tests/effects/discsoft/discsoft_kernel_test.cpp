#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

#include "disc_transform.h"
#include "disc_window.h"
#include "discsoft_kernel.h"
#include "discsoft_reference.h"
#include "every_kernel_path.h"
#include "kernel_harness.h"
#include "uneven_bands.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

namespace {

constexpr Pixel kUntouched = 0x5a5a5a5a;

std::vector<Pixel> Blur(float factor, const std::vector<Pixel>& source, int32_t width, int32_t height) {
  std::vector<Pixel> out(source.size(), kUntouched);
  EXPECT_EQ(CircleBlurFrame(factor, source.data(), out.data(), height, width, nullptr, nullptr), 1);
  return out;
}

}  // namespace

TEST(DiagonalPercentRadius, TruncatesWithTheSinglePrecisionHundredth) {
  struct Case {
    float percent;
    int32_t height, width, radius;
  } cases[] = {
      {2, 480, 720, 17},  {100, 480, 720, 865}, {0, 480, 720, 0},     {2, 3, 3, 0},
      {100, 3, 4, 4},     // 5 x 100 x 0.01f lands just below 5
      {15, 6, 8, 1},      {10, 6, 8, 0},        {-2, 480, 720, -17},  {NAN, 480, 720, 0},
      {1e30f, 480, 720, 2147483647},
      {100, 1, 50000, 49999},  // the squares outgrow 32 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(DiagonalPercentRadius(c.percent, c.height, c.width), c.radius) << c.percent << " " << c.width;
}

// Exact multiples are where the reciprocal's rounding lands one low
// (49 * (1.0 / 49) is just below 1), and one short of the next multiple is
// where it could land one high.
TEST(SmallQuotient, EqualsTruncatingDivision) {
  for (uint64_t d = 1; d <= 3000; ++d) {
    for (const uint64_t m : {0, 1, 2, 3, 127, 254, 255}) {
      for (const uint64_t n : {m * d, m * d + d / 2, m * d + d - 1}) {
        ASSERT_EQ(SmallQuotient<uint32_t>(static_cast<uint32_t>(n), static_cast<uint32_t>(d), 1.0 / d), n / d)
            << n << "/" << d;
      }
      // Divisors beyond 32 bits, as the blend weights get; near 2^52 the
      // estimate can also land one high.
      for (const uint64_t big : {d * 1000003, (uint64_t{1} << 52) - d * 7919}) {
        for (const uint64_t r : {uint64_t{0}, uint64_t{1}, big / 2, big - 1})
          ASSERT_EQ(SmallQuotient<uint64_t>(m * big + r, big, 1.0 / static_cast<double>(big)), m)
              << m << "*" << big << "+" << r;
      }
    }
  }
}

// The 32-bit build converts by halves: it must round exactly as one
// conversion does, at the edges of the halves and beyond 2^53.
TEST(ToDouble, RoundsAsOneConversion) {
  const uint64_t values[] = {0,
                             1,
                             0x7fffffffu,
                             0x80000000u,
                             0xffffffffu,
                             uint64_t{1} << 32,
                             (uint64_t{1} << 53) + 1,
                             (uint64_t{1} << 53) + 3,
                             0x123456789abcdef1u,
                             0xfffffffffffff7ffu,
                             ~uint64_t{0}};
  for (const uint64_t v : values) {
    EXPECT_EQ(ToDouble(v), static_cast<double>(v)) << v;
    if (v <= 0xffffffffu) {
      EXPECT_EQ(ToDouble(static_cast<uint32_t>(v)), static_cast<double>(v)) << v;
    }
  }
}

TEST(CircleBlurFrame, CopiesWithoutProgressWhenTheRadiusIsZero) {
  struct Case {
    float factor;
    int32_t width, height;
  } cases[] = {{0, 40, 30}, {2, 3, 3}, {10, 8, 6}};
  for (const Case& c : cases) {
    const auto source = vfxtest::RandomFrame(c.width, c.height, 7);
    std::vector<Pixel> out(source.size(), kUntouched);
    CallbackRecorder::Reset();
    EXPECT_EQ(CircleBlurFrame(c.factor, source.data(), out.data(), c.height, c.width, CallbackRecorder::testAbort(),
                              CallbackRecorder::progress()),
              1);
    EXPECT_EQ(out, source);
    EXPECT_TRUE(CallbackRecorder::progressCalls().empty());
    EXPECT_EQ(CallbackRecorder::abortCalls(), 0);
  }
}

// One opaque white pixel in a transparent frame whose colour must not count:
// exactly the 901 outputs whose disc of radius 17 reaches it turn white (alpha
// rounds to 0), every other window has no alpha and gives the Pixel 0.
TEST(CircleBlurFrame, DefaultDiscHolds901Pixels) {
  const int32_t width = 720, height = 480, cx = 300, cy = 200;
  std::vector<Pixel> source(PixelCount(height, width), MakePixel(0, 0x12, 0x34, 0x56));
  source[cy * width + cx] = MakePixel(255, 255, 255, 255);
  const auto out = Blur(2, source, width, height);
  int reached = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int dy = y - cy, dx = x - cx;
      const bool inDisc = std::abs(dy) <= 17 && std::abs(dx) <= static_cast<int>(std::sqrt(289.0 - dy * dy));
      reached += inDisc;
      ASSERT_EQ(out[y * width + x], inDisc ? MakePixel(0, 255, 255, 255) : 0u) << x << "," << y;
    }
  EXPECT_EQ(reached, 901);
}

// R = 1: the pixel and its direct neighbours inside the frame, so corners
// average three pixels and edges four.
TEST(CircleBlurFrame, RadiusOneIsTheClippedCross) {
  const int32_t width = 8, height = 6;
  const auto source = vfxtest::RandomFrame(width, height, 11);
  const auto out = Blur(15, source, width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint64_t n = 0, a = 0, r = 0, g = 0, b = 0;
      const int offsets[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (const auto& o : offsets) {
        const int px = x + o[0], py = y + o[1];
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        const Pixel p = source[py * width + px];
        ++n, a += AlphaOf(p), r += RedOf(p) * AlphaOf(p), g += GreenOf(p) * AlphaOf(p), b += BlueOf(p) * AlphaOf(p);
      }
      const Pixel expected = a == 0 ? 0
                                    : MakePixel(static_cast<uint32_t>((a + n / 2) / n), static_cast<uint32_t>((r + a / 2) / a),
                                                static_cast<uint32_t>((g + a / 2) / a), static_cast<uint32_t>((b + a / 2) / a));
      EXPECT_EQ(out[y * width + x], expected) << x << "," << y;
    }
}

TEST(CircleBlurFrame, UniformFramesComeOutUnchanged) {
  const Pixel colours[] = {MakePixel(255, 10, 200, 30), MakePixel(1, 255, 0, 128), MakePixel(128, 255, 255, 255)};
  for (const Pixel colour : colours) {
    for (const float factor : {2.0f, 30.0f, 100.0f}) {
      const auto source = vfxtest::UniformFrame(37, 23, colour);
      EXPECT_EQ(Blur(factor, source, 37, 23), source) << std::hex << colour << " " << factor;
    }
  }
}

// Blur Factor 100 reaches the whole frame from every pixel; the red sums
// (about 5e9 here) would wrap in 32 bits.
TEST(CircleBlurFrame, WholeFrameWindowsAverageExactly) {
  const int32_t width = 320, height = 240;
  std::mt19937 rng(5);
  std::vector<Pixel> source(PixelCount(height, width));
  for (Pixel& p : source) p = MakePixel(250 + rng() % 6, 255 - rng() % 2, rng() % 256, rng() % 256);
  uint64_t a = 0, r = 0, g = 0, b = 0;
  for (const Pixel p : source) a += AlphaOf(p), r += RedOf(p) * AlphaOf(p), g += GreenOf(p) * AlphaOf(p), b += BlueOf(p) * AlphaOf(p);
  ASSERT_GT(r, uint64_t{1} << 32);
  const uint64_t n = source.size();
  const Pixel mean = MakePixel(static_cast<uint32_t>((a + n / 2) / n), static_cast<uint32_t>((r + a / 2) / a),
                               static_cast<uint32_t>((g + a / 2) / a), static_cast<uint32_t>((b + a / 2) / a));
  EXPECT_EQ(Blur(100, source, width, height), std::vector<Pixel>(source.size(), mean));
}

// A window row longer than 66051 opaque white taps would wrap a 32-bit row
// sum: such windows slide tap by tap with 64-bit sums.
TEST(CircleBlurFrame, RowsTooLongForRunningSumsSlideTapByTap) {
  const int32_t width = 70000, height = 2;
  std::mt19937 rng(8);
  std::vector<Pixel> source(PixelCount(height, width));
  for (Pixel& p : source) p = MakePixel(255, 255 - rng() % 3, rng() % 256, 255);
  ASSERT_FALSE(DiscWindow(source.data(), height, width, DiagonalPercentRadius(100, height, width)).UsesRowSums());
  std::vector<Pixel> expected(source.size(), kUntouched);
  reference::CircleBlurFrame(100, source.data(), expected.data(), height, width, nullptr, nullptr);
  EXPECT_EQ(Blur(100, source, width, height), expected);
}

TEST(CircleBlurFrame, MatchesReferenceOnRandomFrames) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 40; ++trial) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % 60), height = 1 + static_cast<int32_t>(rng() % 40);
    const float factor = trial % 4 == 0 ? static_cast<float>(rng() % 101) : static_cast<float>(rng() % 100001) / 1000.0f;
    auto source = vfxtest::RandomFrame(width, height, rng());
    if (trial % 3 == 0)  // patches of full transparency
      for (Pixel& p : source) p = (p & 0x300) ? p & 0x00ffffff : p;
    std::vector<Pixel> expected(source.size(), kUntouched);
    reference::CircleBlurFrame(factor, source.data(), expected.data(), height, width, nullptr, nullptr);
    ASSERT_EQ(Blur(factor, source, width, height), expected) << width << "x" << height << " at " << factor;
  }
}

// The automatic choice (running row sums or the transform), row sums without
// the wider instructions and the tap-by-tap slide, which needs no memory, give
// the same means, including windows wider or taller than the frame, frames
// wider than a strip of columns whose sums are made together, and rows asked
// for out of order.
TEST(DiscWindow, AllMethodsGiveTheSameMeans) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 30; ++trial) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % (trial % 3 == 2 ? 400 : 50));
    const int32_t height = 1 + static_cast<int32_t>(rng() % 50);
    const int32_t radius = static_cast<int32_t>(rng() % 70) - 2;
    const auto source = vfxtest::RandomFrame(width, height, rng());
    DiscWindow best(source.data(), height, width, radius);
    DiscWindow baseline(source.data(), height, width, radius, DiscWindow::Method::Baseline);
    DiscWindow direct(source.data(), height, width, radius, DiscWindow::Method::Direct);
    ASSERT_EQ(best.UsesRowSums() || best.UsesTransform(), radius > 0);
    ASSERT_EQ(baseline.UsesRowSums(), radius > 0);
    ASSERT_FALSE(direct.UsesRowSums());
    std::vector<int32_t> rows(height);
    for (int32_t y = 0; y < height; ++y) rows[y] = y;
    if (trial % 2) std::shuffle(rows.begin(), rows.end(), rng);
    for (const int32_t y : rows) {
      std::vector<Pixel> a(width), b(width), c(width);
      best.ForEachMean(y, [&](int32_t x, Pixel m) { a[x] = m; });
      baseline.ForEachMean(y, [&](int32_t x, Pixel m) { b[x] = m; });
      direct.ForEachMean(y, [&](int32_t x, Pixel m) { c[x] = m; });
      ASSERT_EQ(a, c) << width << "x" << height << " radius " << radius << " row " << y;
      ASSERT_EQ(b, c) << width << "x" << height << " radius " << radius << " row " << y;
    }
  }
}

namespace {

std::vector<Pixel> Means(DiscWindow& window, int32_t width, const std::vector<int32_t>& rows) {
  std::vector<Pixel> out(rows.size() * static_cast<size_t>(width), kUntouched);
  for (const int32_t y : rows)
    window.ForEachMean(y, [&](int32_t x, Pixel m) { out[static_cast<size_t>(y) * width + x] = m; });
  return out;
}

// The transform's means against the tap-by-tap slide, rows in order.
void ExpectTransformMatchesDirect(const std::vector<Pixel>& source, int32_t width, int32_t height, int32_t radius) {
  std::vector<int32_t> rows(height);
  for (int32_t y = 0; y < height; ++y) rows[y] = y;
  DiscWindow direct(source.data(), height, width, radius, DiscWindow::Method::Direct);
  const auto expected = Means(direct, width, rows);
  vfxtest::OnEveryKernelPath([&] {
    DiscWindow transform(source.data(), height, width, radius, DiscWindow::Method::Transform);
    ASSERT_TRUE(transform.UsesTransform()) << width << "x" << height << " radius " << radius;
    ASSERT_EQ(Means(transform, width, rows), expected) << width << "x" << height << " radius " << radius;
  });
}

}  // namespace

// Running row sums give the same means whether a row's means are made in
// vector lanes or pixel by pixel, on every path: windows of no alpha beside
// opaque ones, and 32-bit sums up to the largest a window can reach (a tall
// narrow frame of opaque white and of noise near full alpha).
TEST(DiscWindow, RowMeansMatchThePixelByPixelMeans) {
  struct Case {
    int32_t width, height, radius;
    bool noise;
  } cases[] = {{61, 37, 5, true}, {200, 40, 19, true}, {16, 4128, 2063, false}, {16, 4128, 2063, true}};
  for (const Case& c : cases) {
    std::mt19937 rng(c.width + c.radius);
    std::vector<Pixel> source(PixelCount(c.height, c.width));
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) {
        Pixel& p = source[static_cast<size_t>(y) * c.width + x];
        if (!c.noise) p = 0xffffffffu;
        else if (c.radius > 1000) p = MakePixel(250 + rng() % 6, 255 - rng() % 2, rng() % 256, 255 - rng() % 3);
        else p = (x < c.width / 3 && y > c.height / 2) ? rng() & 0x00ffffffu : static_cast<Pixel>(rng());
      }
    std::vector<int32_t> rows(c.height);
    for (int32_t y = 0; y < c.height; ++y) rows[y] = y;
    DiscWindow baseline(source.data(), c.height, c.width, c.radius, DiscWindow::Method::Baseline);
    ASSERT_TRUE(baseline.UsesRowSums());
    const auto expected = Means(baseline, c.width, rows);
    vfxtest::OnEveryKernelPath([&] {
      DiscWindow window(source.data(), c.height, c.width, c.radius, DiscWindow::Method::RowSums);
      ASSERT_TRUE(window.UsesRowSums()) << c.width << "x" << c.height << " radius " << c.radius;
      ASSERT_EQ(Means(window, c.width, rows), expected) << c.width << "x" << c.height << " radius " << c.radius;
    });
  }
}

// A one-column frame of 66050 opaque white rows: the middle window holds
// every row, whose colour sums fit 32 bits but not with half the alpha sum
// added for rounding. The mean is still white.
TEST(DiscWindow, AWindowJustBelow32BitsStillRoundsExactly) {
  constexpr int32_t kHeight = 66050, kRadius = 40000;
  const std::vector<Pixel> source(kHeight, 0xffffffffu);
  vfxtest::OnEveryKernelPath([&] {
    DiscWindow window(source.data(), kHeight, 1, kRadius, DiscWindow::Method::RowSums);
    ASSERT_TRUE(window.UsesRowSums());
    Pixel mean = 0;
    window.ForEachMean(kHeight / 2, [&](int32_t, Pixel m) { mean = m; });
    EXPECT_EQ(mean, 0xffffffffu);
  });
}

// Odd sizes, discs wider or taller than the frame, partly transparent frames.
TEST(DiscWindow, TransformMatchesTheSlideOnRandomFrames) {
  std::mt19937 rng(404);
  for (int trial = 0; trial < 24; ++trial) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % 90), height = 1 + static_cast<int32_t>(rng() % 70);
    const int32_t radius = 1 + static_cast<int32_t>(rng() % (trial % 3 == 0 ? 200 : 40));
    auto source = vfxtest::RandomFrame(width, height, rng());
    if (trial % 2)
      for (Pixel& p : source) p = (p & 0x300) ? p & 0x00ffffff : p;
    ExpectTransformMatchesDirect(source, width, height, radius);
  }
}

// Sums far beyond 2^32 at the largest values a pixel has: opaque white
// beside transparent black, and noise near full alpha.
TEST(DiscWindow, TransformIsExactForTheLargestSums) {
  struct Case {
    int32_t width, height, radius;
  } cases[] = {{300, 200, 150}, {257, 131, 400}, {3000, 120, 3000}};
  for (const Case& c : cases) {
    std::vector<Pixel> halves(PixelCount(c.height, c.width));
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        halves[static_cast<size_t>(y) * c.width + x] = (x < c.width / 3 || y % 7 == 0) ? 0xffffffffu : 0u;
    ExpectTransformMatchesDirect(halves, c.width, c.height, c.radius);
    std::mt19937 rng(c.width);
    std::vector<Pixel> noise(halves.size());
    for (Pixel& p : noise) p = MakePixel(250 + rng() % 6, 255 - rng() % 2, rng() % 256, 255 - rng() % 3);
    ExpectTransformMatchesDirect(noise, c.width, c.height, c.radius);
  }
  const auto white = vfxtest::UniformFrame(3000, 120, 0xffffffffu);
  DiscWindow transform(white.data(), 120, 3000, 3000, DiscWindow::Method::Transform);
  ASSERT_TRUE(transform.UsesTransform());
  for (int32_t y = 0; y < 120; y += 17)
    transform.ForEachMean(y, [&](int32_t x, Pixel m) { ASSERT_EQ(m, 0xffffffffu) << x << "," << y; });
}

// Passes over several discs sharing one source's transform, its column
// transforms kept or made anew, each against the tap-by-tap slide: discs
// smaller than the one that set the size, one left to slide between them,
// and sums beyond 2^32 (opaque white beside transparency, noise near full
// alpha, opaque white).
TEST(DiscWindow, SharedTransformsMatchTheSlide) {
  struct Case {
    int32_t width, height;
    std::vector<int32_t> radii;
  } cases[] = {{300, 200, {150, 97, 0, 40}}, {257, 131, {400, 130, 3}}, {3000, 120, {3000, 1200, 61}}};
  for (const Case& c : cases) {
    std::mt19937 rng(c.width);
    std::vector<Pixel> halves(PixelCount(c.height, c.width)), noise(halves.size()), white(halves.size(), 0xffffffffu);
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        halves[static_cast<size_t>(y) * c.width + x] = (x < c.width / 3 || y % 7 == 0) ? 0xffffffffu : 0u;
    for (Pixel& p : noise) p = MakePixel(250 + rng() % 6, 255 - rng() % 2, rng() % 256, 255 - rng() % 3);
    std::vector<int32_t> rows(c.height);
    for (int32_t y = 0; y < c.height; ++y) rows[y] = y;
    for (const auto* source : {&halves, &noise, &white}) {
      std::vector<std::vector<Pixel>> expected;
      for (const int32_t radius : c.radii) {
        DiscWindow direct(source->data(), c.height, c.width, radius, DiscWindow::Method::Direct);
        expected.push_back(Means(direct, c.width, rows));
      }
      for (const auto mode :
           {disc_transform::SharedSpectra::Mode::kEveryPassKept, disc_transform::SharedSpectra::Mode::kEveryPassReused}) {
        vfxtest::OnEveryKernelPath([&] {
          disc_transform::SharedSpectra shared(source->data(), c.height, c.width, c.radii.data(),
                                               static_cast<int32_t>(c.radii.size()),
                                               ActiveKernelPath() == KernelPath::kAvx2, mode);
          ASSERT_TRUE(shared.Active());
          for (size_t i = 0; i < c.radii.size(); ++i) {
            const int32_t radius = c.radii[i];
            // The third disc slides: the others run as planned around it.
            const bool slides = i == 2;
            DiscWindow window(source->data(), c.height, c.width, radius,
                              slides ? DiscWindow::Method::RowSums : DiscWindow::Method::Transform,
                              slides ? nullptr : &shared);
            ASSERT_EQ(window.UsesTransform(), !slides && radius > 0) << c.width << "x" << c.height << " " << radius;
            ASSERT_EQ(Means(window, c.width, rows), expected[i]) << c.width << "x" << c.height << " radius " << radius;
          }
        });
      }
    }
  }
}

namespace {

void ExpectRowsProgressAndAbort(float factor, const std::vector<Pixel>& source, int32_t width, int32_t height) {
  const auto full = Blur(factor, source, width, height);
  CallbackRecorder::Reset();
  std::vector<Pixel> out(source.size(), kUntouched);
  EXPECT_EQ(CircleBlurFrame(factor, source.data(), out.data(), height, width, CallbackRecorder::testAbort(),
                            CallbackRecorder::progress()),
            1);
  std::vector<ProgressCall> expected;
  for (int32_t y = 0; y < height; ++y) expected.push_back({y, height});
  EXPECT_EQ(CallbackRecorder::progressCalls(), expected);
  EXPECT_EQ(CallbackRecorder::abortCalls(), height);

  for (const int32_t stopRow : {0, 7}) {
    CallbackRecorder::Reset(stopRow + 1);
    std::vector<Pixel> partial(source.size(), kUntouched);
    EXPECT_EQ(CircleBlurFrame(factor, source.data(), partial.data(), height, width, CallbackRecorder::testAbort(),
                              CallbackRecorder::progress()),
              0);
    auto want = std::vector<Pixel>(source.size(), kUntouched);
    std::copy_n(full.begin(), stopRow * width, want.begin());
    EXPECT_EQ(partial, want) << stopRow;
    EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{stopRow, height}));
  }
}

}  // namespace

// Also where the sums are made by transform before the first row.
TEST(CircleBlurFrame, ProgressBeforeEachRowAndAbortKeepsDoneRows) {
  for (const float factor : {10.0f, 30.0f}) {
    const int32_t width = factor < 20 ? 30 : 400, height = factor < 20 ? 20 : 300;
    const auto source = vfxtest::RandomFrame(width, height, 3);
    ASSERT_EQ(DiscWindow(source.data(), height, width, DiagonalPercentRadius(factor, height, width)).UsesTransform(),
              factor > 20);
    ExpectRowsProgressAndAbort(factor, source, width, height);
  }
}

TEST(CircleBlurFrame, EmptyFramesTouchNothing) {
  CallbackRecorder::Reset();
  EXPECT_EQ(CircleBlurFrame(50, nullptr, nullptr, 0, 100, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 1);
  EXPECT_EQ(CircleBlurFrame(50, nullptr, nullptr, -4, 100, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 1);
  EXPECT_EQ(CircleBlurFrame(50, nullptr, nullptr, 100, 0, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 1);
  EXPECT_EQ(CircleBlurFrame(50, nullptr, nullptr, 3, -100, CallbackRecorder::testAbort(), CallbackRecorder::progress()), 1);
  EXPECT_EQ(CallbackRecorder::progressCalls().size(), 103u);  // rows of the frames with rows but no columns
}

// A frame taller than wide whose disc reaches past its sides is summed on its
// side, where sliding costs a step per window row (1 x N then costs what
// N x 1 costs): the copy holds the frame's columns as rows.
TEST(DiscWindow, TallFramesAreSummedOnTheirSide) {
  struct Case {
    int32_t height, width, radius;
    bool turned;
  } cases[] = {
      {1000, 1, 1, true},    {1, 1000, 999, false}, {720, 480, 17, false}, {720, 480, 240, true},
      {720, 480, 239, false}, {480, 480, 600, false}, {5, 3, 0, false},    {0, 0, 5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TurningPays(c.height, c.width, c.radius), c.turned) << c.height << "x" << c.width;
  const int32_t height = 5, width = 3;
  const auto source = vfxtest::RandomFrame(width, height, 4);
  const auto turned = TurnedCopy(source.data(), height, width, 2);
  ASSERT_NE(turned, nullptr);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) EXPECT_EQ(turned[x * height + y], source[y * width + x]) << x << "," << y;
  EXPECT_EQ(TurnedCopy(source.data(), height, width, 1), nullptr);
}

// Thin frames either way up, by running sums or by transform of the turned
// frame, give the oracle's means on every path.
TEST(CircleBlurFrame, ThinFramesMatchReferenceEitherWayUp) {
  struct Case {
    int32_t width, height;
    float factor;
  } cases[] = {{1, 700, 100}, {700, 1, 100}, {1, 300, 4},   {2, 450, 40},  {450, 2, 40},
               {9, 260, 30},  {260, 9, 30},  {70, 400, 45}, {400, 70, 45}, {33, 34, 100}};
  for (const Case& c : cases) {
    auto source = vfxtest::RandomFrame(c.width, c.height, static_cast<uint32_t>(c.width * 1000 + c.height));
    for (Pixel& p : source) p = (p & 0x300) ? p & 0x00ffffff : p;
    std::vector<Pixel> expected(source.size(), kUntouched);
    reference::CircleBlurFrame(c.factor, source.data(), expected.data(), c.height, c.width, nullptr, nullptr);
    vfxtest::OnEveryKernelPath(
        [&] { ASSERT_EQ(Blur(c.factor, source, c.width, c.height), expected) << c.width << "x" << c.height; });
  }
  // Rows of a turned frame are reported and kept as the rows of any other.
  ExpectRowsProgressAndAbort(100, vfxtest::RandomFrame(4, 50, 6), 4, 50);
}

// In uneven bands of rows: the slide, each band starting its row sums and
// tap counts from nothing, and the transform, whose blocks, start sums and
// tap counts go in bands, give the one-thread bytes of the oracle; frames of
// one row or column, discs wider and taller than the frame.
TEST(CircleBlurFrame, BandsMatchReference) {
  struct Case {
    int32_t width, height;
    float factor;
  };
  const Case cases[] = {{317, 239, 2.0f}, {317, 239, 19.0f}, {97, 13, 70.0f}, {1, 70, 20.0f},
                        {70, 1, 20.0f},   {200, 150, 7.5f},  {33, 181, 40.0f}};
  std::mt19937 rng(28);
  for (const Case& c : cases) {
    auto source = vfxtest::RandomFrame(c.width, c.height, rng());
    for (Pixel& p : source) p = (p & 0x300) ? p & 0x00ffffff : p;
    std::vector<Pixel> expected(source.size(), kUntouched);
    reference::CircleBlurFrame(c.factor, source.data(), expected.data(), c.height, c.width, nullptr, nullptr);
    vfxtest::OnEveryKernelPath([&] {
      const vfxtest::ScopedUnevenBands bands;
      ASSERT_EQ(Blur(c.factor, source, c.width, c.height), expected) << c.width << "x" << c.height << " at " << c.factor;
    });
  }
}

TEST(DiscWindow, TransformInBandsMatchesTheSlide) {
  const vfxtest::ScopedUnevenBands bands;
  std::mt19937 rng(29);
  for (const auto& [width, height, radius] : {std::tuple{317, 239, 60}, {97, 13, 200}, {1, 70, 30}, {70, 1, 30},
                                              {180, 120, 25}}) {
    auto source = vfxtest::RandomFrame(width, height, rng());
    for (Pixel& p : source) p = (p & 0x300) ? p & 0x00ffffff : p;
    ExpectTransformMatchesDirect(source, width, height, radius);
  }
}
