// A mixed-radix FFT of lengths 2^a 3^b, over kLanes sequences side by side
// (element j of lane b at [j * kLanes + b]), in Stockham order (no
// reordering pass), unnormalised both ways. The stages run on the lanes of
// each instruction set (fft_lanes.cpp), every width with the same bits: each
// lane computes what scalar code would, operation for operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fft {

constexpr int kLanes = 8;  // transforms run side by side, one per lane
constexpr int32_t kMaxLength = 1 << 24;
constexpr int kMaxStages = 32;

// The 2^a 3^b not below n (n <= kMaxLength) with the least work, counted as
// length times stages, and 1.4 times that for multiples of 256, whose
// butterfly inputs lie a multiple of the page apart and crowd one cache set
// (measured: 3 x 1024 still pays, 9 x 256 against 3^7 does not).
int32_t TransformLength(int32_t n);

// The number of stages of a transform of length n.
int StageCount(int32_t n);

// exp(-2 pi i k / n) for 0 <= k < n <= kMaxLength, the angle reduced exactly to
// the first octant.
void UnitRoot(int32_t k, int32_t n, double* re, double* im);

struct Stage {
  int32_t radix, m, s;  // sub-length radix * m, stride s (radices done so far)
  size_t twiddles;      // offset of its (radix - 1) factors per p
};

// A transform of length n = 2^a 3^b in Stockham order (no reordering pass):
// radix-4 stages, a radix-2 one if a is odd, then radix-3 stages.
class Plan {
 public:
  // False when n is not 2^a 3^b or its factors cannot be had.
  bool Init(int32_t n);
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

// Whether a transform reads its sequences' zeros from element `live` on
// (else they need not be stored).
inline bool ReadsZeros(const Plan& plan) { return plan.stages() == 0 || plan.stage(0).radix == 2; }

// The transform of the kLanes sequences in (re, im), using (workRe, workIm)
// of the same size; returns whether the result is left in the work arrays
// (an odd number of stages) rather than in re, im. The sequences are zero
// from element `live` on, and only elements below `wanted` of the result are
// read; stages skip what that spares where they can (where a first stage is
// radix 2, the zeros must be in place: ReadsZeros).
using TransformFn = bool (*)(const Plan& plan, double* re, double* im, double* workRe, double* workIm,
                             int32_t live, int32_t wanted);

struct Transforms {
  TransformFn forward, inverse;  // the inverse with the conjugate factors
};

// The transforms of the AVX2 path where `wide`, else of the baseline's.
const Transforms& TransformsFor(bool wide);

}  // namespace fft

namespace sse2 {
extern const fft::Transforms kFftTransforms;
}
namespace avx2 {
extern const fft::Transforms kFftTransforms;
}
