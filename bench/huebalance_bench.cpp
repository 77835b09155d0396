// Colour correction at two frame sizes, next to the straightforward
// reference so the two can be compared per run.
#include <benchmark/benchmark.h>

#include "huebalance_reference.h"
#include "huebalance_kernel.h"
#include "kernel_harness.h"

namespace {

using BalanceFn = int32_t (*)(int32_t, int32_t, int32_t, Pixel*, int32_t, int32_t, TestAbortFn,
                              ProgressIndicateFn);

template <BalanceFn Kernel>
void BM_ColorBalance(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  // The work per Pixel does not depend on its value, so the frame is simply
  // rewritten again in each iteration.
  auto frame = vfxtest::RandomFrame(width, height, 11);
  for (auto _ : state) {
    Kernel(35, -60, 80, frame.data(), height, width, nullptr, nullptr);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({720, 480})->Args({1920, 1080})->ArgNames({"w", "h"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_ColorBalance<ColorBalanceFrame>)->Name("ColorBalanceFrame")->Apply(Sizes);
BENCHMARK(BM_ColorBalance<reference::ColorBalanceFrame>)->Name("ColorBalanceFrame/reference")->Apply(Sizes);
