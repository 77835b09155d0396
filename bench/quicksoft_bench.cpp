// Fast blur throughput: the running window should cost the same per Pixel at
// every Blur Factor.
#include <benchmark/benchmark.h>

#include <vector>

#include "kernel_harness.h"
#include "quicksoft_kernel.h"

namespace {

void BM_BoxBlurFrame(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  const auto blurFactor = static_cast<float>(state.range(2));
  std::vector<Pixel> source = vfxtest::RandomFrame(width, height, 7);
  std::vector<Pixel> destination(source.size());
  for (auto _ : state) {
    // The kernel leaves its result in source too; its cost does not depend on the picture.
    benchmark::DoNotOptimize(
        BoxBlurFrame(blurFactor, source.data(), destination.data(), height, width, nullptr, nullptr));
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(source.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_BoxBlurFrame)
    ->ArgNames({"width", "height", "blurFactor"})
    ->ArgsProduct({{720}, {480}, {1, 2, 10, 50}})
    ->ArgsProduct({{1920}, {1080}, {1, 2, 10, 50}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
