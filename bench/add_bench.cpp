/*
 * Measures AddRGBFrame on random frames at two sizes, once with strength 100 and once with -50,
 * and reports microseconds per call plus pixels per second.
 */
#include <benchmark/benchmark.h>

#include <algorithm>

#include "add_kernel.h"
#include "kernel_harness.h"

namespace {

// Each iteration starts from a fresh copy of sourceA (copy not timed).
void BM_AddRGBFrame(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  const auto strength = static_cast<int32_t>(state.range(2));
  const auto input = vfxtest::RandomFrame(width, height, 1);
  const auto sourceB = vfxtest::RandomFrame(width, height, 2);
  auto frame = input;
  for (auto _ : state) {
    // Copying into the existing vector allocates nothing, so the kernel sees the same buffer
    // address in each iteration.
    state.PauseTiming();
    std::copy(input.begin(), input.end(), frame.begin());
    state.ResumeTiming();
    benchmark::DoNotOptimize(AddRGBFrame(strength, frame.data(), sourceB.data(), height, width, nullptr, nullptr));
    benchmark::ClobberMemory();
  }
  // Items are pixels: 720 x 480 counts 345600 per iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(width) * height);
}

}  // namespace

BENCHMARK(BM_AddRGBFrame)
    ->ArgNames({"width", "height", "strength"})
    ->Args({720, 480, 100})
    ->Args({720, 480, -50})
    ->Args({1920, 1080, 100})
    ->Args({1920, 1080, -50})
    ->Unit(benchmark::kMicrosecond);
