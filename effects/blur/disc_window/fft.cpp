/*
 * Picks cheap transform lengths and builds the tables the stage kernels run on. TransformLength
 * settles a length, then Plan::Init splits it into radix stages and fills one shared factor array
 * through UnitRoot, each stage knowing its own offset. TransformsFor picks the kernels that read
 * the finished plan.
 */
#include "fft.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "kernel_paths.h"

namespace fft {
namespace {

template <class T>
std::unique_ptr<T[]> TryAllocate(uint64_t count) {
  if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

}  // namespace

int32_t TransformLength(int32_t n) {
  int64_t best = 0, bestWork = std::numeric_limits<int64_t>::max();
  // One candidate per power of three, doubled until it reaches n: for n = 5 these are 8, 6 and 9
  // with work 160, 120 and 180, so 6 wins.
  for (int64_t three = 1; three < 2 * int64_t{n} + 2; three *= 3) {
    int64_t v = three;
    while (v < n) v *= 2;
    const int64_t work = (v % 256 == 0 ? 14 : 10) * v * StageCount(static_cast<int32_t>(v));
    if (work < bestWork) best = v, bestWork = work;
  }
  return static_cast<int32_t>(best);
}

// Divides in the order Plan::Init does, so the counts agree; n must be positive, as zero would
// loop forever.
int StageCount(int32_t n) {
  int stages = 0;
  while (n % 4 == 0) n /= 4, ++stages;
  while (n % 2 == 0) n /= 2, ++stages;
  while (n % 3 == 0) n /= 3, ++stages;
  return stages;
}

void UnitRoot(int32_t k, int32_t n, double* re, double* im) {
  constexpr double kQuarterTurn = 1.57079632679489661923;
  const int32_t fourK = 4 * k;  // below 2^26
  const int32_t quarter = fourK / n;
  const int32_t rest = fourK - quarter * n;
  double c, s;
  if (2 * rest <= n) {
    const double angle = kQuarterTurn * (static_cast<double>(rest) / static_cast<double>(n));
    c = std::cos(angle), s = std::sin(angle);
  } else {
    // Past half a quarter turn, the complement is measured and sine and cosine trade places: k =
    // 1, n = 6 gives 30 degrees instead of 60.
    const double angle = kQuarterTurn * (static_cast<double>(n - rest) / static_cast<double>(n));
    c = std::sin(angle), s = std::cos(angle);
  }
  double turnedC = c, turnedS = s;
  switch (quarter & 3) {
    case 1: turnedC = -s, turnedS = c; break;
    case 2: turnedC = -c, turnedS = -s; break;
    case 3: turnedC = s, turnedS = -c; break;
    default: break;
  }
  *re = turnedC;
  *im = -turnedS;
}

bool Plan::Init(int32_t n) {
  n_ = n;
  count_ = 0;
  int32_t rest = n, s = 1;
  size_t twiddles = 0;
  auto add = [&](int32_t radix) {
    // For n = 12 this records radix 4 with m = 3, s = 1, offset 0, then radix 3 with m = 1, s = 4,
    // offset 9.
    const int32_t length = rest;
    stages_[count_++] = {radix, length / radix, s, twiddles};
    twiddles += static_cast<size_t>(length / radix) * static_cast<size_t>(radix - 1);
    rest /= radix, s *= radix;
  };
  while (rest % 4 == 0) add(4);
  while (rest % 2 == 0) add(2);
  while (rest % 3 == 0) add(3);
  if (rest != 1) return false;
  // The extra element keeps n = 1, which has no factors, from asking for zero elements and
  // failing.
  re_ = TryAllocate<double>(twiddles + 1);
  im_ = TryAllocate<double>(twiddles + 1);
  if (!re_ || !im_) return false;
  for (int i = 0; i < count_; ++i) {
    const Stage& st = stages_[i];
    for (int32_t p = 0; p < st.m; ++p)
      for (int32_t u = 1; u < st.radix; ++u) {
        const size_t at = st.twiddles + static_cast<size_t>(p) * static_cast<size_t>(st.radix - 1) + (u - 1);
        // Multiplying by s restates a root of the sub-length radix * m as one of n.
        UnitRoot(p * u * st.s, n, &re_[at], &im_[at]);  // p * u < radix * m: below n
      }
  }
  return true;
}

const Transforms& TransformsFor(bool wide) { return wide ? avx2::kFftTransforms : sse2::kFftTransforms; }

}  // namespace fft
