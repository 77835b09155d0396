// Emboss transition: the kernel against the plain oracle, side by side. Per
// Pixel the plain path's cost is a square root and a few divisions, more on
// slopes, so a random relief (sloped almost everywhere) is its expensive case
// and a uniform one its cheap case; the vector paths take the same steps on
// both.
#include <benchmark/benchmark.h>

#include <vector>

#include "emboss_reference.h"
#include "emboss_kernel.h"
#include "kernel_harness.h"

namespace {

struct Frames {
  Frames(int32_t width, int32_t height, bool flat)
      : relief(flat ? vfxtest::UniformFrame(width, height, 0xff808080u) : vfxtest::RandomFrame(width, height, 1)),
        texture(vfxtest::RandomFrame(width, height, 2)),
        output(relief.size()) {}
  std::vector<Pixel> relief, texture, output;
};

template <bool kReference>
void Run(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  const auto variant = static_cast<int32_t>(state.range(2));
  Frames f(width, height, state.range(3) != 0);
  for (auto _ : state) {
    if constexpr (kReference) {
      reference::EmbossFrame(variant, 40, 40, 50, 10, 50, 10, f.relief.data(), f.texture.data(), f.output.data(),
                             height, width);
    } else {
      benchmark::DoNotOptimize(EmbossFrame(variant, 40, 40, 50, 10, 50, 10, f.relief.data(), f.texture.data(),
                                           f.output.data(), height, width, nullptr, nullptr));
    }
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(f.relief.size()), benchmark::Counter::kIsRate);
}

void BM_EmbossFrame(benchmark::State& state) { Run<false>(state); }
void BM_EmbossReference(benchmark::State& state) { Run<true>(state); }

}  // namespace

BENCHMARK(BM_EmbossFrame)
    ->ArgNames({"width", "height", "variant", "flat"})
    ->ArgsProduct({{720}, {486}, {1, 2}, {0, 1}})
    ->Args({1920, 1080, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbossReference)
    ->ArgNames({"width", "height", "variant", "flat"})
    ->ArgsProduct({{720}, {486}, {1, 2}, {0, 1}})
    ->Args({1920, 1080, 1, 0})
    ->Unit(benchmark::kMillisecond);
