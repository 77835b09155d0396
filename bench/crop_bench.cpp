// crop on a 720 x 576 frame, next to a plain frame copy as the yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "crop_kernel.h"
#include "kernel_harness.h"

namespace {

constexpr int32_t kWidth = 720, kHeight = 576;

void BM_Crop_FrameCopy(benchmark::State& state) {
  const auto source = vfxtest::RandomFrame(kWidth, kHeight, 1);
  auto frame = source;
  for (auto _ : state) {
    std::copy(source.begin(), source.end(), frame.begin());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Crop_FrameCopy);

// range(0): 0 frame mode, 1 field mode with a second rectangle.
void BM_CropFrame(benchmark::State& state) {
  auto frame = vfxtest::RandomFrame(kWidth, kHeight, 2);
  const int32_t fields = state.range(0) != 0 ? 8 : 0;
  for (auto _ : state) {
    CropFrame(-10, -25, 40, 25, 30, 25, -20, -25, fields, frame.data(), kHeight, kWidth, nullptr, nullptr);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CropFrame)->Arg(0)->Arg(1);

}  // namespace
