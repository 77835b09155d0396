// The stages of the FFT, one text for every instruction set (see fft.h).
#include <algorithm>
#include <cstddef>
#include <utility>

#include "fft.h"
#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

using namespace fft;

// The vectors of doubles of this instruction set, as the stages use them.
struct Lanes {
  using V = lanes::Doubles;
  static constexpr size_t kWidth = lanes::kDoubleWidth;
  [[gnu::always_inline]] static V Load(const double* p) { return lanes::LoadDoubles(p); }
  [[gnu::always_inline]] static void Store(double* p, V v) { lanes::StoreDoubles(p, v); }
  [[gnu::always_inline]] static V Splat(double v) { return lanes::SplatDouble(v); }
  [[gnu::always_inline]] static V Add(V a, V b) { return lanes::Add(a, b); }
  [[gnu::always_inline]] static V Sub(V a, V b) { return lanes::Sub(a, b); }
  [[gnu::always_inline]] static V Mul(V a, V b) { return lanes::Mul(a, b); }
};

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

// Flattened: every stage inlines here, with its lanes.
template <bool kInverse>
[[gnu::flatten]] bool Transform(const Plan& plan, double* re, double* im, double* workRe, double* workIm,
                                int32_t live, int32_t wanted) {
  return TransformTo<kInverse, Lanes>(plan, re, im, workRe, workIm, live, wanted);
}

}  // namespace

extern const fft::Transforms kFftTransforms = {Transform<false>, Transform<true>};

}  // namespace VFX_LANES_PATH
