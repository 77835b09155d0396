// Displace transition: the kernel against the plain oracle, side by side, for
// both edge rules, at the start values and at the largest reach.
#include <benchmark/benchmark.h>

#include <vector>

#include "displace_reference.h"
#include "displace_kernel.h"
#include "kernel_harness.h"

namespace {

// Both benchmarks share this body so that they get identical frames, arguments and counters; the
// flag selects the kernel or the oracle at compile time, which leaves no branch in the timed loop.
template <bool kReference>
void Run(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  const bool wrap = state.range(2) != 0;
  const auto reach = static_cast<float>(state.range(3));
  const auto map = vfxtest::RandomFrame(width, height, 1);
  const auto image = vfxtest::RandomFrame(width, height, 2);
  std::vector<Pixel> output(map.size());
  for (auto _ : state) {
    if constexpr (kReference) {
      reference::DisplaceFrame(reach, reach, 50, wrap, map.data(), image.data(), output.data(), height, width);
    } else {
      benchmark::DoNotOptimize(DisplaceFrame(reach, reach, 50, wrap, map.data(), image.data(), output.data(), height,
                                             width, nullptr, nullptr));
    }
    // Makes the compiler treat the writes to output as observed, which matters most for the
    // oracle, whose call is not wrapped in DoNotOptimize.
    benchmark::ClobberMemory();
  }
  // kIsRate divides the total by the elapsed time, giving pixels per second.
  state.counters["pixels"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(map.size()), benchmark::Counter::kIsRate);
}

void BM_DisplaceFrame(benchmark::State& state) { Run<false>(state); }
void BM_DisplaceReference(benchmark::State& state) { Run<true>(state); }

}  // namespace

// Four runs at 720 x 486, one for each wrap and reach pair, and one at full size.
BENCHMARK(BM_DisplaceFrame)
    ->ArgNames({"width", "height", "wrap", "reach"})
    ->ArgsProduct({{720}, {486}, {0, 1}, {3, 100}})
    ->Args({1920, 1080, 1, 3})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplaceReference)
    ->ArgNames({"width", "height", "wrap", "reach"})
    ->ArgsProduct({{720}, {486}, {0, 1}, {3, 100}})
    ->Args({1920, 1080, 1, 3})
    ->Unit(benchmark::kMillisecond);
