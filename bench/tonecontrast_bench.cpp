// Contrast and brightness at two frame sizes, fixed and measured midpoint,
// next to the straightforward reference so the two can be compared per run.
#include <benchmark/benchmark.h>

#include "tonecontrast_reference.h"
#include "kernel_harness.h"
#include "tonecontrast_kernel.h"

namespace {

using ContrastFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, float, int32_t, int32_t, Pixel*, int32_t,
                               int32_t, TestAbortFn, ProgressIndicateFn);

template <ContrastFn Kernel>
void BM_Contrast(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  const auto automatic = static_cast<int32_t>(state.range(2));
  // The work per Pixel does not depend on its value, so the frame is simply
  // rewritten again in each iteration.
  auto frame = vfxtest::RandomFrame(width, height, 7);
  for (auto _ : state) {
    Kernel(automatic, 1, 1, 1, 35.5f, 20, 127, frame.data(), height, width, nullptr, nullptr);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{width} * height);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int automatic : {0, 1}) {
    b->Args({720, 480, automatic});
    b->Args({1920, 1080, automatic});
  }
  b->ArgNames({"w", "h", "auto"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Contrast<ContrastFrame>)->Name("ContrastFrame")->Apply(Sizes);
BENCHMARK(BM_Contrast<reference::ContrastFrame>)->Name("ContrastFrame/reference")->Apply(Sizes);
