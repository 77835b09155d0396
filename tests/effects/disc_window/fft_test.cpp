/*
 * Checks the transform in fft.h, whose lengths are products of twos and threes, first for its
 * lengths, plans and unit roots and then for its output. Random lanes go through Transformed, and
 * the plain path run over its full length is held against Dft, a direct sum in long double. That
 * same full run is then the yardstick for runs that skip inputs or outputs and for the AVX2 path,
 * so a failure against Dft puts the later comparison in doubt too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "fft.h"
#include "kernel_paths.h"

namespace {

using Complex = std::complex<long double>;

// kLanes sequences of length n, interleaved as the transform takes them.
struct Lanes {
  // im takes its size from re, so re must stay declared before im.
  explicit Lanes(int32_t n) : re(static_cast<size_t>(n) * fft::kLanes), im(re.size()) {}
  std::vector<double> re, im;
  Complex at(int32_t j, int b) const {
    const size_t i = static_cast<size_t>(j) * fft::kLanes + static_cast<size_t>(b);
    return {re[i], im[i]};
  }
};

// Elements from live on stay zero, which is what lets a caller pass the same live to the
// transform. 65025 is 255 * 255.
Lanes RandomLanes(int32_t n, int32_t live, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-65025.0, 65025.0);
  Lanes x(n);
  for (int32_t j = 0; j < live; ++j)
    for (int b = 0; b < fft::kLanes; ++b) {
      x.re[static_cast<size_t>(j) * fft::kLanes + b] = value(rng);
      x.im[static_cast<size_t>(j) * fft::kLanes + b] = value(rng);
    }
  return x;
}

// The transform of x on the given path, in place of x.
Lanes Transformed(const fft::Plan& plan, Lanes x, bool inverse, bool wide, int32_t live, int32_t wanted) {
  Lanes work(plan.length());
  const fft::Transforms& t = fft::TransformsFor(wide);
  // The result ends in either pair of buffers and the returned flag tells which. x is a copy, so
  // the caller's input survives.
  const bool inWork = (inverse ? t.inverse : t.forward)(plan, x.re.data(), x.im.data(), work.re.data(),
                                                        work.im.data(), live, wanted);
  return inWork ? work : x;
}

Complex Dft(const Lanes& x, int32_t n, int32_t k, int b, bool inverse) {
  const long double pi = 3.141592653589793238462643383279502884L;
  Complex sum = 0;
  for (int32_t j = 0; j < n; ++j) {
    // Whole turns are dropped before scaling, to keep the angle small and accurate: j = k = 383
    // with n = 384 gives 146689 % 384 = 1.
    const long double angle = (inverse ? 2 : -2) * pi * static_cast<long double>((int64_t{j} * k) % n) / n;
    sum += x.at(j, b) * Complex(std::cos(angle), std::sin(angle));
  }
  return sum;
}

// The paths with their own transforms: AVX2 where the processor has it.
std::vector<bool> Widths() {
  std::vector<bool> widths{false};
  if (ProcessorHas(KernelPath::kAvx2)) widths.push_back(true);
  return widths;
}

constexpr int32_t kLengths[] = {1, 2, 3, 4, 6, 8, 9, 12, 16, 18, 24, 27, 32, 48, 54, 64, 81, 96, 128, 243, 256, 384};

}  // namespace

TEST(Fft, TransformLengthIsTheLeastWorkOfTwosAndThreesNotBelow) {
  for (int32_t n : {1, 2, 5, 7, 100, 257, 1000, 1081, 1922, 4097, 100000}) {
    const int32_t length = fft::TransformLength(n);
    EXPECT_GE(length, n);
    // Some power of two lies from n to below 2n, so the least length cannot exceed this; 257 gives
    // 288.
    EXPECT_LE(length, 2 * n + 1) << n;
    int32_t rest = length;
    while (rest % 2 == 0) rest /= 2;
    while (rest % 3 == 0) rest /= 3;
    EXPECT_EQ(rest, 1) << n << " -> " << length;
    fft::Plan plan;
    EXPECT_TRUE(plan.Init(length));
    EXPECT_EQ(plan.stages(), fft::StageCount(length));
  }
}

TEST(Fft, PlansOnlyTwosAndThrees) {
  // 10 and 14 hold a factor of two, yet the 5 or 7 left over must still be refused.
  for (int32_t n : {5, 10, 14, 49}) {
    fft::Plan plan;
    EXPECT_FALSE(plan.Init(n)) << n;
  }
}

TEST(Fft, UnitRootsAreExactOnTheAxes) {
  const struct {
    int32_t k, n;
    double re, im;
  } cases[] = {{0, 12, 1, 0}, {3, 12, 0, -1}, {6, 12, -1, 0}, {9, 12, 0, 1}, {1, 8, std::sqrt(0.5), -std::sqrt(0.5)}};
  for (const auto& c : cases) {
    double re, im;
    fft::UnitRoot(c.k, c.n, &re, &im);
    // Four units in the last place around 0 is far tighter than the 6e-17 a plain cosine of a
    // quarter turn gives, so the zeros must be practically exact.
    EXPECT_DOUBLE_EQ(re, c.re) << c.k << "/" << c.n;
    EXPECT_DOUBLE_EQ(im, c.im) << c.k << "/" << c.n;
  }
}

TEST(Fft, ForwardAndInverseAreTheDiscreteTransform) {
  for (int32_t n : kLengths) {
    fft::Plan plan;
    ASSERT_TRUE(plan.Init(n)) << n;
    const Lanes x = RandomLanes(n, n, static_cast<uint32_t>(n));
    for (bool inverse : {false, true}) {
      const Lanes y = Transformed(plan, x, inverse, false, n, n);
      // Each output is within a few roundings per stage of the exact sum.
      const long double bound = 1e-13L * 65025 * n;
      for (int b = 0; b < fft::kLanes; ++b)
        for (int32_t k = 0; k < n; ++k)
          ASSERT_LT(std::abs(y.at(k, b) - Dft(x, n, k, b, inverse)), bound) << n << " lane " << b << " k " << k;
    }
  }
}

TEST(Fft, InverseUndoesForwardTimesTheLength) {
  for (int32_t n : {48, 81, 1024, 1296}) {
    fft::Plan plan;
    ASSERT_TRUE(plan.Init(n));
    const Lanes x = RandomLanes(n, n, 7);
    // Neither direction scales, so the round trip returns n times the input.
    const Lanes back = Transformed(plan, Transformed(plan, x, false, false, n, n), true, false, n, n);
    for (size_t i = 0; i < x.re.size(); ++i) {
      ASSERT_NEAR(back.re[i] / n, x.re[i], 1e-9) << n;
      ASSERT_NEAR(back.im[i] / n, x.im[i], 1e-9) << n;
    }
  }
}

// Stages that skip known zeros and unread outputs give the values of the
// whole transform, and every path gives the same bits.
TEST(Fft, PrunedStagesAndEveryPathGiveTheSameValues) {
  for (int32_t n : kLengths) {
    fft::Plan plan;
    ASSERT_TRUE(plan.Init(n));
    for (int32_t live : {n, (n + 1) / 2, 1}) {
      // For n = 4 the live counts 4, 2 and 1 want 4, 2 and 2 outputs.
      const int32_t wanted = live == n ? n : (n + 2) / 3;
      const Lanes x = RandomLanes(n, live, static_cast<uint32_t>(n * 31 + live));
      for (bool inverse : {false, true}) {
        const Lanes whole = Transformed(plan, x, inverse, false, n, n);
        for (bool wide : Widths()) {
          const Lanes pruned = Transformed(plan, x, inverse, wide, live, wanted);
          for (int32_t k = 0; k < wanted; ++k)
            for (int b = 0; b < fft::kLanes; ++b)
              ASSERT_EQ(pruned.at(k, b), whole.at(k, b)) << n << " live " << live << " k " << k << " wide " << wide;
          // Equality takes -0 and 0 as the same, so bits are compared only where nothing is
          // skipped.
          if (live == n) {
            EXPECT_EQ(std::memcmp(pruned.re.data(), whole.re.data(), whole.re.size() * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(pruned.im.data(), whole.im.data(), whole.im.size() * sizeof(double)), 0);
          }
        }
      }
    }
  }
}
