#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "emboss_kernel.h"
#include "emboss_reference.h"
#include "every_kernel_path.h"
#include "kernel_harness.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;
using vfxtest::RandomFrame;
using vfxtest::UniformFrame;

namespace {

constexpr Pixel kUntouched = 0x5AC3A55Au;

struct Params {
  float lightX = 40, lightY = 40, elevation = 50, bumpHeight = 10, strength = 50, ambient = 10;
};

std::vector<Pixel> Emboss(int32_t variant, const Params& p, const std::vector<Pixel>& relief,
                          const std::vector<Pixel>& texture, int32_t width, int32_t height) {
  std::vector<Pixel> out(relief.size(), kUntouched);
  EXPECT_EQ(EmbossFrame(variant, p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient, relief.data(),
                        texture.data(), out.data(), height, width, nullptr, nullptr),
            1);
  return out;
}

// Red, green and blue set to `value`, alpha kept.
std::vector<Pixel> WithGrey(std::vector<Pixel> frame, uint32_t value) {
  for (Pixel& p : frame) p = (p & 0xff000000u) | (value * 0x010101u);
  return frame;
}

// A grey relief (all three channels equal), so 255 - height is the inverted relief.
std::vector<Pixel> GreyRelief(int32_t width, int32_t height, uint32_t seed) {
  std::vector<Pixel> frame = RandomFrame(width, height, seed);
  for (Pixel& p : frame) p = (p & 0xff000000u) | (RedOf(p) * 0x010101u);
  return frame;
}

std::vector<Pixel> InvertGrey(std::vector<Pixel> frame) {
  for (Pixel& p : frame) p = (p & 0xff000000u) | ((255 - RedOf(p)) * 0x010101u);
  return frame;
}

TEST(EmbossLight, DerivedValuesAtStartValues) {
  const EmbossLight l = DeriveEmbossLight(40, 40, 50, 10, 50, 10, 240, 320);
  EXPECT_EQ(l.lightColumn, 287);
  EXPECT_EQ(l.lightRow, 215);
  EXPECT_EQ(l.lightHeight, 239);
  EXPECT_EQ(l.strength, 127);
  EXPECT_EQ(l.ambient, 12);
  EXPECT_EQ(l.normalZ, 329);
  EXPECT_EQ(l.reach, 932);
  EXPECT_FALSE(l.invert);
}

TEST(EmbossLight, NormalZFromBumpHeight) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    float bump;
    int32_t normalZ;
    bool invert;
  } cases[] = {
      {10, 329, false},   {-10, 329, true}, {1, 3299, false}, {100, 32, false}, {-100, 32, true},
      {0.0f, 0, false},   {-0.0f, 0, false},
      {0.05f, 65999, false},  // NZ squared no longer fits 32 bits
      {1e-12f, kMax, false},  // saturates instead of overflowing
      {-1e-30f, kMax, true},
  };
  for (const Case& c : cases) {
    const EmbossLight l = DeriveEmbossLight(40, 40, 50, c.bump, 50, 10, 240, 320);
    EXPECT_EQ(l.normalZ, c.normalZ) << c.bump;
    EXPECT_EQ(l.invert, c.invert) << c.bump;
  }
}

// One inner point with the light straight above it at height 1 (D = 1,
// Lz = 255, R = 10) on a flat relief: V = ((9 x Kstr x 255) / 10) >> 8.
TEST(EmbossFrame, TextureModulationAtOnePoint) {
  struct Case {
    float strength;
    Pixel expected;  // texture (200, 0, 255), relief alpha 0xc3
  } cases[] = {
      {100, MakePixel(0xc3, 243, 198, 255)},   // Kstr 254: V = 227
      {84.32f, MakePixel(0xc3, 228, 128, 255)},  // Kstr 215: V = 192
      {28.24f, MakePixel(0xc3, 100, 0, 127)},    // Kstr 72: V = 64
      {0, MakePixel(0xc3, 0, 0, 0)},             // V = 0
  };
  const std::vector<Pixel> relief(9, MakePixel(0xc3, 90, 40, 90));
  const std::vector<Pixel> texture(9, MakePixel(0x11, 200, 0, 255));
  for (const Case& c : cases) {
    for (int32_t variant : {1, 2}) {
      const Params p{0, 0, 0, 10, c.strength, 0};
      const auto out = Emboss(variant, p, relief, texture, 3, 3);
      EXPECT_EQ(out[4], c.expected) << c.strength << " variant " << variant;
      for (size_t i = 0; i < out.size(); ++i) {
        if (i != 4) {
          EXPECT_EQ(out[i], kUntouched) << i;
        }
      }
    }
  }
}

TEST(EmbossFrame, UniformReliefGivesTheSamePictureInBothVariants) {
  const int32_t w = 40, h = 30;
  const auto relief = WithGrey(RandomFrame(w, h, 11), 77);
  const auto texture = RandomFrame(w, h, 12);
  for (const Params& p : {Params{}, Params{-120, 90, 0, -60, 100, 0}, Params{150, -150, 100, 0.5f, 30, 100}}) {
    const auto one = Emboss(1, p, relief, texture, w, h);
    EXPECT_EQ(one, Emboss(2, p, relief, texture, w, h));
    EXPECT_NE(one, texture);
  }
}

TEST(EmbossFrame, FlatBumpIgnoresTheReliefExceptForFacingInVariantTwo) {
  const int32_t w = 33, h = 21;
  const auto relief = RandomFrame(w, h, 21);
  const auto texture = RandomFrame(w, h, 22);
  const Params p{-30, 70, 20, 0, 80, 15};
  const auto one = Emboss(1, p, relief, texture, w, h);
  EXPECT_EQ(one, Emboss(1, p, WithGrey(relief, 0), texture, w, h));

  const auto two = Emboss(2, p, relief, texture, w, h);
  int kept = 0;
  for (size_t i = 0; i < two.size(); ++i) {
    if (two[i] == one[i]) continue;
    ++kept;  // faces away: texture unchanged, relief alpha
    EXPECT_EQ(two[i], (relief[i] & 0xff000000u) | (texture[i] & 0x00ffffffu)) << i;
  }
  EXPECT_GT(kept, 0);
}

TEST(EmbossFrame, NegativeBumpTurnsHillsIntoValleys) {
  const int32_t w = 29, h = 23;
  const auto relief = GreyRelief(w, h, 31);
  const auto texture = RandomFrame(w, h, 32);
  for (int32_t variant : {1, 2}) {
    const auto negative = Emboss(variant, Params{40, 40, 50, -10, 50, 10}, relief, texture, w, h);
    EXPECT_EQ(negative, Emboss(variant, Params{}, InvertGrey(relief), texture, w, h));
    EXPECT_NE(negative, Emboss(variant, Params{}, relief, texture, w, h));
  }
}

TEST(EmbossFrame, NarrowFramesWriteNothingButStillReportRows) {
  struct Case {
    int32_t width, height;
    std::vector<ProgressCall> progress;
  } cases[] = {
      {1, 1, {{1, 1}}},
      {2, 2, {{1, 2}}},
      {7, 1, {{1, 1}}},
      {7, 2, {{1, 2}}},
      {1, 4, {{1, 3}, {2, 3}, {3, 4}}},
      {2, 5, {{1, 4}, {2, 4}, {3, 4}, {4, 5}}},
      {-3, 5, {{1, 4}, {2, 4}, {3, 4}, {4, 5}}},
      {0, 5, {}},
      {5, 0, {}},
  };
  for (const Case& c : cases) {
    const auto relief = RandomFrame(c.width, c.height, 41);
    const auto texture = RandomFrame(c.width, c.height, 42);
    std::vector<Pixel> out(relief.size(), kUntouched);
    CallbackRecorder::Reset();
    EXPECT_EQ(EmbossFrame(1, 40, 40, 50, 10, 50, 10, relief.data(), texture.data(), out.data(), c.height, c.width,
                          CallbackRecorder::testAbort(), CallbackRecorder::progress()),
              1);
    EXPECT_EQ(out, std::vector<Pixel>(relief.size(), kUntouched)) << c.width << "x" << c.height;
    EXPECT_EQ(CallbackRecorder::progressCalls(), c.progress) << c.width << "x" << c.height;
    // One abort question per inner row, none for the final step.
    EXPECT_EQ(CallbackRecorder::abortCalls(), c.progress.empty() ? 0 : static_cast<int>(c.progress.size()) - 1);
  }
}

TEST(EmbossFrame, ProgressBeforeEachInnerRowThenFinalStep) {
  const auto relief = RandomFrame(6, 5, 51);
  const auto texture = RandomFrame(6, 5, 52);
  std::vector<Pixel> out(relief.size(), kUntouched);
  CallbackRecorder::Reset();
  EXPECT_EQ(EmbossFrame(2, 40, 40, 50, 10, 50, 10, relief.data(), texture.data(), out.data(), 5, 6,
                        CallbackRecorder::testAbort(), CallbackRecorder::progress()),
            1);
  EXPECT_EQ(CallbackRecorder::progressCalls(), (std::vector<ProgressCall>{{1, 4}, {2, 4}, {3, 4}, {4, 5}}));
  EXPECT_EQ(CallbackRecorder::abortCalls(), 3);
}

TEST(EmbossFrame, AbortKeepsFinishedRowsAndLeavesTheRest) {
  const int32_t w = 8, h = 6;
  const auto relief = RandomFrame(w, h, 61);
  const auto texture = RandomFrame(w, h, 62);
  const auto full = Emboss(1, Params{}, relief, texture, w, h);
  std::vector<Pixel> out(relief.size(), kUntouched);
  CallbackRecorder::Reset(3);  // stops before row 3
  EXPECT_EQ(EmbossFrame(1, 40, 40, 50, 10, 50, 10, relief.data(), texture.data(), out.data(), h, w,
                        CallbackRecorder::testAbort(), CallbackRecorder::progress()),
            0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      EXPECT_EQ(out[i], y < 3 ? full[i] : kUntouched) << x << "," << y;
    }
  }
  EXPECT_EQ(CallbackRecorder::progressCalls().back(), (ProgressCall{3, 5}));
}

// The light straight above a point whose gradient is (1, 0), with NZ 59999:
// shade = 255 NZ / sqrt(NZ^2 + 1) is 254.99999998, which float arithmetic
// cannot tell from 255 (NZ^2 + 1 rounds to NZ^2). Lit with 254, not 255.
TEST(EmbossFrame, ShadeAHairBelowAnIntegerTruncatesDown) {
  const int32_t w = 16, h = 9;
  std::vector<Pixel> relief(static_cast<size_t>(w * h), MakePixel(0xff, 100, 100, 100));
  relief[4 * w + 7] = MakePixel(0xff, 101, 101, 101);  // left of the lit point (8, 4)
  const std::vector<Pixel> texture(relief.size(), MakePixel(0xff, 100, 160, 40));
  const Params p{0, 0, 50, 0.055f, 100, 0};
  ASSERT_EQ(DeriveEmbossLight(p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient, h, w).normalZ,
            59999);
  std::vector<Pixel> expected(relief.size(), kUntouched);
  reference::EmbossFrame(1, p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient, relief.data(),
                         texture.data(), expected.data(), h, w);
  vfxtest::OnEveryKernelPath([&] { EXPECT_EQ(Emboss(1, p, relief, texture, w, h), expected); });
}

// Light column 5005, height 100: at column 5, D^2 = 5000^2 + 100^2 = 5001^2 - 1,
// whose float square root rounds up to 5001; D is 5000, and Lx 255, not 254.
// The relief steps down from 255 to 0 there (GX 765), so that Lx tells.
TEST(EmbossFrame, DistanceJustBelowASquare) {
  const int32_t w = 5010, h = 3;
  const Params p{49.9004707f, 0, 3283.5f, 10, 126, 0};
  const EmbossLight light = DeriveEmbossLight(p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient, h, w);
  ASSERT_EQ(light.lightColumn, 5005);
  ASSERT_EQ(light.lightRow, 1);
  ASSERT_EQ(light.lightHeight, 100);
  std::vector<Pixel> relief(static_cast<size_t>(w * h), MakePixel(0xff, 0, 0, 0));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < 5; ++x) relief[static_cast<size_t>(y * w + x)] = MakePixel(0xff, 255, 255, 255);
  }
  const std::vector<Pixel> texture(relief.size(), MakePixel(0xff, 100, 160, 40));
  std::vector<Pixel> expected(relief.size(), kUntouched);
  reference::EmbossFrame(1, p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient, relief.data(),
                         texture.data(), expected.data(), h, w);
  vfxtest::OnEveryKernelPath([&] { EXPECT_EQ(Emboss(1, p, relief, texture, w, h), expected); });
}

// A flat relief, so shade = Lz, and points where (R - D) x Kstr x shade is
// an exact multiple of 256 R, right on a step of the level, where estimates
// of the quotient through 1 / R land one below: at (4, 1) of the first frame
// (29952 R; level 117, not 116; in float), at (1, 1) of the second (25344 R;
// 99, not 98; even in double).
TEST(EmbossFrame, LightProductAnExactMultipleOfTheReach) {
  struct Case {
    int32_t width, height;
    Params p;
    int32_t reach, strength;
  } cases[] = {
      {30, 4, {0, 0, 160, 10, 96, 0}, 61, 244},
      {21, 9, {0, 0, 60, 10, 77, 0}, 49, 196},
  };
  for (const Case& c : cases) {
    const Params& p = c.p;
    const EmbossLight light =
        DeriveEmbossLight(p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient, c.height, c.width);
    ASSERT_EQ(light.reach, c.reach);
    ASSERT_EQ(light.strength, c.strength);
    const auto relief = WithGrey(RandomFrame(c.width, c.height, 91), 90);
    const std::vector<Pixel> texture(relief.size(), MakePixel(0xff, 100, 160, 40));
    std::vector<Pixel> expected(relief.size(), kUntouched);
    reference::EmbossFrame(1, p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient, relief.data(),
                           texture.data(), expected.data(), c.height, c.width);
    vfxtest::OnEveryKernelPath([&] { EXPECT_EQ(Emboss(1, p, relief, texture, c.width, c.height), expected) << c.width; });
  }
}

// Flat points take Lz as their shade, also where the light sits below the
// picture and Lz is negative; slopes facing away from such a light take 0.
TEST(EmbossFrame, LightBelowThePicture) {
  const int32_t w = 37, h = 11;
  std::vector<Pixel> relief = WithGrey(RandomFrame(w, h, 81), 120);
  for (int32_t x = 20; x < 30; ++x) relief[5 * w + x] = MakePixel(0xff, 250, 10, 10);  // a ridge among flat points
  const auto texture = RandomFrame(w, h, 82);
  for (const Params& p : {Params{10, 0, -300, 10, 80, 20}, Params{-40, 30, -120, -50, 100, 60}}) {
    for (int32_t variant : {1, 2}) {
      std::vector<Pixel> expected(relief.size(), kUntouched);
      reference::EmbossFrame(variant, p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient,
                             relief.data(), texture.data(), expected.data(), h, w);
      vfxtest::OnEveryKernelPath([&] { EXPECT_EQ(Emboss(variant, p, relief, texture, w, h), expected) << variant; });
    }
  }
}

// Heights of 0 and 255 only: gradients up to +-765, the ends of the 16-bit
// lanes' range, in both directions and inverted.
std::vector<Pixel> BlackAndWhite(int32_t width, int32_t height, uint32_t seed) {
  std::vector<Pixel> frame = RandomFrame(width, height, seed);
  for (Pixel& p : frame) p = (p & 0xff000000u) | ((p & 0x100u) != 0 ? 0xffffffu : 0u);
  return frame;
}

void ExpectReferenceOnEveryPath(const Params& p, const std::vector<Pixel>& relief, const std::vector<Pixel>& texture,
                                int32_t width, int32_t height) {
  for (int32_t variant : {1, 2}) {
    std::vector<Pixel> expected(relief.size(), kUntouched);
    reference::EmbossFrame(variant, p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient,
                           relief.data(), texture.data(), expected.data(), height, width);
    vfxtest::OnEveryKernelPath([&] {
      EXPECT_EQ(Emboss(variant, p, relief, texture, width, height), expected)
          << width << "x" << height << " variant " << variant << " bump " << p.bumpHeight;
    });
  }
}

TEST(EmbossFrame, SteepestSlopes) {
  const int32_t w = 45, h = 9;
  const auto relief = BlackAndWhite(w, h, 83);
  const auto texture = RandomFrame(w, h, 84);
  for (const Params& p : {Params{}, Params{-60, 120, 10, -100, 100, 0}, Params{30, -20, 70, 0.055f, 90, 30},
                          Params{0, 0, 0, -0.07f, 100, 100}}) {
    ExpectReferenceOnEveryPath(p, relief, texture, w, h);
  }
}

// The light at column 1, row 2, height 1: 4098 columns put the farthest inner
// point at D = 4095, the farthest the near-light steps take (every D from 1
// on, so quotients such as 255 x 4095 / 4095 that are whole numbers), 4099 at
// 4096, beyond them; the rows below and above the light's carry D from the
// row before it, falling and rising.
TEST(EmbossFrame, NearLightAtItsLimit) {
  for (const int32_t w : {4098, 4099}) {
    const int32_t h = 5;
    const Params p{-49.9754982f, 0, -30, 10, 100, 0};
    const EmbossLight light =
        DeriveEmbossLight(p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient, h, w);
    ASSERT_EQ(light.lightColumn, 1);
    ASSERT_EQ(light.lightRow, 2);
    ASSERT_EQ(light.lightHeight, 1);
    const auto relief = BlackAndWhite(w, h, 85);
    const auto texture = RandomFrame(w, h, 86);
    ExpectReferenceOnEveryPath(p, relief, texture, w, h);
    ExpectReferenceOnEveryPath(Params{p.lightX, p.lightY, p.elevation, -40, 70, 20}, relief, texture, w, h);
  }
}

// On every path. The widths leave every remainder of the four-column groups;
// the frames are large enough for points whose shade lies within a hair of
// an integer, which the vector path hands to the plain one.
TEST(EmbossFrame, MatchesReferenceOnRandomFrames) {
  struct Size {
    int32_t width, height;
  } sizes[] = {{3, 3}, {4, 9}, {6, 6}, {7, 4}, {17, 5}, {64, 48}, {101, 37}, {258, 31}};
  // Beyond the dialog's ranges: Bump Height near 0, the light on a point at
  // height 0, far lights, strengths above 100, negative ambient light, and a
  // light product that overflows even 64 bits. Bump Height 0.055 is the
  // flattest relief (NZ 59999) the vector path takes, 0.0549 just beyond it.
  // Fields: light x, y, elevation, bump, strength, ambient.
  const Params special[] = {
      {40, 40, 50, 1e-4f, 50, 10},    {-40, 10, 80, -1e-7f, 90, 5},   {10, -20, 30, 0.05f, 100, 0},
      {0, 0, -50, 10, 70, 20},        {0, 0, -50, 0, 70, -50},        {1e6f, -3e5f, 50, 10, 60, 10},
      {-900, 700, 400, -3, 250, 180}, {20, 20, 20, 1e-30f, 100, 100}, {5, 5, 5, -0.0f, 5, 5},
      {1e9f, 0, 50, 10, 1e30f, 80},   {30, -30, 60, 0.055f, 80, 20},  {30, -30, 60, -0.0549f, 80, 20},
      {-10, 0, -300, 4, 100, 0},      {0, 0, 0, 2, -100, 200},
      // Far lights, still in 32 bits on the wider frames: D^2 beyond 2^24,
      // where the float root of D^2 may miss by one.
      {3000, -2500, 900, 10, 80, 20}, {12000, 9000, 5000, -20, 40, 30},
  };
  std::mt19937 rng(71);
  std::uniform_real_distribution<float> position(-150, 150), percent(0, 100), bump(-100, 100);
  struct Case {
    Size size;
    std::vector<Pixel> relief, texture;
    std::vector<Params> params;
  };
  std::vector<Case> cases;
  uint32_t seed = 100;
  for (const Size& s : sizes) {
    Case c{s, RandomFrame(s.width, s.height, seed + 1), RandomFrame(s.width, s.height, seed + 2),
           std::vector<Params>(std::begin(special), std::end(special))};
    seed += 2;
    for (int i = 0; i < 12; ++i) {
      c.params.push_back({position(rng), position(rng), percent(rng), bump(rng), percent(rng), percent(rng)});
    }
    cases.push_back(std::move(c));
  }
  vfxtest::OnEveryKernelPath([&] {
    for (const Case& c : cases) {
      const Size& s = c.size;
      for (const Params& p : c.params) {
        for (int32_t variant : {1, 2}) {
          std::vector<Pixel> expected(c.relief.size(), kUntouched);
          reference::EmbossFrame(variant, p.lightX, p.lightY, p.elevation, p.bumpHeight, p.strength, p.ambient,
                                 c.relief.data(), c.texture.data(), expected.data(), s.height, s.width);
          ASSERT_EQ(Emboss(variant, p, c.relief, c.texture, s.width, s.height), expected)
              << s.width << "x" << s.height << " variant " << variant << " light " << p.lightX << "," << p.lightY
              << "," << p.elevation << " bump " << p.bumpHeight << " strength " << p.strength << " ambient "
              << p.ambient;
        }
      }
    }
  });
}

}  // namespace
