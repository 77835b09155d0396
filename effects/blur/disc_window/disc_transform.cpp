#include "disc_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "bounded.h"
#include "disc_window.h"
#include "kernel_paths.h"
#include "mean_lanes.h"

#if VFX_X86_PATHS
#include <immintrin.h>
#endif

// How the sums are made. Let D(x, y) be one of the four sums a window needs
// (alpha, and each colour times alpha) for the window around (x, y). The
// transform computes the differences D(x + 1, y) - D(x - 1, y) for the whole
// frame: the convolution of the plane with q, the disc's rows differenced,
// which is +1 at columns -h - 1 and -h and -1 at h and h + 1 of each disc
// row of half-width h. D(-1, y) and D(0, y) are summed directly from running
// row sums, and the differences, once rounded, carry them across the row.
// Differencing keeps the kernel's weight ||q||1 at four per disc row instead
// of the disc's area, which is what keeps the rounding error small (below).
//
// The four planes are carried as two complex planes (real and imaginary part
// each one plane), zero-padded to nx x ny with nx >= width + min(radius,
// width - 1) + 2 and ny >= height + min(radius, height - 1), so that the
// cyclic convolution equals the clipped one on the frame. Rows are
// transformed first (only the frame's rows, the only ones not zero), then
// each column is transformed, multiplied by q's spectrum, transformed back,
// and only the frame's rows are kept; the rows are transformed back last.
// q is odd in x and even in y, so its spectrum is -i times a real one; each
// of its rows has four taps, so its row spectra are sums of four unit roots,
// made directly.
//
// Why rounding gives the exact integer. Let u = 2^-53, N = nx * ny, x the
// complex plane (|x_j| <= sqrt(2) * 65025, at most width * height of them
// not zero), q as above with A = ||q||1 = ||q||2^2 <= 4 (2 min(radius,
// height - 1) + 1), z = x (*) q the exact cyclic convolution, F the
// unnormalised 2-D DFT (||F v||2 = sqrt(N) ||v||2) and F* its inverse without
// the 1/N.
// 1. One stage of the transform (a radix-2, -3 or -4 butterfly and its
//    twiddle factor) computes its output v' from the computed input with
//    ||v' - S v||2 <= eta ||S v||2, eta = 12u: the butterfly's additions cost
//    at most 2u (radix 2 and 4: two levels of sums whose factors +-1, +-i are
//    exact; radix 3: its sums and the product by sqrt(3)/2 stay below 4u
//    relative to its output), the complex product at most sqrt(2) * 2u, and
//    the twiddle factor, reduced exactly to the first octant before sin and
//    cos, is off by at most 4u. Each stage is sqrt(radix) times a unitary
//    map, so over L stages the relative 2-norm error is at most
//    a = (1 + eta)^L - 1 <= L eta / (1 - L eta), where L counts the
//    stages of a row and a column transform, those of a row as two at least.
// 2. X' = F x + e1, ||e1||2 <= a sqrt(N) ||x||2. The row spectra of q are
//    made directly, each element as -2 (s1 + s2) from two tabled sines off
//    by at most 4u each (unit roots as above): within 20.01u of exact. A
//    row of q has two or four taps of +-1, so its spectrum's 2-norm is at
//    least sqrt(2 nx) and its relative 2-norm error at most 14.2u < 2 eta,
//    no more than two transform stages give. Its columns are then
//    transformed and scaled by 1/N: K' = F q / N + e2,
//    ||e2||2 <= (a + 2u) ||q||2 / sqrt(N). The product P' = X' K' is off by
//    at most u |X' K'| in each element.
// 3. Every output of F* v is at most ||v||1 in magnitude, and
//    ||p r||1 <= ||p||2 ||r||2, so the errors of step 2 reach each output by
//    at most ||x||2 ||q||2 (a + (a + 2u) + a (a + 2u) + u (1 + a)(1 + a + 2u)),
//    below 3.1 a ||x||2 sqrt(A) for a <= 0.01.
// 4. The inverse transform adds e4 with ||e4||2 <= a ||F* P'||2, and
//    ||F* P||2 = ||z||2 <= ||x||2 ||q||1 = ||x||2 A (Young), so each output
//    gains at most 1.1 a ||x||2 A.
// So every difference is within E = ||x||2 (3.1 a sqrt(A) + 1.1 a A) of its
// integer, with ||x||2 <= sqrt(2 * width * height) * 65025, and the
// transform is taken only where E < 0.4. At 1080p with a disc reaching
// across the frame (L = 13, A = 8636), E is about 0.02.
namespace disc_transform {
namespace {

constexpr int kLanes = 8;  // transforms run side by side, one per lane
constexpr double kUnit = 1.0 / 9007199254740992.0;
constexpr double kStageError = 12 * kUnit;
constexpr double kMaxError = 0.4;
constexpr uint64_t kMaxBytes = uint64_t{512} << 20;
constexpr int32_t kMaxLength = 1 << 24;
constexpr int kMaxStages = 32;

template <class T>
std::unique_ptr<T[]> TryAllocate(uint64_t count) {
  if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

int StageCount(int32_t n);

// The 2^a 3^b not below n (n <= kMaxLength) with the least work, counted as
// length times stages, and 1.4 times that for multiples of 256, whose
// butterfly inputs lie a multiple of the page apart and crowd one cache set
// (measured: 3 x 1024 still pays, 9 x 256 against 3^7 does not).
int32_t TransformLength(int32_t n) {
  int64_t best = 0, bestWork = std::numeric_limits<int64_t>::max();
  for (int64_t three = 1; three < 2 * int64_t{n} + 2; three *= 3) {
    int64_t v = three;
    while (v < n) v *= 2;
    const int64_t work = (v % 256 == 0 ? 14 : 10) * v * StageCount(static_cast<int32_t>(v));
    if (work < bestWork) best = v, bestWork = work;
  }
  return static_cast<int32_t>(best);
}

int StageCount(int32_t n) {
  int stages = 0;
  while (n % 4 == 0) n /= 4, ++stages;
  while (n % 2 == 0) n /= 2, ++stages;
  while (n % 3 == 0) n /= 3, ++stages;
  return stages;
}

// exp(-2 pi i k / n) for 0 <= k < n <= kMaxLength, the angle reduced exactly to
// the first octant.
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

struct Stage {
  int32_t radix, m, s;  // sub-length radix * m, stride s (radices done so far)
  size_t twiddles;      // offset of its (radix - 1) factors per p
};

// A transform of length n = 2^a 3^b in Stockham order (no reordering pass):
// radix-4 stages, a radix-2 one if a is odd, then radix-3 stages.
class Plan {
 public:
  bool Init(int32_t n) {
    n_ = n;
    count_ = 0;
    int32_t rest = n, s = 1;
    size_t twiddles = 0;
    auto add = [&](int32_t radix) {
      const int32_t length = rest;
      stages_[count_++] = {radix, length / radix, s, twiddles};
      twiddles += static_cast<size_t>(length / radix) * static_cast<size_t>(radix - 1);
      rest /= radix, s *= radix;
    };
    while (rest % 4 == 0) add(4);
    while (rest % 2 == 0) add(2);
    while (rest % 3 == 0) add(3);
    if (rest != 1) return false;
    re_ = TryAllocate<double>(twiddles + 1);
    im_ = TryAllocate<double>(twiddles + 1);
    if (!re_ || !im_) return false;
    for (int i = 0; i < count_; ++i) {
      const Stage& st = stages_[i];
      for (int32_t p = 0; p < st.m; ++p)
        for (int32_t u = 1; u < st.radix; ++u) {
          const size_t at = st.twiddles + static_cast<size_t>(p) * static_cast<size_t>(st.radix - 1) + (u - 1);
          UnitRoot(p * u * st.s, n, &re_[at], &im_[at]);  // p * u < radix * m: below n
        }
    }
    return true;
  }
  int32_t length() const { return n_; }
  int stages() const { return count_; }
  const Stage& stage(int i) const { return stages_[i]; }
  const double* re() const { return re_.get(); }
  const double* im() const { return im_.get(); }

 private:
  int32_t n_ = 0;
  int count_ = 0;
  Stage stages_[kMaxStages];
  std::unique_ptr<double[]> re_, im_;
};

// Vectors of doubles for the stages: SSE2's two lanes, AVX2's four, or one
// double where neither exists. Each lane computes what the scalar code
// would, operation for operation (no contraction into fused products), so
// every width gives the same bits.
struct ScalarLanes {
  using V = double;
  [[maybe_unused]] static constexpr size_t kWidth = 1;
  [[gnu::always_inline]] static V Load(const double* p) { return *p; }
  [[gnu::always_inline]] static void Store(double* p, V v) { *p = v; }
  [[gnu::always_inline]] static V Splat(double v) { return v; }
  [[gnu::always_inline]] static V Add(V a, V b) { return a + b; }
  [[gnu::always_inline]] static V Sub(V a, V b) { return a - b; }
  [[gnu::always_inline]] static V Mul(V a, V b) { return a * b; }
};

// The four-lane helpers, the stages and the transforms down to TransformAvx2
// are all inlined into it (flattened), so no wide vector crosses a call and
// the ABI note about passing them does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#if VFX_X86_PATHS
struct Sse2Lanes {
  using V = __m128d;
  static constexpr size_t kWidth = 2;
  [[gnu::always_inline]] static V Load(const double* p) { return _mm_loadu_pd(p); }
  [[gnu::always_inline]] static void Store(double* p, V v) { _mm_storeu_pd(p, v); }
  [[gnu::always_inline]] static V Splat(double v) { return _mm_set1_pd(v); }
  [[gnu::always_inline]] static V Add(V a, V b) { return _mm_add_pd(a, b); }
  [[gnu::always_inline]] static V Sub(V a, V b) { return _mm_sub_pd(a, b); }
  [[gnu::always_inline]] static V Mul(V a, V b) { return _mm_mul_pd(a, b); }
};

struct Avx2Lanes {
  using V = __m256d;
  [[maybe_unused]] static constexpr size_t kWidth = 4;
  [[gnu::target("avx2")]] static V Load(const double* p) { return _mm256_loadu_pd(p); }
  [[gnu::target("avx2")]] static void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
  [[gnu::target("avx2")]] static V Splat(double v) { return _mm256_set1_pd(v); }
  [[gnu::target("avx2")]] static V Add(V a, V b) { return _mm256_add_pd(a, b); }
  [[gnu::target("avx2")]] static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
  [[gnu::target("avx2")]] static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
};
using BaselineLanes = Sse2Lanes;
#else
using BaselineLanes = ScalarLanes;
#endif

// One stage over kLanes interleaved sequences: element j of lane b at
// [j * kLanes + b]. The inverse uses the conjugate factors. A butterfly's
// kLanes lanes are a multiple of any vector width.
// kBlock: the butterflies' run of lanes when known in advance (the first
// stage's, kLanes), else 0.
template <bool kInverse, class L, size_t kBlock>
[[gnu::always_inline]] inline void RunButterflies(const Stage& st, const double* twRe, const double* twIm,
                                                  const double* __restrict xr, const double* __restrict xi,
                                                  double* __restrict yr, double* __restrict yi) {
  using V = typename L::V;
  constexpr size_t kStep = L::kWidth;
  const size_t block = kBlock != 0 ? kBlock : static_cast<size_t>(st.s) * kLanes, m = static_cast<size_t>(st.m);
  const double sign = kInverse ? -1.0 : 1.0;
  const double* wr = twRe + st.twiddles;
  const double* wi = twIm + st.twiddles;
  // Inputs t of a butterfly lie `apart` from each other, outputs `block`.
  const size_t apart = m * block;
  if (st.radix == 4) {
    for (size_t p = 0; p < m; ++p) {
      const double* ar = xr + p * block;
      const double* ai = xi + p * block;
      double* outR = yr + 4 * p * block;
      double* outI = yi + 4 * p * block;
      // The butterfly in two halves, each reading all four inputs: outputs 0
      // and 2 from the sums t0, t2, then 1 and 3 from the differences t1, t3.
      // Each half keeps few enough vectors and pointers live for 32-bit x86
      // (eight vector registers, seven general ones), and every output is
      // the same expression as in one pass.
      {
        const V w2r = L::Splat(wr[3 * p + 1]), w2i = L::Splat(sign * wi[3 * p + 1]);
        const double *a = ar, *b = ai;
        double *o = outR, *q = outI;
        for (const double* end = ar + block; a != end; a += kStep, b += kStep, o += kStep, q += kStep) {
          const V t0r = L::Add(L::Load(a), L::Load(a + 2 * apart));
          const V t2r = L::Add(L::Load(a + apart), L::Load(a + 3 * apart));
          L::Store(o, L::Add(t0r, t2r));
          const V b2r = L::Sub(t0r, t2r);
          const V t0i = L::Add(L::Load(b), L::Load(b + 2 * apart));
          const V t2i = L::Add(L::Load(b + apart), L::Load(b + 3 * apart));
          L::Store(q, L::Add(t0i, t2i));
          const V b2i = L::Sub(t0i, t2i);
          L::Store(o + 2 * block, L::Sub(L::Mul(b2r, w2r), L::Mul(b2i, w2i)));
          L::Store(q + 2 * block, L::Add(L::Mul(b2r, w2i), L::Mul(b2i, w2r)));
        }
      }
      const V w1r = L::Splat(wr[3 * p]), w1i = L::Splat(sign * wi[3 * p]);
      const V w3r = L::Splat(wr[3 * p + 2]), w3i = L::Splat(sign * wi[3 * p + 2]);
      double *o = outR + block, *q = outI + block;
      for (const double* end = ar + block; ar != end; ar += kStep, ai += kStep, o += kStep, q += kStep) {
        const V t1r = L::Sub(L::Load(ar), L::Load(ar + 2 * apart));
        const V t3r = L::Sub(L::Load(ar + apart), L::Load(ar + 3 * apart));
        const V t1i = L::Sub(L::Load(ai), L::Load(ai + 2 * apart));
        const V t3i = L::Sub(L::Load(ai + apart), L::Load(ai + 3 * apart));
        // Forward: y1 = t1 - i t3, y3 = t1 + i t3; the inverse swaps them.
        const V b1r = kInverse ? L::Sub(t1r, t3i) : L::Add(t1r, t3i);
        const V b1i = kInverse ? L::Add(t1i, t3r) : L::Sub(t1i, t3r);
        L::Store(o, L::Sub(L::Mul(b1r, w1r), L::Mul(b1i, w1i)));
        L::Store(q, L::Add(L::Mul(b1r, w1i), L::Mul(b1i, w1r)));
        const V b3r = kInverse ? L::Add(t1r, t3i) : L::Sub(t1r, t3i);
        const V b3i = kInverse ? L::Sub(t1i, t3r) : L::Add(t1i, t3r);
        L::Store(o + 2 * block, L::Sub(L::Mul(b3r, w3r), L::Mul(b3i, w3i)));
        L::Store(q + 2 * block, L::Add(L::Mul(b3r, w3i), L::Mul(b3i, w3r)));
      }
    }
  } else if (st.radix == 2) {
    for (size_t p = 0; p < m; ++p) {
      const V w1r = L::Splat(wr[p]), w1i = L::Splat(sign * wi[p]);
      const double* ar = xr + p * block;
      const double* ai = xi + p * block;
      double* outR = yr + 2 * p * block;
      double* outI = yi + 2 * p * block;
      for (const double* end = ar + block; ar != end; ar += kStep, ai += kStep, outR += kStep, outI += kStep) {
        const V x0r = L::Load(ar), x1r = L::Load(ar + apart);
        L::Store(outR, L::Add(x0r, x1r));
        const V dr = L::Sub(x0r, x1r);
        const V x0i = L::Load(ai), x1i = L::Load(ai + apart);
        L::Store(outI, L::Add(x0i, x1i));
        const V di = L::Sub(x0i, x1i);
        L::Store(outR + block, L::Sub(L::Mul(dr, w1r), L::Mul(di, w1i)));
        L::Store(outI + block, L::Add(L::Mul(dr, w1i), L::Mul(di, w1r)));
      }
    }
  } else {
    // exp(-2 pi i / 3) = -1/2 - i sqrt(3)/2.
    const V h = L::Splat(kInverse ? -0.86602540378443864676 : 0.86602540378443864676);
    const V half = L::Splat(0.5);
    for (size_t p = 0; p < m; ++p) {
      const V w1r = L::Splat(wr[2 * p]), w1i = L::Splat(sign * wi[2 * p]);
      const V w2r = L::Splat(wr[2 * p + 1]), w2i = L::Splat(sign * wi[2 * p + 1]);
      const double* ar = xr + p * block;
      const double* ai = xi + p * block;
      double* outR = yr + 3 * p * block;
      double* outI = yi + 3 * p * block;
      // Moving pointers and the two distances keep six general registers
      // busy; each value is used soon after it is made.
      for (const double* end = ar + block; ar != end; ar += kStep, ai += kStep, outR += kStep, outI += kStep) {
        const V x1r = L::Load(ar + apart), x2r = L::Load(ar + 2 * apart), x0r = L::Load(ar);
        const V sr = L::Add(x1r, x2r), dr = L::Mul(h, L::Sub(x1r, x2r));
        L::Store(outR, L::Add(x0r, sr));
        const V mr = L::Sub(x0r, L::Mul(half, sr));
        const V x1i = L::Load(ai + apart), x2i = L::Load(ai + 2 * apart), x0i = L::Load(ai);
        const V si = L::Add(x1i, x2i), di = L::Mul(h, L::Sub(x1i, x2i));
        L::Store(outI, L::Add(x0i, si));
        const V mi = L::Sub(x0i, L::Mul(half, si));
        const V b1r = L::Add(mr, di), b1i = L::Sub(mi, dr);
        L::Store(outR + block, L::Sub(L::Mul(b1r, w1r), L::Mul(b1i, w1i)));
        L::Store(outI + block, L::Add(L::Mul(b1r, w1i), L::Mul(b1i, w1r)));
        const V b2r = L::Sub(mr, di), b2i = L::Add(mi, dr);
        L::Store(outR + 2 * block, L::Sub(L::Mul(b2r, w2r), L::Mul(b2i, w2i)));
        L::Store(outI + 2 * block, L::Add(L::Mul(b2r, w2i), L::Mul(b2i, w2r)));
      }
    }
  }
}

// One run of radix-3 butterflies whose inputs beyond the first kInputs are
// known zero and whose outputs beyond the first kOutputs are not wanted.
// Leaving out the additions of those zeros changes no value but the sign of
// a zero (x + 0 is x for every x but -0, and a zero's sign reaches only
// zeros), which the rounding of the sums maps alike; so the pruned runs stay
// within the rounding bound above and give the same sums.
template <bool kInverse, class L, int kInputs, int kOutputs>
[[gnu::always_inline]] inline void Radix3Run(const double* ar, const double* ai, size_t count, size_t apart,
                                             size_t block, typename L::V w1r, typename L::V w1i, typename L::V w2r,
                                             typename L::V w2i, double* outR, double* outI) {
  using V = typename L::V;
  constexpr size_t kStep = L::kWidth;
  const V h = L::Splat(kInverse ? -0.86602540378443864676 : 0.86602540378443864676);
  const V half = L::Splat(0.5);
  for (size_t k = 0; k < count; k += kStep) {
    const V x0r = L::Load(ar + k), x0i = L::Load(ai + k);
    V y0r = x0r, y0i = x0i, mr = x0r, mi = x0i, dr = L::Splat(0.0), di = dr;
    if constexpr (kInputs > 1) {
      const V x1r = L::Load(ar + k + apart), x1i = L::Load(ai + k + apart);
      V sr = x1r, si = x1i, er = x1r, ei = x1i;
      if constexpr (kInputs > 2) {
        const V x2r = L::Load(ar + k + 2 * apart), x2i = L::Load(ai + k + 2 * apart);
        sr = L::Add(x1r, x2r), si = L::Add(x1i, x2i), er = L::Sub(x1r, x2r), ei = L::Sub(x1i, x2i);
      }
      y0r = L::Add(x0r, sr), y0i = L::Add(x0i, si);
      if constexpr (kOutputs > 1) {
        mr = L::Sub(x0r, L::Mul(half, sr)), mi = L::Sub(x0i, L::Mul(half, si));
        dr = L::Mul(h, er), di = L::Mul(h, ei);
      }
    }
    L::Store(outR + k, y0r);
    L::Store(outI + k, y0i);
    if constexpr (kOutputs > 1) {
      const V b1r = kInputs > 1 ? L::Add(mr, di) : mr, b1i = kInputs > 1 ? L::Sub(mi, dr) : mi;
      L::Store(outR + block + k, L::Sub(L::Mul(b1r, w1r), L::Mul(b1i, w1i)));
      L::Store(outI + block + k, L::Add(L::Mul(b1r, w1i), L::Mul(b1i, w1r)));
    }
    if constexpr (kOutputs > 2) {
      const V b2r = kInputs > 1 ? L::Sub(mr, di) : mr, b2i = kInputs > 1 ? L::Add(mi, dr) : mi;
      L::Store(outR + 2 * block + k, L::Sub(L::Mul(b2r, w2r), L::Mul(b2i, w2i)));
      L::Store(outI + 2 * block + k, L::Add(L::Mul(b2r, w2i), L::Mul(b2i, w2r)));
    }
  }
}

// A first radix-3 stage whose sequences are zero from element `live` on:
// butterfly p reads elements p, p + m and p + 2m, those below live only.
template <bool kInverse, class L>
[[gnu::always_inline]] inline void RunFirstRadix3(const Stage& st, const double* twRe, const double* twIm,
                                                  int32_t live, const double* __restrict xr,
                                                  const double* __restrict xi, double* __restrict yr,
                                                  double* __restrict yi) {
  const double sign = kInverse ? -1.0 : 1.0;
  const double* wr = twRe + st.twiddles;
  const double* wi = twIm + st.twiddles;
  const size_t m = static_cast<size_t>(st.m), apart = m * kLanes;
  for (size_t p = 0; p < m; ++p) {
    const auto w1r = L::Splat(wr[2 * p]), w1i = L::Splat(sign * wi[2 * p]);
    const auto w2r = L::Splat(wr[2 * p + 1]), w2i = L::Splat(sign * wi[2 * p + 1]);
    const double* ar = xr + p * kLanes;
    const double* ai = xi + p * kLanes;
    double* outR = yr + 3 * p * kLanes;
    double* outI = yi + 3 * p * kLanes;
    const int64_t at = static_cast<int64_t>(p);
    if (at + 2 * st.m < live) {
      Radix3Run<kInverse, L, 3, 3>(ar, ai, kLanes, apart, kLanes, w1r, w1i, w2r, w2i, outR, outI);
    } else if (at + st.m < live) {
      Radix3Run<kInverse, L, 2, 3>(ar, ai, kLanes, apart, kLanes, w1r, w1i, w2r, w2i, outR, outI);
    } else if (at < live) {
      Radix3Run<kInverse, L, 1, 3>(ar, ai, kLanes, apart, kLanes, w1r, w1i, w2r, w2i, outR, outI);
    } else {
      std::fill_n(outR, 3 * kLanes, 0.0);
      std::fill_n(outI, 3 * kLanes, 0.0);
    }
  }
}

// The same for a first radix-4 stage: inputs beyond the first kInputs of
// each butterfly are zero.
template <bool kInverse, class L, int kInputs>
[[gnu::always_inline]] inline void Radix4Run(const double* ar, const double* ai, size_t apart, typename L::V w1r,
                                             typename L::V w1i, typename L::V w2r, typename L::V w2i,
                                             typename L::V w3r, typename L::V w3i, double* outR, double* outI) {
  using V = typename L::V;
  constexpr size_t kStep = L::kWidth;
  for (size_t k = 0; k < kLanes; k += kStep) {
    const V x0r = L::Load(ar + k), x0i = L::Load(ai + k);
    V t0r = x0r, t0i = x0i, t1r = x0r, t1i = x0i;
    if constexpr (kInputs > 2) {
      const V x2r = L::Load(ar + k + 2 * apart), x2i = L::Load(ai + k + 2 * apart);
      t0r = L::Add(x0r, x2r), t0i = L::Add(x0i, x2i), t1r = L::Sub(x0r, x2r), t1i = L::Sub(x0i, x2i);
    }
    V y0r = t0r, y0i = t0i, b2r = t0r, b2i = t0i, b1r = t1r, b1i = t1i, b3r = t1r, b3i = t1i;
    if constexpr (kInputs > 1) {
      const V x1r = L::Load(ar + k + apart), x1i = L::Load(ai + k + apart);
      V t2r = x1r, t2i = x1i, t3r = x1r, t3i = x1i;
      if constexpr (kInputs > 3) {
        const V x3r = L::Load(ar + k + 3 * apart), x3i = L::Load(ai + k + 3 * apart);
        t2r = L::Add(x1r, x3r), t2i = L::Add(x1i, x3i), t3r = L::Sub(x1r, x3r), t3i = L::Sub(x1i, x3i);
      }
      y0r = L::Add(t0r, t2r), y0i = L::Add(t0i, t2i), b2r = L::Sub(t0r, t2r), b2i = L::Sub(t0i, t2i);
      // Forward: y1 = t1 - i t3, y3 = t1 + i t3; the inverse swaps them.
      b1r = kInverse ? L::Sub(t1r, t3i) : L::Add(t1r, t3i);
      b1i = kInverse ? L::Add(t1i, t3r) : L::Sub(t1i, t3r);
      b3r = kInverse ? L::Add(t1r, t3i) : L::Sub(t1r, t3i);
      b3i = kInverse ? L::Sub(t1i, t3r) : L::Add(t1i, t3r);
    }
    L::Store(outR + k, y0r);
    L::Store(outI + k, y0i);
    L::Store(outR + kLanes + k, L::Sub(L::Mul(b1r, w1r), L::Mul(b1i, w1i)));
    L::Store(outI + kLanes + k, L::Add(L::Mul(b1r, w1i), L::Mul(b1i, w1r)));
    L::Store(outR + 2 * kLanes + k, L::Sub(L::Mul(b2r, w2r), L::Mul(b2i, w2i)));
    L::Store(outI + 2 * kLanes + k, L::Add(L::Mul(b2r, w2i), L::Mul(b2i, w2r)));
    L::Store(outR + 3 * kLanes + k, L::Sub(L::Mul(b3r, w3r), L::Mul(b3i, w3i)));
    L::Store(outI + 3 * kLanes + k, L::Add(L::Mul(b3r, w3i), L::Mul(b3i, w3r)));
  }
}

template <bool kInverse, class L>
[[gnu::always_inline]] inline void RunFirstRadix4(const Stage& st, const double* twRe, const double* twIm,
                                                  int32_t live, const double* __restrict xr,
                                                  const double* __restrict xi, double* __restrict yr,
                                                  double* __restrict yi) {
  const double sign = kInverse ? -1.0 : 1.0;
  const double* wr = twRe + st.twiddles;
  const double* wi = twIm + st.twiddles;
  const size_t m = static_cast<size_t>(st.m), apart = m * kLanes;
  for (size_t p = 0; p < m; ++p) {
    const auto w1r = L::Splat(wr[3 * p]), w1i = L::Splat(sign * wi[3 * p]);
    const auto w2r = L::Splat(wr[3 * p + 1]), w2i = L::Splat(sign * wi[3 * p + 1]);
    const auto w3r = L::Splat(wr[3 * p + 2]), w3i = L::Splat(sign * wi[3 * p + 2]);
    const double* ar = xr + p * kLanes;
    const double* ai = xi + p * kLanes;
    double* outR = yr + 4 * p * kLanes;
    double* outI = yi + 4 * p * kLanes;
    const int64_t at = static_cast<int64_t>(p);
    if (at + 3 * st.m < live) {
      Radix4Run<kInverse, L, 4>(ar, ai, apart, w1r, w1i, w2r, w2i, w3r, w3i, outR, outI);
    } else if (at + 2 * st.m < live) {
      Radix4Run<kInverse, L, 3>(ar, ai, apart, w1r, w1i, w2r, w2i, w3r, w3i, outR, outI);
    } else if (at + st.m < live) {
      Radix4Run<kInverse, L, 2>(ar, ai, apart, w1r, w1i, w2r, w2i, w3r, w3i, outR, outI);
    } else if (at < live) {
      Radix4Run<kInverse, L, 1>(ar, ai, apart, w1r, w1i, w2r, w2i, w3r, w3i, outR, outI);
    } else {
      std::fill_n(outR, 4 * kLanes, 0.0);
      std::fill_n(outI, 4 * kLanes, 0.0);
    }
  }
}

// A last radix-3 stage (m = 1) of which only elements below `wanted` are
// read: its outputs u s + j, j < s.
template <bool kInverse, class L>
[[gnu::always_inline]] inline void RunLastRadix3(const Stage& st, const double* twRe, const double* twIm,
                                                 int32_t wanted, const double* __restrict xr,
                                                 const double* __restrict xi, double* __restrict yr,
                                                 double* __restrict yi) {
  const double sign = kInverse ? -1.0 : 1.0;
  const double* wr = twRe + st.twiddles;
  const double* wi = twIm + st.twiddles;
  const size_t block = static_cast<size_t>(st.s) * kLanes;
  const auto w1r = L::Splat(wr[0]), w1i = L::Splat(sign * wi[0]);
  const auto w2r = L::Splat(wr[1]), w2i = L::Splat(sign * wi[1]);
  size_t need[3];  // doubles of each output run wanted
  for (int u = 0; u < 3; ++u)
    need[u] = static_cast<size_t>(std::clamp<int64_t>(int64_t{wanted} - int64_t{u} * st.s, 0, st.s)) * kLanes;
  Radix3Run<kInverse, L, 3, 3>(xr, xi, need[2], block, block, w1r, w1i, w2r, w2i, yr, yi);
  Radix3Run<kInverse, L, 3, 2>(xr + need[2], xi + need[2], need[1] - need[2], block, block, w1r, w1i, w2r, w2i,
                               yr + need[2], yi + need[2]);
  Radix3Run<kInverse, L, 3, 1>(xr + need[1], xi + need[1], need[0] - need[1], block, block, w1r, w1i, w2r, w2i,
                               yr + need[1], yi + need[1]);
}

// The first stage's butterflies span kLanes elements each, a few vectors: a
// known count lets the compiler unroll them and address the outputs by
// constant offsets, where the 32-bit build would otherwise spend as much on
// each butterfly's set-up as on its arithmetic.
template <bool kInverse, class L>
[[gnu::always_inline]] inline void RunStage(const Stage& st, const double* twRe, const double* twIm,
                                            const double* __restrict xr, const double* __restrict xi,
                                            double* __restrict yr, double* __restrict yi) {
  if (st.s == 1) {
    RunButterflies<kInverse, L, kLanes>(st, twRe, twIm, xr, xi, yr, yi);
  } else {
    RunButterflies<kInverse, L, 0>(st, twRe, twIm, xr, xi, yr, yi);
  }
}

// The transform of the kLanes sequences in (re, im), using (workRe, workIm)
// of the same size; returns whether the result is left in the work arrays
// (an odd number of stages) rather than in re, im.
// The sequences are zero from element `live` on, and only elements below
// `wanted` of the result are read; radix-3 first and last stages skip what
// that spares, as does a radix-4 first stage (the others run whole: where a
// first stage is radix 2, the zeros must be in place).
template <bool kInverse, class L>
[[gnu::always_inline]] inline bool TransformTo(const Plan& plan, double* re, double* im, double* workRe,
                                               double* workIm, int32_t live, int32_t wanted) {
  double *xr = re, *xi = im, *yr = workRe, *yi = workIm;
  const int last = plan.stages() - 1;
  for (int i = 0; i <= last; ++i) {
    const Stage& st = plan.stage(i);
    if (i == 0 && st.radix == 3 && live < plan.length()) {
      RunFirstRadix3<kInverse, L>(st, plan.re(), plan.im(), live, xr, xi, yr, yi);
    } else if (i == 0 && st.radix == 4 && live < plan.length()) {
      RunFirstRadix4<kInverse, L>(st, plan.re(), plan.im(), live, xr, xi, yr, yi);
    } else if (i == last && i > 0 && st.radix == 3 && wanted < plan.length()) {
      RunLastRadix3<kInverse, L>(st, plan.re(), plan.im(), wanted, xr, xi, yr, yi);
    } else {
      RunStage<kInverse, L>(st, plan.re(), plan.im(), xr, xi, yr, yi);
    }
    std::swap(xr, yr), std::swap(xi, yi);
  }
  return xr != re;
}

// Whether a transform reads its sequences' zeros from element `live` on
// (else they need not be stored).
inline bool ReadsZeros(const Plan& plan) { return plan.stages() == 0 || plan.stage(0).radix == 2; }

using TransformFn = bool (*)(const Plan&, double*, double*, double*, double*, int32_t, int32_t);

template <bool kInverse>
bool TransformBaseline(const Plan& plan, double* re, double* im, double* workRe, double* workIm, int32_t live,
                       int32_t wanted) {
  return TransformTo<kInverse, BaselineLanes>(plan, re, im, workRe, workIm, live, wanted);
}

// clang does not pass the target on to the templates it flattens into
// TransformAvx2, so its builds (the fuzz targets) run the two-lane stages.
#if VFX_X86_PATHS && !defined(__clang__)
// Flattened: the four-lane helpers carry the target and inline only here.
template <bool kInverse>
[[gnu::target("avx2"), gnu::flatten]] bool TransformAvx2(const Plan& plan, double* re, double* im, double* workRe,
                                                          double* workIm, int32_t live, int32_t wanted) {
  return TransformTo<kInverse, Avx2Lanes>(plan, re, im, workRe, workIm, live, wanted);
}
constexpr bool kHasAvx2Variant = true;
#else
template <bool kInverse>
bool TransformAvx2(const Plan& plan, double* re, double* im, double* workRe, double* workIm, int32_t live,
                   int32_t wanted) {
  return TransformTo<kInverse, BaselineLanes>(plan, re, im, workRe, workIm, live, wanted);
}
constexpr bool kHasAvx2Variant = false;
#endif
#pragma GCC diagnostic pop

// The planes' row spectra are kept in blocks of kLanes rows, each block
// laid out as the lanes are (element kx of row y at
// [((y / kLanes) * nx + kx) * kLanes + y % kLanes]): a block of rows moves as
// one run, and a block of columns as runs of kLanes x kLanes.

// dst[k * kLanes + b] = src[b * kLanes + k]: one tile of kLanes x kLanes
// turned from rows to columns or back.
inline void TransposeTile(const double* __restrict src, double* __restrict dst) {
#if VFX_X86_PATHS
  for (size_t b = 0; b < kLanes; b += 2)
    for (size_t k = 0; k < kLanes; k += 2) {
      const __m128d upper = _mm_loadu_pd(src + b * kLanes + k), lower = _mm_loadu_pd(src + (b + 1) * kLanes + k);
      _mm_storeu_pd(dst + k * kLanes + b, _mm_unpacklo_pd(upper, lower));
      _mm_storeu_pd(dst + (k + 1) * kLanes + b, _mm_unpackhi_pd(upper, lower));
    }
#else
  for (size_t b = 0; b < kLanes; ++b)
    for (size_t k = 0; k < kLanes; ++k) dst[k * kLanes + b] = src[b * kLanes + k];
#endif
}

// Columns first .. first + count - 1, rows 0 .. rows - 1, to and from the
// interleaved layout.
void GatherColumns(const double* plane, size_t nx, size_t first, size_t rows, size_t count, double* lanes) {
  for (size_t y0 = 0; y0 < rows; y0 += kLanes) {
    const double* block = plane + (y0 * nx + first * kLanes);
    const size_t within = std::min<size_t>(kLanes, rows - y0);
    if (count == kLanes && within == kLanes) {
      TransposeTile(block, lanes + y0 * kLanes);
      continue;
    }
    for (size_t b = 0; b < count; ++b)
      for (size_t k = 0; k < within; ++k) lanes[(y0 + k) * kLanes + b] = block[b * kLanes + k];
  }
}

void ScatterColumns(const double* lanes, size_t nx, size_t first, size_t rows, size_t count, double* plane) {
  for (size_t y0 = 0; y0 < rows; y0 += kLanes) {
    double* block = plane + (y0 * nx + first * kLanes);
    const size_t within = std::min<size_t>(kLanes, rows - y0);
    if (count == kLanes && within == kLanes) {
      TransposeTile(lanes + y0 * kLanes, block);
      continue;
    }
    for (size_t b = 0; b < count; ++b)
      for (size_t k = 0; k < within; ++k) block[b * kLanes + k] = lanes[(y0 + k) * kLanes + b];
  }
}

// The nearest integer to v, |v| < 2^51: adding 1.5 * 2^52 rounds it to an
// integer, which taking it away again leaves exactly.
inline double Nearest(double v) {
  constexpr double kShift = 6755399441055744.0;
  return (v + kShift) - kShift;
}

// One row's means from its windows' tap counts and sums ({blue, green, red,
// alpha} per window, as doubles), into out. The memory bound keeps a frame
// within 2^24 pixels, so every sum is an integer below 2^40, which a double
// holds exactly.
using RowMeansFn = void (*)(const uint32_t* taps, const double* sums, size_t count, Pixel* out);

// v, a whole number in [0, 2^52), as an integer. 32-bit x86 converts 64-bit
// integers only through x87, so there the halves are converted apart, each
// exactly (scaling by 2^-32 is exact and the truncation is the floor).
inline uint64_t WholeToUint64(double v) {
#if UINTPTR_MAX > 0xffffffffu
  return static_cast<uint64_t>(static_cast<int64_t>(v));
#else
  const auto high = static_cast<uint32_t>(static_cast<int32_t>(v * (1.0 / 4294967296.0)));
  const double low = v - ToDouble(high) * 4294967296.0;
  const uint32_t lowBits = static_cast<uint32_t>(static_cast<int32_t>(low - 2147483648.0)) + 0x80000000u;
  return uint64_t{high} << 32 | lowBits;
#endif
}

void RowMeansPlain(const uint32_t* taps, const double* sums, size_t count, Pixel* out) {
  uint32_t lastTaps = 0;
  double perTap = 0.0;
  for (size_t x = 0; x < count; ++x, sums += 4) {
    if (taps[x] != lastTaps) lastTaps = taps[x], perTap = 1.0 / ToDouble(lastTaps);
    out[x] = WindowMean<uint64_t>(taps[x], perTap, WholeToUint64(sums[3]), WholeToUint64(sums[2]),
                                  WholeToUint64(sums[1]), WholeToUint64(sums[0]));
  }
}

#if VFX_X86_PATHS
// The lanes divide n = s + d / 2 by d, d the tap count for alpha and the
// alpha sum for the colours, and truncate. That is WindowMean's
// floor((s + floor(d / 2)) / d): for odd d, 2s + d is odd, so no multiple of
// 2d, and floor((2s + d) / 2d) = floor((2s + d - 1) / 2d). The quotient is
// below 256 and d below 2^33, so where it is not an integer it lies at least
// 1 / 2d > 2^-46 below the next one, farther than the division's rounding
// (half an ulp below 256, 2^-46) can move it.

// One window's numerators s + d / 2 and divisors d, in lanes {blue, green}
// and {red, alpha}. A window of no alpha has colour sums of 0 too: dividing
// them by 1 instead gives its Pixel 0 without dividing by zero.
[[gnu::always_inline]] inline void MeanOperands(const double* sums, uint32_t taps, __m128d* numerators,
                                                __m128d* divisors) {
  const double alpha = sums[3], t = ToDouble(taps), perAlpha = alpha == 0 ? 1.0 : alpha;
  numerators[0] = _mm_add_pd(_mm_loadu_pd(sums), _mm_set1_pd(0.5 * alpha));
  numerators[1] = _mm_add_pd(_mm_loadu_pd(sums + 2), _mm_set_pd(0.5 * t, 0.5 * alpha));
  divisors[0] = _mm_set1_pd(perAlpha), divisors[1] = _mm_set_pd(t, perAlpha);
}

void RowMeansSse2(const uint32_t* taps, const double* sums, size_t count, Pixel* out) {
  for (size_t x = 0; x < count; ++x, sums += 4) {
    __m128d n[2], d[2];
    MeanOperands(sums, taps[x], n, d);
    const __m128i quotients =
        _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_div_pd(n[0], d[0])), _mm_cvttpd_epi32(_mm_div_pd(n[1], d[1])));
    out[x] = PackMeans(quotients);
  }
}

// The same divisions, all four lanes in one.
[[gnu::target("avx2")]] void RowMeansAvx2(const uint32_t* taps, const double* sums, size_t count, Pixel* out) {
  for (size_t x = 0; x < count; ++x, sums += 4) {
    __m128d n[2], d[2];
    MeanOperands(sums, taps[x], n, d);
    const __m256d quotients = _mm256_div_pd(_mm256_set_m128d(n[1], n[0]), _mm256_set_m128d(d[1], d[0]));
    out[x] = PackMeans(_mm256_cvttpd_epi32(quotients));
  }
}
#endif

RowMeansFn ChooseRowMeans() {
  switch (ActiveKernelPath()) {
#if VFX_X86_PATHS
    case KernelPath::kAvx2: return RowMeansAvx2;
    case KernelPath::kSse2: return RowMeansSse2;
#endif
    default: return RowMeansPlain;
  }
}

struct Geometry {
  int32_t height = 0, width = 0, radius = 0;
  int32_t reachX = 0, reachY = 0;  // the disc's reach that can matter inside the frame
  int32_t nx = 0, ny = 0;
  bool exact = false;  // whether the sums are proven exact and fit the memory
  uint64_t bytes = 0;
};

// Columns of the kept column transforms: whole blocks of kLanes.
uint64_t KeptColumns(int32_t nx) { return (static_cast<uint64_t>(nx) + kLanes - 1) / kLanes * kLanes; }

// keep: with the source's column transforms kept for later passes. The
// bound holds for every smaller disc at the same size too: it grows with the
// disc's reach only.
Geometry Layout(int32_t height, int32_t width, int32_t radius, bool keep) {
  Geometry g;
  if (height <= 0 || width <= 0 || radius <= 0) return g;
  g.height = height, g.width = width, g.radius = radius;
  g.reachX = std::min(radius, width - 1);
  g.reachY = std::min(radius, height - 1);
  if (int64_t{width} + g.reachX + 2 > kMaxLength || int64_t{height} + g.reachY > kMaxLength) return g;
  g.nx = TransformLength(width + g.reachX + 2);
  g.ny = TransformLength(height + g.reachY);
  // q's row spectra count as two row stages at least (see above).
  const double stages = std::max(StageCount(g.nx), 2) + StageCount(g.ny);
  const double a = stages * kStageError / (1.0 - stages * kStageError);
  const double weight = 4.0 * (2.0 * g.reachY + 1.0);
  const double xNorm = std::sqrt(2.0 * ToDouble(static_cast<uint64_t>(SizeProduct(height, width)))) * 65025.0;
  if (xNorm * (3.1 * a * std::sqrt(weight) + 1.1 * a * weight) >= kMaxError) return g;
  const uint64_t longest = static_cast<uint64_t>(std::max(g.nx, g.ny));
  const uint64_t columns = static_cast<uint64_t>(width), rows = static_cast<uint64_t>(height);
  g.bytes = 8 * (4 * static_cast<uint64_t>(g.nx) * (rows + kLanes) + g.nx + 8 * (longest * kLanes + 72) + 8 * rows +
                 4 * (columns + 1) + 4 * columns) +
            4 * (columns + 3 * (static_cast<uint64_t>(g.reachY) + 1));
  if (keep) g.bytes += 8 * 4 * KeptColumns(g.nx) * static_cast<uint64_t>(g.ny);
  g.exact = g.bytes <= kMaxBytes;
  return g;
}

// Sliding costs a unit per pixel and window row; a transform element and
// stage costs about kTransformUnit of it. A later pass over kept column
// transforms skips the forward transforms.
// Keeping the column transforms costs their first touch, writing them once
// and reading them back in every later pass, about kKeptByteCost a byte
// (measured at 1080p: keeping pays from about three later passes on).
struct Costs {
  double alone, later, keeping;
};

Costs TransformCosts(const Geometry& g) {
  constexpr double kTransformUnit = 2.0;
  constexpr double kKeptByteCost = 3.8;
  const double rows = 2.0 * g.height * g.nx * StageCount(g.nx);
  const double columns = 2.0 * static_cast<double>(g.nx) * g.ny * StageCount(g.ny);
  const double keptBytes = 32.0 * ToDouble(KeptColumns(g.nx)) * g.ny;
  return {kTransformUnit * (2 * (rows + columns) + 0.25 * columns), kTransformUnit * (rows + 1.25 * columns),
          kKeptByteCost * keptBytes};
}

double SlideCost(int32_t height, int32_t width, int32_t radius) {
  const double pixels = ToDouble(static_cast<uint64_t>(SizeProduct(height, width)));
  return pixels * std::min<double>(2.0 * radius + 1.0, height);
}

}  // namespace

// The working state of the transform at the size of its largest disc.
class Sums {
 public:
  // keep: the source's transforms are made by the first call of Means and
  // kept for the later ones.
  bool Init(const Pixel* source, int32_t height, int32_t width, int32_t radius, bool wide, bool keep);
  // The means of the disc of `radius` (at most Init's) into means.
  void Means(int32_t radius, Pixel* means);

 private:
  Geometry g_;
  const Pixel* source_ = nullptr;
  bool keep_ = false, made_ = false;
  TransformFn forward_ = nullptr, inverse_ = nullptr;
  Plan rowPlan_, columnPlan_;
  std::unique_ptr<double[]> spectraRe_[2], spectraIm_[2];  // row spectra, in blocks of kLanes rows
  std::unique_ptr<double[]> keptRe_[2], keptIm_[2];        // column transforms, in blocks of kLanes columns
  std::unique_ptr<double[]> scratch_;
  double *laneRe_[2] = {}, *laneIm_[2] = {};
  double *workRe_ = nullptr, *workIm_ = nullptr, *discRe_ = nullptr, *discIm_ = nullptr;
  std::unique_ptr<double[]> sines_;       // sin(2 pi j / nx)
  std::unique_ptr<int32_t[]> outerAt_, innerAt_;  // by disc row: the angles' indices at the next column
  std::unique_ptr<uint64_t[]> starts_;    // D(-1, y) and D(0, y), four sums each
  std::unique_ptr<uint64_t[]> prefix_;
  std::unique_ptr<uint32_t[]> taps_;
  std::unique_ptr<double[]> rowSums_;  // one row's window sums
  RowMeansFn rowMeans_ = nullptr;
  std::unique_ptr<int32_t[]> halfWidths_;
};

bool Sums::Init(const Pixel* source, int32_t height, int32_t width, int32_t radius, bool wide, bool keep) {
  g_ = Layout(height, width, radius, keep);
  if (!g_.exact) return false;
  source_ = source, keep_ = keep, made_ = false;
  const size_t nx = static_cast<size_t>(g_.nx), ny = static_cast<size_t>(g_.ny);
  const size_t rows = static_cast<size_t>(height), columns = static_cast<size_t>(width);
  const size_t longest = std::max(nx, ny);
  const size_t reach = static_cast<size_t>(g_.reachY);

  if (!rowPlan_.Init(g_.nx) || !columnPlan_.Init(g_.ny)) return false;
  const size_t paddedRows = (rows + kLanes - 1) / kLanes * kLanes;
  for (int p = 0; p < 2; ++p) {
    spectraRe_[p] = TryAllocate<double>(nx * paddedRows);
    spectraIm_[p] = TryAllocate<double>(nx * paddedRows);
    if (!spectraRe_[p] || !spectraIm_[p]) return false;
    if (keep) {
      keptRe_[p] = TryAllocate<double>(KeptColumns(g_.nx) * ny);
      keptIm_[p] = TryAllocate<double>(KeptColumns(g_.nx) * ny);
      if (!keptRe_[p] || !keptIm_[p]) return false;
    }
  }
  // Scratch: each plane's lanes, the transform's work, q's columns; carved
  // from one block, each array nine cache lines further on than a multiple
  // of the page, so that arrays whose lengths are multiples of it do not
  // share cache sets.
  const size_t spacing = longest * kLanes + 72;
  scratch_ = TryAllocate<double>(8 * spacing);
  if (!scratch_) return false;
  double* carved = scratch_.get();
  auto carve = [&] {
    double* array = carved;
    carved += spacing;
    return array;
  };
  laneRe_[0] = carve(), laneIm_[0] = carve(), laneRe_[1] = carve(), laneIm_[1] = carve();
  workRe_ = carve(), workIm_ = carve(), discRe_ = carve(), discIm_ = carve();
  sines_ = TryAllocate<double>(nx);
  outerAt_ = TryAllocate<int32_t>(reach + 1);
  innerAt_ = TryAllocate<int32_t>(reach + 1);
  starts_ = TryAllocate<uint64_t>(rows * 8);
  prefix_ = TryAllocate<uint64_t>((columns + 1) * 4);
  taps_ = TryAllocate<uint32_t>(columns);
  rowSums_ = TryAllocate<double>(columns * 4);
  halfWidths_ = TryAllocate<int32_t>(reach + 1);
  if (!sines_ || !outerAt_ || !innerAt_ || !starts_ || !prefix_ || !taps_ || !rowSums_ || !halfWidths_) return false;
  rowMeans_ = ChooseRowMeans();
  for (int32_t j = 0; j < g_.nx; ++j) {
    double re, im;
    UnitRoot(j, g_.nx, &re, &im);
    sines_[j] = -im;
  }

  const bool avx2 = wide && kHasAvx2Variant;
  forward_ = avx2 ? TransformAvx2<false> : TransformBaseline<false>;
  inverse_ = avx2 ? TransformAvx2<true> : TransformBaseline<true>;
  return true;
}

void Sums::Means(int32_t radius, Pixel* means) {
  const int32_t height = g_.height, width = g_.width;
  const int32_t reachY = std::min(radius, height - 1);
  const size_t nx = static_cast<size_t>(g_.nx), ny = static_cast<size_t>(g_.ny);
  const size_t rows = static_cast<size_t>(height), columns = static_cast<size_t>(width);
  const size_t reach = static_cast<size_t>(reachY);
  const TransformFn forward = forward_, inverse = inverse_;
  double *discRe = discRe_, *discIm = discIm_, *workRe = workRe_, *workIm = workIm_;
  double* const* laneRe = laneRe_;
  double* const* laneIm = laneIm_;
  int32_t* halfWidths = halfWidths_.get();
  for (size_t d = 0; d <= reach; ++d)
    halfWidths[d] = std::min(DiscHalfWidth(radius, static_cast<int32_t>(d)), width - 1);

  // Rows forward: plane 0 holds alpha and red times alpha, plane 1 green and
  // blue times alpha. Kept column transforms need them only once.
  const bool fromKept = keep_ && made_;
  if (!fromKept) {
    // The input goes where the stage count leaves the result in the row
    // spectra themselves, which saves copying it there.
    const bool odd = rowPlan_.stages() % 2 == 1;
    for (size_t y0 = 0; y0 < rows; y0 += kLanes) {
      const size_t count = std::min<size_t>(kLanes, rows - y0);
      const size_t keep = count == kLanes ? columns * kLanes : 0;  // what the loop below overwrites
      const size_t zeros = ReadsZeros(rowPlan_) ? nx * kLanes : columns * kLanes;
      double *blockRe[2], *blockIm[2], *inRe[2], *inIm[2];
      for (int p = 0; p < 2; ++p) {
        blockRe[p] = spectraRe_[p].get() + y0 * nx, blockIm[p] = spectraIm_[p].get() + y0 * nx;
        inRe[p] = odd ? laneRe[p] : blockRe[p], inIm[p] = odd ? laneIm[p] : blockIm[p];
        std::fill(inRe[p] + std::min(keep, zeros), inRe[p] + zeros, 0.0);
        std::fill(inIm[p] + std::min(keep, zeros), inIm[p] + zeros, 0.0);
      }
      for (size_t b = 0; b < count; ++b) {
        const Pixel* row = source_ + (y0 + b) * columns;
        for (size_t x = 0; x < columns; ++x) {
          const Pixel px = row[x];
          const int32_t a = static_cast<int32_t>(AlphaOf(px));
          const size_t at = x * kLanes + b;
          inRe[0][at] = a, inIm[0][at] = static_cast<int32_t>(RedOf(px)) * a;
          inRe[1][at] = static_cast<int32_t>(GreenOf(px)) * a, inIm[1][at] = static_cast<int32_t>(BlueOf(px)) * a;
        }
      }
      for (int p = 0; p < 2; ++p) {
        double* aRe = odd ? blockRe[p] : workRe;
        double* aIm = odd ? blockIm[p] : workIm;
        const bool inWork = forward(rowPlan_, inRe[p], inIm[p], aRe, aIm, width, g_.nx);
        const double* resultRe = inWork ? aRe : inRe[p];
        const double* resultIm = inWork ? aIm : inIm[p];
        if (resultRe != blockRe[p]) std::copy_n(resultRe, nx * kLanes, blockRe[p]);
        if (resultIm != blockIm[p]) std::copy_n(resultIm, nx * kLanes, blockIm[p]);
      }
    }
  }

  // Columns: q's column spectra (real, q being even in y) for 2 x kLanes
  // columns at once (real and imaginary part), scaled by 1/N; then each
  // plane's columns forward (or as kept), times -i K, and back, keeping the
  // frame's rows.
  const double perElement = 1.0 / (static_cast<double>(g_.nx) * static_cast<double>(g_.ny));
  double* laneR = laneRe[0];
  double* laneI = laneIm[0];
  const double* sines = sines_.get();
  int32_t* outerAt = outerAt_.get();
  int32_t* innerAt = innerAt_.get();
  std::fill_n(outerAt, reach + 1, 0);
  std::fill_n(innerAt, reach + 1, 0);
  for (size_t kx0 = 0; kx0 < nx; kx0 += 2 * kLanes) {
    std::fill_n(discRe, ny * kLanes, 0.0);
    std::fill_n(discIm, ny * kLanes, 0.0);
    // Row d's spectrum at kx is -i R with R = -2 (sin(t (h + 1)) + sin(t h)),
    // t = 2 pi kx / nx: the sum of its four unit roots. The angles' indices
    // step by h + 1 and h (both below nx) from one column to the next.
    for (size_t d = 0; d <= reach; ++d) {
      const int32_t h = halfWidths[d];
      int32_t outer = outerAt[d], inner = innerAt[d];
      double values[2 * kLanes];
      for (size_t b = 0; b < 2 * kLanes; ++b) {
        values[b] = kx0 + b < nx ? -2.0 * (sines[outer] + sines[inner]) : 0.0;
        outer += h + 1, inner += h;
        if (outer >= g_.nx) outer -= g_.nx;
        if (inner >= g_.nx) inner -= g_.nx;
      }
      outerAt[d] = outer, innerAt[d] = inner;
      std::copy_n(values, kLanes, discRe + d * kLanes);
      std::copy_n(values + kLanes, kLanes, discIm + d * kLanes);
      if (d > 0) {
        std::copy_n(values, kLanes, discRe + (ny - d) * kLanes);
        std::copy_n(values + kLanes, kLanes, discIm + (ny - d) * kLanes);
      }
    }
    if (forward(columnPlan_, discRe, discIm, workRe, workIm, g_.ny, g_.ny)) {
      std::swap(discRe, workRe);
      std::swap(discIm, workIm);
    }
    for (size_t i = 0; i < ny * kLanes; ++i) discRe[i] *= perElement, discIm[i] *= perElement;
    for (size_t half = 0; half < 2; ++half) {
      const size_t first = kx0 + half * kLanes;
      if (first >= nx) break;
      const size_t count = std::min<size_t>(kLanes, nx - first);
      const double* disc = half == 0 ? discRe : discIm;
      for (int p = 0; p < 2; ++p) {
        double *xr = laneR, *xi = laneI, *wr = workRe, *wi = workIm;
        double* keptR = keep_ ? keptRe_[p].get() + first * ny : nullptr;
        double* keptI = keep_ ? keptIm_[p].get() + first * ny : nullptr;
        if (!fromKept) {
          // Kept transforms are made where the stage count leaves them in
          // the kept block, which saves copying them there.
          const bool inKept = keep_ && columnPlan_.stages() % 2 == 0;
          double* inR = inKept ? keptR : laneR;
          double* inI = inKept ? keptI : laneI;
          double* asideR = keep_ && !inKept ? keptR : workRe;
          double* asideI = keep_ && !inKept ? keptI : workIm;
          const size_t keep = count == kLanes ? rows * kLanes : 0;  // what the gather overwrites
          const size_t zeros = ReadsZeros(columnPlan_) ? ny * kLanes : rows * kLanes;
          std::fill(inR + std::min(keep, zeros), inR + zeros, 0.0);
          std::fill(inI + std::min(keep, zeros), inI + zeros, 0.0);
          GatherColumns(spectraRe_[p].get(), nx, first, rows, count, inR);
          GatherColumns(spectraIm_[p].get(), nx, first, rows, count, inI);
          const bool aside = forward(columnPlan_, inR, inI, asideR, asideI, height, g_.ny);
          double* resultR = aside ? asideR : inR;
          double* resultI = aside ? asideI : inI;
          if (keep_) {
            if (resultR != keptR) std::copy_n(resultR, ny * kLanes, keptR);
            if (resultI != keptI) std::copy_n(resultI, ny * kLanes, keptI);
          } else {
            if (aside) std::swap(xr, wr), std::swap(xi, wi);
            for (size_t i = 0; i < ny * kLanes; ++i) {
              const double re = xr[i];
              xr[i] = xi[i] * disc[i], xi[i] = -re * disc[i];
            }
          }
        }
        if (keep_)
          for (size_t i = 0; i < ny * kLanes; ++i) xr[i] = keptI[i] * disc[i], xi[i] = -keptR[i] * disc[i];
        if (inverse(columnPlan_, xr, xi, wr, wi, g_.ny, height)) std::swap(xr, wr), std::swap(xi, wi);
        ScatterColumns(xr, nx, first, rows, count, spectraRe_[p].get());
        ScatterColumns(xi, nx, first, rows, count, spectraIm_[p].get());
      }
    }
  }
  made_ = true;

  // D(-1, y) and D(0, y): disc row d of the window around (-1, y) covers
  // columns 0 .. h - 1 of row y + d, that around (0, y) columns 0 .. h.
  uint64_t* starts = starts_.get();
  uint64_t* prefix = prefix_.get();
  std::fill_n(starts, rows * 8, uint64_t{0});
  for (size_t r = 0; r < rows; ++r) {
    const Pixel* row = source_ + r * columns;
    uint64_t sums[4] = {0, 0, 0, 0};
    std::fill_n(prefix, 4, uint64_t{0});
    for (size_t x = 0; x < columns; ++x) {
      const uint32_t a = AlphaOf(row[x]);
      sums[0] += a, sums[1] += RedOf(row[x]) * a, sums[2] += GreenOf(row[x]) * a, sums[3] += BlueOf(row[x]) * a;
      for (int c = 0; c < 4; ++c) prefix[(x + 1) * 4 + c] = sums[c];
    }
    const size_t firstY = r >= reach ? r - reach : 0, endY = std::min(rows, r + reach + 1);
    for (size_t y = firstY; y < endY; ++y) {
      const size_t h = static_cast<size_t>(halfWidths[y > r ? y - r : r - y]);
      const uint64_t* left = prefix + h * 4;
      const uint64_t* centre = prefix + std::min(h + 1, columns) * 4;
      uint64_t* start = starts + y * 8;
      for (int c = 0; c < 4; ++c) start[c] += left[c], start[4 + c] += centre[c];
    }
  }

  // Rows back: the differences D(x + 1) - D(x - 1), rounded, carry D(-1)
  // and D(0) across the row, and the sums give the means. Each plane has its
  // own work arrays here, as either may hold its result. A whole block of
  // rows is transformed where it lies: the next pass scatters all of it
  // anew. The last block's rows below the frame are never scattered, so it
  // is copied out first.
  double* const backRe[2] = {workRe, discRe};
  double* const backIm[2] = {workIm, discIm};
  const double* resultRe[2] = {nullptr, nullptr};
  const double* resultIm[2] = {nullptr, nullptr};
  uint32_t* rowTaps = taps_.get();
  double* rowSums = rowSums_.get();
  for (size_t y0 = 0; y0 < rows; y0 += kLanes) {
    const size_t count = std::min<size_t>(kLanes, rows - y0);
    for (int p = 0; p < 2; ++p) {
      double* re = spectraRe_[p].get() + y0 * nx;
      double* im = spectraIm_[p].get() + y0 * nx;
      if (count < kLanes) {
        re = std::copy_n(re, nx * kLanes, laneRe[p]) - nx * kLanes;
        im = std::copy_n(im, nx * kLanes, laneIm[p]) - nx * kLanes;
      }
      const bool inWork = inverse(rowPlan_, re, im, backRe[p], backIm[p], g_.nx, width);
      resultRe[p] = inWork ? backRe[p] : re;
      resultIm[p] = inWork ? backIm[p] : im;
    }
    const double* differences[4] = {resultRe[0], resultIm[0], resultRe[1], resultIm[1]};
    for (size_t b = 0; b < count; ++b) {
      const size_t y = y0 + b;
      StepRowTaps(rowTaps, halfWidths, reachY, height, width, static_cast<int32_t>(y) - 1, static_cast<int32_t>(y));
      // before[c], at[c]: the sums of the windows around x - 1 and x, whole
      // numbers below 2^40, which doubles add exactly.
      double before[4], at[4];
      for (int c = 0; c < 4; ++c) before[c] = ToDouble(starts[y * 8 + c]), at[c] = ToDouble(starts[y * 8 + 4 + c]);
      for (size_t x = 0; x < columns; ++x) {
        if (x > 0) {
          for (int c = 0; c < 4; ++c) {
            const double next = before[c] + Nearest(differences[c][(x - 1) * kLanes + b]);
            before[c] = at[c], at[c] = next;
          }
        }
        double* sums = rowSums + x * 4;
        sums[0] = at[3], sums[1] = at[2], sums[2] = at[1], sums[3] = at[0];
      }
      rowMeans_(rowTaps, rowSums, columns, means + y * columns);
    }
  }
}

uint64_t WorkingBytes(int32_t height, int32_t width, int32_t radius) {
  const Geometry g = Layout(height, width, radius, false);
  return g.exact ? g.bytes : 0;
}

bool Cheaper(int32_t height, int32_t width, int32_t radius) {
  const Geometry g = Layout(height, width, radius, false);
  return g.exact && TransformCosts(g).alone < SlideCost(height, width, radius);
}

bool WindowMeans(const Pixel* source, int32_t height, int32_t width, int32_t radius, bool wide, Pixel* means) {
  Sums sums;
  if (!sums.Init(source, height, width, radius, wide, false)) return false;
  sums.Means(radius, means);
  return true;
}

// The plan: the first pass whose transform, with every later pass taking
// it where that beats sliding, costs less than sliding them all, and those
// later passes; the working memory is kept from pass to pass, and with it
// the column transforms where that costs less than making them anew. A plan
// of one pass gains nothing: that pass decides alone.
SharedSpectra::SharedSpectra(const Pixel* source, int32_t height, int32_t width, const int32_t* radii, int32_t count,
                             bool wide, Mode mode)
    : source_(source), height_(height), width_(width), wide_(wide) {
  if (height <= 0 || width <= 0 || count <= 0) return;
  for (int32_t j = 0; j < count; ++j) {
    if (radii[j] <= 0) continue;
    if (!Layout(height, width, radii[j], false).exact) return;
    const Costs costs = TransformCosts(Layout(height, width, radii[j], false));
    const bool canKeep = Layout(height, width, radii[j], true).exact;
    double slid = SlideCost(height, width, radii[j]);
    double total[2] = {costs.alone, costs.alone + costs.keeping};  // [keep]
    const double perPass[2] = {costs.alone, costs.later};
    for (int32_t k = j + 1; k < count; ++k) {
      if (radii[k] <= 0) continue;
      const double slide = SlideCost(height, width, radii[k]);
      slid += slide;
      for (int keep = 0; keep < 2; ++keep) total[keep] += std::min(perPass[keep], slide);
    }
    keep_ = mode == Mode::kEveryPassKept || (mode == Mode::kPlanned && canKeep && total[1] < total[0]);
    if (keep_ && !canKeep) return;
    if (mode == Mode::kPlanned && total[keep_] >= slid) continue;
    auto later = [&](int32_t radius) {
      return radius > 0 && (mode != Mode::kPlanned || perPass[keep_] < SlideCost(height, width, radius));
    };
    int32_t planned = 1;
    for (int32_t k = j + 1; k < count; ++k) planned += later(radii[k]) ? 1 : 0;
    if (planned < 2) return;
    radii_ = TryAllocate<int32_t>(static_cast<uint64_t>(planned));
    if (!radii_) return;
    radii_[count_++] = radii[j];
    for (int32_t k = j + 1; k < count; ++k)
      if (later(radii[k])) radii_[count_++] = radii[k];
    remaining_ = count_;
    active_ = true;
    return;
  }
}

SharedSpectra::~SharedSpectra() = default;

bool SharedSpectra::Takes(int32_t radius) const {
  return active_ && remaining_ > 0 && std::find(radii_.get(), radii_.get() + count_, radius) != radii_.get() + count_;
}

bool SharedSpectra::WindowMeans(int32_t radius, Pixel* means) {
  if (!Takes(radius)) return false;
  if (!sums_) {
    sums_.reset(new (std::nothrow) Sums);
    if (!sums_ || !sums_->Init(source_, height_, width_, radii_[0], wide_, keep_)) {
      sums_.reset();
      active_ = false;
      return false;
    }
  }
  sums_->Means(radius, means);
  // The working memory goes once the last planned pass has had it.
  if (--remaining_ == 0) sums_.reset();
  return true;
}

}  // namespace disc_transform
