/*
 * Times GaussianBlurFrame at two frame sizes and three blur widths, and reports milliseconds per
 * call plus pixels per second.
 */
#include <benchmark/benchmark.h>

#include "bellsoft_kernel.h"
#include "kernel_harness.h"

namespace {

// Arguments: width, height, Blur Width; Blur Height at its default of 2.
void BM_GaussianBlurFrame(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  const auto source = vfxtest::RandomFrame(width, height, 1);
  std::vector<Pixel> target(source.size());
  for (auto _ : state) {
    // The source is const and the result goes to target, so no restore is needed between
    // iterations.
    GaussianBlurFrame(static_cast<float>(state.range(2)), 2, source.data(), target.data(), height, width, nullptr,
                      nullptr);
    benchmark::DoNotOptimize(target.data());
  }
  // One item is one pixel.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_GaussianBlurFrame)
    ->ArgsProduct({{720}, {480}, {1, 2, 10}})
    ->ArgsProduct({{1920}, {1080}, {1, 2, 10}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
