// border on a 720 x 576 frame, next to a plain frame fill as the yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "border_kernel.h"
#include "kernel_harness.h"

namespace {

constexpr int32_t kWidth = 720, kHeight = 576;

void BM_Border_FrameFill(benchmark::State& state) {
  auto frame = vfxtest::RandomFrame(kWidth, kHeight, 4);
  for (auto _ : state) {
    std::fill(frame.begin(), frame.end(), MakePixel(255, 0, 0, 0));
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Border_FrameFill);

// range(0): band width in percent; range(1): 0 frame mode, 1 field mode.
void BM_BorderFrame(benchmark::State& state) {
  auto frame = vfxtest::RandomFrame(kWidth, kHeight, 4);
  const auto width = static_cast<float>(state.range(0));
  const int32_t fields = state.range(1) != 0 ? 8 : 0;
  for (auto _ : state) {
    BorderFrame(0, 0, 0, 255, width, width, frame.data(), kHeight, kWidth, nullptr, nullptr, fields);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BorderFrame)->Args({5, 0})->Args({5, 1})->Args({100, 0});

}  // namespace
