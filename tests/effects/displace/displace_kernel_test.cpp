/*
 * Checks DisplaceFrame, which moves each output pixel's sampling point by the map's red and green
 * and lightens or darkens the result by its blue, with 128 as neutral. Worked examples use images
 * whose pixels encode their own position, so one channel tells where a sample came from. Random
 * frames are then compared with the reference on each kernel path, also with the output sharing a
 * source buffer. Other tests fix the order of progress reports, abort polls and row writes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "displace_kernel.h"
#include "displace_reference.h"
#include "every_kernel_path.h"
#include "kernel_harness.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;
using vfxtest::RandomFrame;
using vfxtest::UniformFrame;

namespace {

// Fill value for outputs, which tells unwritten pixels from written ones.
constexpr Pixel kUntouched = 0x5AC3A55Au;

// Runs the kernel without callbacks and expects 1, the result of a completed frame. The output
// takes its size from the map, so map and image must both hold width x height pixels. EXPECT is
// used because a fatal ASSERT cannot stand in a function that returns a value.
std::vector<Pixel> Displace(float maxX, float maxY, float highlight, bool wrap, const std::vector<Pixel>& map,
                            const std::vector<Pixel>& image, int32_t width, int32_t height) {
  std::vector<Pixel> out(map.size(), kUntouched);
  EXPECT_EQ(DisplaceFrame(maxX, maxY, highlight, wrap, map.data(), image.data(), out.data(), height, width, nullptr,
                          nullptr),
            1);
  return out;
}

// Each Pixel names its own place: red = column, green = row (frames below 256 x 256).
std::vector<Pixel> CoordinateImage(int32_t width, int32_t height) {
  std::vector<Pixel> image;
  for (int32_t y = 0; y < height; ++y) {
    // Alpha runs from 0x80 to 0xBF and changes with the row.
    for (int32_t x = 0; x < width; ++x) image.push_back(MakePixel(0x80 + y % 64, x, y, 0x40));
  }
  return image;
}

TEST(DisplaceFrame, NeutralMapCopiesTheImageWithItsAlpha) {
  const auto image = RandomFrame(37, 23, 1);
  // At 128 the shift is MX - floor(256 x MX / 256) = 0 for any maximum. The map's alpha of 0
  // differs from the image's random alpha, so a copy of the wrong alpha would show.
  const auto map = UniformFrame(37, 23, MakePixel(0x00, 128, 128, 128));
  for (bool wrap : {false, true}) {
    EXPECT_EQ(Displace(100, 100, 100, wrap, map, image, 37, 23), image);
  }
}

TEST(DisplaceFrame, MissingParametersCopyTheImage) {
  const auto image = RandomFrame(19, 11, 2);
  const auto map = RandomFrame(19, 11, 3);
  // The map is random here: with maxima of 0 its colours must have no effect.
  EXPECT_EQ(Displace(0, 0, 0, true, map, image, 19, 11), image);
}

// Red 0 shifts by +MX: the Pixel at column 0 shows column MX, wrapped or not.
TEST(DisplaceFrame, HorizontalReach) {
  // The products need more than float precision: 100 x 3 x 0.01f is 2.99999993 and 200 x 50 x
  // 0.01f is 99.999998. Rounded to float they would become 3 and 100, and the sampled columns
  // would be off by one.
  struct Case {
    int32_t width;
    float maxX;
    uint32_t column;  // sampled for output column 0
  } cases[] = {
      {100, 3, 2},     // 100 x 3 x 0.01f truncates to 2
      {100, 100, 99},  // width - 1: the largest shift stays inside the frame
      {240, 3, 7},
      {200, 50, 99},
  };
  for (const Case& c : cases) {
    const auto image = CoordinateImage(c.width, 2);
    const auto map = UniformFrame(c.width, 2, MakePixel(0, 0, 128, 128));
    for (bool wrap : {false, true}) {
      EXPECT_EQ(RedOf(Displace(c.maxX, 0, 0, wrap, map, image, c.width, 2)[0]), c.column)
          << c.width << " " << c.maxX << " wrap " << wrap;
    }
  }
}

TEST(DisplaceFrame, VerticalReach) {
  const auto image = CoordinateImage(3, 240);
  const auto map = UniformFrame(3, 240, MakePixel(0, 128, 0, 128));
  // 240 x 3 x 0.01f is just under 7.2, so green 0 makes row 0 show row 7, whose green is 7.
  EXPECT_EQ(GreenOf(Displace(0, 3, 0, false, map, image, 3, 240)[0]), 7u);  // MY = 7
}

// Red 255 with MX = 9 shifts by 9 - floor(510 x 9 / 256) = -8.
TEST(DisplaceFrame, LeftEdgeRepeatsOrWraps) {
  const int32_t w = 240, h = 3;  // width 240: MX = trunc(240 x 4 x 0.01f) = 9
  const auto image = CoordinateImage(w, h);
  const auto map = UniformFrame(w, h, MakePixel(0, 255, 128, 128));
  const auto repeat = Displace(4, 0, 0, false, map, image, w, h);
  const auto wrap = Displace(4, 0, 0, true, map, image, w, h);
  for (int32_t y = 0; y < h; ++y) {
    // Ten columns cross the border: 0 to 7 sample left of the frame, 8 and 9 inside it. Column 0
    // reads -8, which becomes 0 when repeated and 232 when wrapped.
    for (int32_t x = 0; x < 10; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      EXPECT_EQ(repeat[i], image[static_cast<size_t>(y) * w + (x < 8 ? 0 : x - 8)]) << x << "," << y;
      EXPECT_EQ(wrap[i], image[static_cast<size_t>(y) * w + (x < 8 ? x - 8 + w : x - 8)]) << x << "," << y;
    }
  }
}

TEST(DisplaceFrame, ReachBeyondTheFrameStillSamplesInside) {
  // Width 10, Max X 250: MX = 24; red 0 lands at x + 24, wrapped to (x + 4) mod 10.
  const auto image = CoordinateImage(10, 4);
  const auto map = UniformFrame(10, 4, MakePixel(0, 0, 128, 128));
  // Taking the width off once is not enough here: column 9 lands at 33 and must come back to 3.
  const auto wrapped = Displace(250, 0, 0, true, map, image, 10, 4);
  const auto repeated = Displace(250, 0, 0, false, map, image, 10, 4);
  for (int32_t x = 0; x < 10; ++x) {
    EXPECT_EQ(RedOf(wrapped[x]), static_cast<uint32_t>((x + 4) % 10)) << x;
    EXPECT_EQ(RedOf(repeated[x]), 9u) << x;
  }
}

TEST(DisplaceFrame, Highlight) {
  // The change is a share of the room left: of 255 - channel when lightening, of the channel when
  // darkening, and it is floored. For {50, 255, 100} the strength is 127 x 127 / 128 = 126.0, and
  // 100 + floor(-49.2) = 50.
  struct Case {
    float highlight;
    uint32_t blue;  // of the map
    uint32_t channel, expected;
  } cases[] = {
      {100, 0, 0, 253},     // HS 254: white is never fully reached
      {100, 0, 255, 255},
      {100, 255, 255, 3},   // 255 + floor(-251.03)
      {100, 255, 0, 0},
      {50, 255, 100, 50},   // HS 127
      {50, 128, 77, 77},
      {0, 0, 77, 77},       // HS 0 changes nothing
      {0, 255, 77, 77},
      {300, 0, 10, 255},    // above the range: saturates, no spill into other channels
      {300, 255, 200, 0},
  };
  for (const Case& c : cases) {
    const auto image = UniformFrame(2, 2, MakePixel(0x9e, c.channel, c.channel, c.channel));
    const auto map = UniformFrame(2, 2, MakePixel(0x33, 128, 128, c.blue));
    // Neutral red and green and a uniform image leave blue as the only influence. The expected
    // alpha is the image's 0x9e, not the map's 0x33.
    const auto out = Displace(3, 3, c.highlight, false, map, image, 2, 2);
    EXPECT_EQ(out[3], MakePixel(0x9e, c.expected, c.expected, c.expected))
        << c.highlight << " blue " << c.blue << " channel " << c.channel;
  }
}

TEST(DisplaceFrame, ProgressBeforeEachRowThenFinalStep) {
  // Each row reports (row, height - 1) and the end reports (height, height). A width of zero or
  // less still steps through the rows, while a height of zero or less gives only the final report.
  struct Case {
    int32_t width, height;
    std::vector<ProgressCall> progress;
  } cases[] = {
      {4, 3, {{0, 2}, {1, 2}, {2, 2}, {3, 3}}},
      {0, 2, {{0, 1}, {1, 1}, {2, 2}}},
      {-2, 3, {{0, 2}, {1, 2}, {2, 2}, {3, 3}}},
      {INT32_MIN, 2, {{0, 1}, {1, 1}, {2, 2}}},
      {4, 0, {{0, 0}}},
      {4, -2, {{0, -2}}},
  };
  for (const Case& c : cases) {
    const auto map = RandomFrame(c.width, c.height, 5);
    const auto image = RandomFrame(c.width, c.height, 6);
    std::vector<Pixel> out(map.size(), kUntouched);
    CallbackRecorder::Reset();
    EXPECT_EQ(DisplaceFrame(3, 3, 50, false, map.data(), image.data(), out.data(), c.height, c.width,
                            CallbackRecorder::testAbort(), CallbackRecorder::progress()),
              1);
    EXPECT_EQ(CallbackRecorder::progressCalls(), c.progress) << c.width << "x" << c.height;
    // The abort callback is polled once per row, and not at all when there are no rows.
    EXPECT_EQ(CallbackRecorder::abortCalls(), c.height > 0 ? c.height : 0);
  }
}

TEST(DisplaceFrame, AbortKeepsFinishedRowsAndLeavesTheRest) {
  const int32_t w = 9, h = 5;
  const auto map = RandomFrame(w, h, 7);
  const auto image = RandomFrame(w, h, 8);
  const auto full = Displace(20, 20, 60, true, map, image, w, h);
  std::vector<Pixel> out(map.size(), kUntouched);
  // Two polls let rows 0 and 1 through and the third stops the frame.
  CallbackRecorder::Reset(3);  // stops before row 2
  EXPECT_EQ(DisplaceFrame(20, 20, 60, true, map.data(), image.data(), out.data(), h, w, CallbackRecorder::testAbort(),
                          CallbackRecorder::progress()),
            0);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < 2 * w ? full[i] : kUntouched) << i;
  // Row 2 was reported although it was never drawn, so progress comes before the abort poll.
  EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{2, 4}));
}

TEST(DisplaceFrame, MatchesReferenceOnRandomFrames) {
  // The generator and the seed live inside the lambda, so each path gets the same frames and
  // parameters.
  vfxtest::OnEveryKernelPath([] {
    struct Size {
      int32_t width, height;
    } sizes[] = {{1, 1}, {1, 7}, {6, 1}, {13, 9}, {64, 48}, {100, 75}, {1100, 5}};  // 1100: rows longer than a chunk
    struct Params {
      float maxX, maxY, highlight;
    };
    // Values outside 0 to 100 are included on purpose. At width 1100, 1e9f asks for about 1.1e10
    // columns, more than int32_t holds, and the kernel must still match the reference.
    const Params special[] = {{100, 100, 100}, {0, 0, 0},           {250, 1000, 50},  {12345, -300, 100},
                              {-40, 60, -70},  {1e9f, -1e9f, 1e9f}, {99.99f, 0.5f, 99.5f}};
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> percent(0, 100);
    uint32_t seed = 10;
    for (const Size& s : sizes) {
      const auto map = RandomFrame(s.width, s.height, ++seed);
      const auto image = RandomFrame(s.width, s.height, ++seed);
      std::vector<Params> params(std::begin(special), std::end(special));
      // Seven special and twelve random sets, each with both edge rules, make 38 comparisons per
      // size.
      for (int i = 0; i < 12; ++i) params.push_back({percent(rng), percent(rng), percent(rng)});
      for (const Params& p : params) {
        for (bool wrap : {false, true}) {
          std::vector<Pixel> expected(map.size(), kUntouched);
          reference::DisplaceFrame(p.maxX, p.maxY, p.highlight, wrap, map.data(), image.data(), expected.data(),
                                   s.height, s.width);
          ASSERT_EQ(Displace(p.maxX, p.maxY, p.highlight, wrap, map, image, s.width, s.height), expected)
              << s.width << "x" << s.height << " wrap " << wrap << " " << p.maxX << "," << p.maxY << ","
              << p.highlight;
        }
      }
    }
  });
}

// A host may hand the output as one of the sources: every path then gives
// what the straightforward order of reads and writes gives.
TEST(DisplaceFrame, EveryPathAgreesWhenTheOutputIsASource) {
  // A width of 37 is no multiple of 4 or 8, so blocks of that size leave a remainder in each row.
  constexpr int32_t kWidth = 37, kHeight = 23;
  const auto map = RandomFrame(kWidth, kHeight, 5);
  const auto image = RandomFrame(kWidth, kHeight, 6);
  for (bool outputIsMap : {true, false}) {
    for (bool wrap : {false, true}) {
      auto expectedMap = map, expectedImage = image;
      Pixel* expectedOut = outputIsMap ? expectedMap.data() : expectedImage.data();
      // With 10 percent the reach is 3 columns and 2 rows, so when the output is the image a
      // sample can fall on a pixel already overwritten. The result then depends on the order of
      // reads and writes.
      reference::DisplaceFrame(10, 10, 60, wrap, expectedMap.data(), expectedImage.data(), expectedOut, kHeight,
                               kWidth);
      vfxtest::OnEveryKernelPath([&] {
        // Fresh copies for each path, because the render overwrites one of its sources.
        auto m = map, i = image;
        Pixel* out = outputIsMap ? m.data() : i.data();
        ASSERT_EQ(DisplaceFrame(10, 10, 60, wrap, m.data(), i.data(), out, kHeight, kWidth, nullptr, nullptr), 1);
        EXPECT_EQ(outputIsMap ? m : i, outputIsMap ? expectedMap : expectedImage)
            << "output is the " << (outputIsMap ? "map" : "image") << ", wrap " << wrap;
      });
    }
  }
}

}  // namespace
