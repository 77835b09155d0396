// softmask on a 720 x 576 frame at several Blend values, next to a plain
// per-pixel loop over FadeEdgePixel that fades every inside pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "kernel_harness.h"
#include "softmask_kernel.h"

namespace {

constexpr int32_t kWidth = 720, kHeight = 576;

// The start rectangle (-25, 25, 25, -25) on 720 x 576.
constexpr int32_t kL = 180, kR = 540, kB = 144, kT = 432;

void BM_SoftmaskFrame(benchmark::State& state) {
  auto frame = vfxtest::RandomFrame(kWidth, kHeight, 3);
  const auto blend = static_cast<float>(state.range(0));
  for (auto _ : state) {
    SoftmaskFrame(-25, -25, 25, 25, 25, 25, -25, -25, 0, frame.data(), kHeight, kWidth, blend, blend, nullptr,
                  nullptr);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SoftmaskFrame)->Arg(0)->Arg(10)->Arg(50)->Arg(100);

// Every pixel through FadeEdgePixel or a store of 0: what the kernel does
// without skipping the pixels that lie farther than the softness from every edge.
void BM_Softmask_EveryPixel(benchmark::State& state) {
  auto frame = vfxtest::RandomFrame(kWidth, kHeight, 3);
  const auto blend = static_cast<float>(state.range(0));
  const int32_t dx = kR - kL, dy = kT - kB, cx = kL + dx / 2, cy = kB + dy / 2;
  const float slope = static_cast<float>(static_cast<double>(dy) / dx);
  const float mainIntercept = static_cast<float>(cy - cx * static_cast<double>(slope));
  const float antiIntercept = static_cast<float>(cy + cx * static_cast<double>(slope));
  const float softness = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)) * blend * 0.01);
  for (auto _ : state) {
    for (int32_t y = 0; y < kHeight; ++y) {
      Pixel* row = frame.data() + static_cast<size_t>(y) * kWidth;
      for (int32_t x = 0; x < kWidth; ++x) {
        if (kB < y && y < kT && kL < x && x < kR) {
          FadeEdgePixel(row + x, softness, slope, x, y, mainIntercept, antiIntercept, kT, kB, kL, kR);
        } else {
          row[x] = 0;
        }
      }
    }
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Softmask_EveryPixel)->Arg(0)->Arg(10)->Arg(50)->Arg(100);

}  // namespace
