// Test helpers for kernels: random frames and recorders for the two host
// callbacks (plain function pointers, so the recorder is process-wide).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "vfx.h"

namespace vfxtest {

struct ProgressCall {
  int32_t current;
  int32_t total;
  bool operator==(const ProgressCall&) const = default;
};

// Records every ProgressIndicate call; TestAbort answers non-zero from its
// abortOnCall-th call on (1-based; 0 never aborts).
class CallbackRecorder {
 public:
  static void Reset(int abortOnCall = 0) {
    State& s = state();
    s.progress.clear();
    s.abortCalls = 0;
    s.abortOnCall = abortOnCall;
  }
  static const std::vector<ProgressCall>& progressCalls() { return state().progress; }
  static int abortCalls() { return state().abortCalls; }
  static ProgressIndicateFn progress() { return &OnProgress; }
  static TestAbortFn testAbort() { return &OnTestAbort; }

 private:
  // alignas: the same padded size in every translation unit of the 32-bit
  // build, whose linker otherwise warns about differently padded copies.
  struct alignas(8) State {
    std::vector<ProgressCall> progress;
    int abortCalls = 0;
    int abortOnCall = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void VFX_CDECL OnProgress(int32_t current, int32_t total) {
    state().progress.push_back({current, total});
  }
  static int32_t VFX_CDECL OnTestAbort() {
    State& s = state();
    ++s.abortCalls;
    return s.abortOnCall != 0 && s.abortCalls >= s.abortOnCall ? 1 : 0;
  }
};

// A frame of random Pixels, all four channels uniform over 0..255.
inline std::vector<Pixel> RandomFrame(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Pixel> frame(PixelCount(height, width));
  for (Pixel& p : frame) p = static_cast<Pixel>(rng());
  return frame;
}

inline std::vector<Pixel> UniformFrame(int32_t width, int32_t height, Pixel value) {
  return std::vector<Pixel>(PixelCount(height, width), value);
}

}  // namespace vfxtest
