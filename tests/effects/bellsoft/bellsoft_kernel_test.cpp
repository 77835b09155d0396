/*
 * Checks a blur that is built from a stack of discs, against hand-worked values and against a
 * reference implementation. MakeDiscList turns a radius and a blur height into discs, DiscBlurPass
 * blends one disc's result into the output by weight, and GaussianBlurFrame runs one such pass per
 * disc. Most comparisons are exact, pixel by pixel, and where callbacks are recorded the order of
 * the progress calls and the point of an abort count as well. CallbackRecorder is shared by the
 * tests, so it is reset before each recorded run, and its calls are copied before the reference
 * and the kernel are compared.
 */
#include <gtest/gtest.h>

#include <random>

#include "bellsoft_kernel.h"
#include "bellsoft_reference.h"
#include "disc_transform.h"
#include "disc_window.h"
#include "every_kernel_path.h"
#include "kernel_harness.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

namespace {

// Output buffers start with this value, so pixels that were not written show up in a comparison.
// In the abort tests both buffers start with it, and the rows an abort left alone must still hold
// it.
constexpr Pixel kUntouched = 0x5a5a5a5a;

// Copies the entries in use and leaves out whatever lies beyond count. Because it is a copy, the
// result stays valid when the list passed in was a temporary, as in the range-for loops below.
std::vector<DiscEntry> Entries(const DiscList& list) { return {list.entries, list.entries + list.count}; }

// Takes width before height, while the kernel takes height before width; the call below swaps
// them. It runs without callbacks, so the kernel has to report completion with 1.
std::vector<Pixel> Blur(float blurWidth, int32_t blurHeight, const std::vector<Pixel>& source, int32_t width,
                        int32_t height) {
  std::vector<Pixel> out(source.size(), kUntouched);
  EXPECT_EQ(GaussianBlurFrame(blurWidth, blurHeight, source.data(), out.data(), height, width, nullptr, nullptr), 1);
  return out;
}

}  // namespace

// The area is the number of whole-pixel offsets with x*x + y*y no greater than the radius squared.
// For radius 2 the rows hold 1, 3, 5, 3 and 1 pixels, which makes 13.
TEST(DiscArea, SmallDiscs) {
  const int64_t areas[] = {1, 5, 13, 29, 49};
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(DiscArea(k), areas[k]) << k;
  EXPECT_EQ(DiscArea(17), 901);
}

TEST(MakeDiscList, DiscsOfTheDefaultFrame) {
  // The diagonal of a 720 by 480 frame is about 865.3 pixels, so 2 percent is about 17.3 and the
  // radius is 17.
  ASSERT_EQ(DiagonalPercentRadius(2, 480, 720), 17);
  // A blur height of 2 gives three layers, here each with a radius of its own. The third number is
  // the disc's area, which serves as its weight per layer.
  EXPECT_EQ(Entries(MakeDiscList(17, 2)), (std::vector<DiscEntry>{{17, 1, 901}, {9, 1, 253}, {0, 1, 1}}));

  std::vector<int32_t> radii;
  for (const DiscEntry& e : Entries(MakeDiscList(17, 10))) {
    EXPECT_EQ(e.layerCount, 1);
    radii.push_back(e.radius);
  }
  EXPECT_EQ(radii, (std::vector<int32_t>{17, 13, 11, 10, 8, 7, 6, 5, 4, 3, 0}));

  // With far more radii than layers no two layers share a disc, so height 255 fills 256 entries.
  ASSERT_EQ(DiagonalPercentRadius(100, 480, 720), 865);
  const DiscList full = MakeDiscList(865, 255);
  ASSERT_EQ(full.count, 256);
  for (const DiscEntry& e : Entries(full)) EXPECT_EQ(e.layerCount, 1);
}

// Steep bells with more layers than radii give discs of several layers.
TEST(MakeDiscList, MatchesReferenceAcrossRadiiAndHeights) {
  // Radii below 20 and heights below 12 are all tried; after that the steps widen, and the last
  // values reached are 118 and 246.
  for (int32_t n = 1; n <= 120; n += (n < 20 ? 1 : 7)) {
    for (int32_t a = 1; a <= 255; a += (a < 12 ? 1 : 13)) {
      std::vector<DiscEntry> expected;
      for (const auto& d : reference::DiscList(n, a))
        expected.push_back({static_cast<int32_t>(d.radius), static_cast<int32_t>(d.count), d.area});
      const auto got = Entries(MakeDiscList(n, a));
      ASSERT_EQ(got, expected) << n << "/" << a;
      int32_t layers = 0;
      for (const DiscEntry& e : got) layers += e.layerCount;
      // However layers are merged into discs, their counts must add up to one more than the
      // height. The widest disc comes first and holds a single layer.
      ASSERT_EQ(layers, a + 1) << n << "/" << a;
      ASSERT_EQ(got.front(), (DiscEntry{n, 1, DiscArea(n)}));
    }
  }
}

// Blur Width or Height of 0, a frame too small for a radius, and values out of
// range below (which would leave no disc at all) copy the source.
TEST(GaussianBlurFrame, CopiesWithoutProgress) {
  // A 40 by 30 frame has a diagonal of 50, so 2 percent is a radius of 1 and the zero or negative
  // setting is what causes the copy. In the 3 by 3 frame 2 percent is less than a tenth of a
  // pixel.
  struct Case {
    float blurWidth;
    int32_t blurHeight, width, height;
  } cases[] = {{0, 2, 40, 30}, {2, 0, 40, 30}, {2, 2, 3, 3}, {2, -1, 40, 30}, {-30, 2, 40, 30}, {-0.5f, 2, 40, 30}};
  for (const Case& c : cases) {
    const auto source = vfxtest::RandomFrame(c.width, c.height, 4);
    std::vector<Pixel> out(source.size(), kUntouched);
    CallbackRecorder::Reset();
    EXPECT_EQ(GaussianBlurFrame(c.blurWidth, c.blurHeight, source.data(), out.data(), c.height, c.width,
                                CallbackRecorder::testAbort(), CallbackRecorder::progress()),
              1);
    // The copy must be exact, including any colour beneath zero alpha, which a radius-zero disc
    // pass would clear instead.
    EXPECT_EQ(out, source) << c.blurWidth << "/" << c.blurHeight;
    EXPECT_TRUE(CallbackRecorder::progressCalls().empty());
  }
}

// Above 255 the bell keeps 256 layers: the list stays within its entries.
TEST(GaussianBlurFrame, BlurHeightAboveTheMaximumActsAsTheMaximum) {
  const int32_t width = 24, height = 16;
  const auto source = vfxtest::RandomFrame(width, height, 8);
  const auto atMaximum = Blur(100, 255, source, width, height);
  // The height has to be limited before one is added for the layer count, since 2147483647 + 1
  // does not fit in 32 bits.
  for (const int32_t blurHeight : {256, 1000, 2147483647}) {
    CallbackRecorder::Reset();
    std::vector<Pixel> out(source.size(), kUntouched);
    GaussianBlurFrame(100, blurHeight, source.data(), out.data(), height, width, nullptr, CallbackRecorder::progress());
    EXPECT_EQ(out, atMaximum) << blurHeight;
    // The total counts discs times rows, not layers times rows. It shows that the limited height
    // gives the same number of passes as 255 does.
    EXPECT_EQ(CallbackRecorder::progressCalls().front().total,
              MakeDiscList(DiagonalPercentRadius(100, height, width), 255).count * height);
  }
}

TEST(DiscBlurPass, RadiusZeroIsThePixelItselfUnlessTransparent) {
  auto source = vfxtest::RandomFrame(17, 9, 12);
  // Every third pixel loses its alpha but keeps its colour, so the check below can tell a cleared
  // pixel from a copied one.
  for (size_t i = 0; i < source.size(); i += 3) source[i] &= 0x00ffffff;
  std::vector<Pixel> out(source.size(), kUntouched);
  // This is pass 0 of 1 with no earlier weight, so what the buffer held before must not be blended
  // in.
  EXPECT_EQ(DiscBlurPass(0, 1, 0, 1, 0, 1, source.data(), out.data(), 9, 17, nullptr, nullptr), 1);
  for (size_t i = 0; i < source.size(); ++i) EXPECT_EQ(out[i], AlphaOf(source[i]) ? source[i] : 0u) << i;
}

// Earlier weights far beyond 32 bits: the blend products must not wrap.
TEST(DiscBlurPass, BlendsLikeReferenceAtAnyWeight) {
  std::mt19937 rng(31);
  // 16843009 * 255 is 4294967295, the largest unsigned 32-bit value, and the next weight goes past
  // it once multiplied by a full channel.
  const int64_t earlierWeights[] = {1, 7, 16843009, 16843010, 5000000000, int64_t{1} << 50};
  for (const int64_t earlier : earlierWeights) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % 30), height = 1 + static_cast<int32_t>(rng() % 20);
    const int32_t radius = static_cast<int32_t>(rng() % 12), count = 1 + static_cast<int32_t>(rng() % 4);
    const auto source = vfxtest::RandomFrame(width, height, rng());
    auto expected = vfxtest::RandomFrame(width, height, rng());
    // Both buffers begin as the same random frame, which plays the blend left by earlier passes.
    // With a weight above zero the pass reads the output as well as writing it.
    auto out = expected;
    reference::DiscBlurPass(2, 5, earlier, DiscArea(radius), radius, count, source.data(), expected.data(), height,
                            width, nullptr, nullptr);
    EXPECT_EQ(DiscBlurPass(2, 5, earlier, DiscArea(radius), radius, count, source.data(), out.data(), height, width,
                           nullptr, nullptr),
              1);
    EXPECT_EQ(out, expected) << earlier;
  }
}

TEST(GaussianBlurFrame, UniformFramesComeOutUnchanged) {
  const Pixel colours[] = {MakePixel(255, 10, 200, 30), MakePixel(1, 255, 0, 128), MakePixel(200, 255, 255, 255)};
  for (const Pixel colour : colours) {
    const auto source = vfxtest::UniformFrame(31, 19, colour);
    EXPECT_EQ(Blur(2, 2, source, 31, 19), source);
    // The diagonal is about 36 pixels, so 60 percent gives a radius larger than the 19 rows and
    // the widest disc crosses an edge at every pixel. Averages must therefore leave out what lies
    // outside the frame, and up to 256 layers of blending must not drift by rounding.
    EXPECT_EQ(Blur(60, 255, source, 31, 19), source);
  }
}

TEST(GaussianBlurFrame, MatchesReferenceOnRandomFrames) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 40; ++trial) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % 48), height = 1 + static_cast<int32_t>(rng() % 32);
    // Every fourth trial uses a whole percentage from 0 to 100, the others thousandths from 0 to
    // 60. Either setting can come out as 0, so the plain copy is compared too.
    const float blurWidth = trial % 4 == 0 ? static_cast<float>(rng() % 101) : static_cast<float>(rng() % 60001) / 1000.0f;
    const int32_t blurHeight = trial % 5 == 0 ? 255 : static_cast<int32_t>(rng() % 40);
    auto source = vfxtest::RandomFrame(width, height, rng());
    // Two colour bits decide, so about three pixels in four become transparent while their colour
    // stays. That colour must affect the result just as it does in the reference.
    if (trial % 3 == 0)
      for (Pixel& p : source) p = (p & 0x300) ? p & 0x00ffffff : p;
    std::vector<Pixel> expected(source.size(), kUntouched);
    reference::GaussianBlurFrame(blurWidth, blurHeight, source.data(), expected.data(), height, width, nullptr, nullptr);
    ASSERT_EQ(Blur(blurWidth, blurHeight, source, width, height), expected)
        << width << "x" << height << " at " << blurWidth << "/" << blurHeight;
  }
}

TEST(GaussianBlurFrame, ProgressRunsOverEveryPass) {
  const int32_t width = 20, height = 6;
  const auto source = vfxtest::RandomFrame(width, height, 9);
  std::vector<Pixel> out(source.size());
  const int32_t discs = MakeDiscList(DiagonalPercentRadius(30, height, width), 4).count;
  // With fewer passes the test could not show that the count carries on from one disc to the next.
  ASSERT_GT(discs, 2);
  CallbackRecorder::Reset();
  EXPECT_EQ(GaussianBlurFrame(30, 4, source.data(), out.data(), height, width, CallbackRecorder::testAbort(),
                              CallbackRecorder::progress()),
            1);
  std::vector<ProgressCall> expected;
  // One count runs through all passes: with 6 rows, the first row of the second disc reports 6 and
  // does not start again at 0.
  for (int32_t i = 0; i < discs * height; ++i) expected.push_back({i, discs * height});
  EXPECT_EQ(CallbackRecorder::progressCalls(), expected);
  EXPECT_EQ(CallbackRecorder::abortCalls(), discs * height);
}

// An abort in the first pass leaves the later rows as they were; one in a
// later pass leaves them blended up to the previous disc.
TEST(GaussianBlurFrame, AbortStopsEveryPass) {
  const int32_t width = 26, height = 12;
  const auto source = vfxtest::RandomFrame(width, height, 21);
  // With 12 rows these calls fall on the first row, on the fifth, on the first row of the second
  // pass and, at 33, on the ninth row of the third. The question comes before the row is worked
  // on, so an abort on call 5 leaves four rows written.
  for (const int abortOnCall : {1, 5, height + 1, 2 * height + 9}) {
    std::vector<Pixel> expected(source.size(), kUntouched), out(source.size(), kUntouched);
    CallbackRecorder::Reset(abortOnCall);
    EXPECT_EQ(reference::GaussianBlurFrame(25, 6, source.data(), expected.data(), height, width,
                                           CallbackRecorder::testAbort(), CallbackRecorder::progress()),
              0);
    const auto expectedCalls = CallbackRecorder::progressCalls();
    CallbackRecorder::Reset(abortOnCall);
    EXPECT_EQ(GaussianBlurFrame(25, 6, source.data(), out.data(), height, width, CallbackRecorder::testAbort(),
                                CallbackRecorder::progress()),
              0);
    EXPECT_EQ(out, expected) << abortOnCall;
    EXPECT_EQ(CallbackRecorder::progressCalls(), expectedCalls);
    // Once told to stop, the kernel must not ask again, nor start another pass.
    EXPECT_EQ(CallbackRecorder::abortCalls(), abortOnCall);
  }
  // Aborted before the first row: nothing written.
  std::vector<Pixel> out(source.size(), kUntouched);
  CallbackRecorder::Reset(1);
  // The abort has to be obeyed even when no progress callback is given.
  GaussianBlurFrame(25, 6, source.data(), out.data(), height, width, CallbackRecorder::testAbort(), nullptr);
  EXPECT_EQ(out, std::vector<Pixel>(source.size(), kUntouched));
}

// Discs wide enough to be summed by transform: the blend, the progress calls
// and what an abort in a later pass leaves are those of the reference.
TEST(GaussianBlurFrame, TransformedDiscsMatchReference) {
  const int32_t width = 401, height = 299;
  const float blurWidth = 30;
  const int32_t radius = DiagonalPercentRadius(blurWidth, height, width);
  auto source = vfxtest::RandomFrame(width, height, 55);
  for (size_t i = 0; i < source.size(); i += 5) source[i] |= 0xff000000u;
  // Makes sure the frame and radius really take the transform route; otherwise the comparison
  // below would pass without testing it.
  ASSERT_TRUE(DiscWindow(source.data(), height, width, radius).UsesTransform());
  // The second pass, where the second abort falls, shares the first's
  // transform; the third abort falls in a pass after it.
  const DiscList discs = MakeDiscList(radius, 3);
  // A height gives at most one more disc than its value, so this holds the radii of any list.
  int32_t radii[kMaxBlurHeight + 1];
  for (int32_t j = 0; j < discs.count; ++j) radii[j] = discs.entries[j].radius;
  const disc_transform::SharedSpectra plan(source.data(), height, width, radii, discs.count, false);
  ASSERT_TRUE(plan.Active() && plan.Takes(radii[1]));
  // Calls are counted from 1, so 0 stops nothing and that run goes to the end. With 299 rows the
  // others fall on row 40 of the second pass and row 5 of the third. The expected return value
  // therefore comes from the reference.
  for (const int abortOnCall : {0, height + 40, 2 * height + 5}) {
    std::vector<Pixel> expected(source.size(), kUntouched), out(source.size(), kUntouched);
    CallbackRecorder::Reset(abortOnCall);
    const int32_t expectedDone = reference::GaussianBlurFrame(blurWidth, 3, source.data(), expected.data(), height,
                                                              width, CallbackRecorder::testAbort(),
                                                              CallbackRecorder::progress());
    const auto expectedCalls = CallbackRecorder::progressCalls();
    CallbackRecorder::Reset(abortOnCall);
    EXPECT_EQ(GaussianBlurFrame(blurWidth, 3, source.data(), out.data(), height, width, CallbackRecorder::testAbort(),
                                CallbackRecorder::progress()),
              expectedDone);
    EXPECT_EQ(out, expected) << abortOnCall;
    EXPECT_EQ(CallbackRecorder::progressCalls(), expectedCalls) << abortOnCall;
  }
}

TEST(GaussianBlurFrame, EmptyFramesTouchNothing) {
  // A size of zero or less must return 1 before either buffer is used, since both pointers are
  // null here.
  EXPECT_EQ(GaussianBlurFrame(50, 10, nullptr, nullptr, 0, 100, nullptr, nullptr), 1);
  EXPECT_EQ(GaussianBlurFrame(50, 10, nullptr, nullptr, -4, 100, nullptr, nullptr), 1);
  EXPECT_EQ(GaussianBlurFrame(50, 10, nullptr, nullptr, 100, 0, nullptr, nullptr), 1);
  EXPECT_EQ(GaussianBlurFrame(50, 10, nullptr, nullptr, 5, -100, nullptr, nullptr), 1);
}

// Thin frames either way up: the passes over the turned frame, sliding or
// sharing its transforms, blend as the oracle's do on every path, and an
// abort in a later pass leaves what the oracle's leaves.
TEST(GaussianBlurFrame, ThinFramesMatchReferenceEitherWayUp) {
  struct Case {
    int32_t width, height;
    float blurWidth;
    int32_t blurHeight;
  } cases[] = {{1, 400, 100, 255}, {400, 1, 100, 255}, {3, 200, 60, 40},
               {200, 3, 60, 40},   {40, 260, 45, 6},   {260, 40, 45, 6}};
  for (const Case& c : cases) {
    const auto source = vfxtest::RandomFrame(c.width, c.height, static_cast<uint32_t>(c.width * 1000 + c.height));
    std::vector<Pixel> expected(source.size(), kUntouched);
    reference::GaussianBlurFrame(c.blurWidth, c.blurHeight, source.data(), expected.data(), c.height, c.width, nullptr,
                                 nullptr);
    // The reference result is worked out once and compared on each path. A failed ASSERT inside
    // the lambda leaves just the lambda, not the whole test.
    vfxtest::OnEveryKernelPath([&] {
      ASSERT_EQ(Blur(c.blurWidth, c.blurHeight, source, c.width, c.height), expected) << c.width << "x" << c.height;
    });
  }
  const int32_t width = 3, height = 40;
  const auto source = vfxtest::RandomFrame(width, height, 12);
  // Call 7 stops the first pass with six rows done, and call 89 stops the third at its ninth row.
  // Even where the work is done on the turned frame, what is left must be whole rows of the
  // original, with progress counted in those rows.
  for (const int abortOnCall : {7, 2 * height + 9}) {
    std::vector<Pixel> expected(source.size(), kUntouched), out(source.size(), kUntouched);
    CallbackRecorder::Reset(abortOnCall);
    EXPECT_EQ(reference::GaussianBlurFrame(80, 5, source.data(), expected.data(), height, width,
                                           CallbackRecorder::testAbort(), CallbackRecorder::progress()),
              0);
    const auto expectedCalls = CallbackRecorder::progressCalls();
    CallbackRecorder::Reset(abortOnCall);
    EXPECT_EQ(GaussianBlurFrame(80, 5, source.data(), out.data(), height, width, CallbackRecorder::testAbort(),
                                CallbackRecorder::progress()),
              0);
    EXPECT_EQ(out, expected) << abortOnCall;
    EXPECT_EQ(CallbackRecorder::progressCalls(), expectedCalls);
  }
}
