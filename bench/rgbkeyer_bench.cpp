#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "kernel_harness.h"
#include "rgbkeyer_kernel.h"

namespace {

// A screen shot: the left half of each row is the key colour with up to 30
// levels of noise per channel (the keyed core and the partial band), the
// right half random foreground (mostly opaque).
std::vector<Pixel> ScreenFrame(int32_t width, int32_t height, int32_t key) {
  auto frame = vfxtest::RandomFrame(width, height, 3);
  std::mt19937 rng(4);
  std::uniform_int_distribution<int32_t> noise(-30, 30);
  const auto near = [&] { return static_cast<uint32_t>(std::clamp(key + noise(rng), 0, 255)); };
  for (size_t row = 0; row < static_cast<size_t>(height); ++row)
    for (size_t x = 0; x < static_cast<size_t>(width) / 2; ++x)
      frame[row * static_cast<size_t>(width) + x] = MakePixel(0xff, near(), near(), near());
  return frame;
}

// range(2), range(3): Threshold and Blend; key grey 128. Each iteration starts
// from a fresh copy of the frame (copy not timed).
void BM_ChromaKeyFrame(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  const auto threshold = static_cast<int32_t>(state.range(2));
  const auto blend = static_cast<int32_t>(state.range(3));
  const auto input = ScreenFrame(width, height, 128);
  auto frame = input;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(input.begin(), input.end(), frame.begin());
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        ChromaKeyFrame(threshold, blend, 128, 128, 128, frame.data(), height, width, nullptr, nullptr));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(width) * height);
}

}  // namespace

BENCHMARK(BM_ChromaKeyFrame)
    ->ArgNames({"width", "height", "threshold", "blend"})
    ->Args({720, 480, 10, 10})
    ->Args({720, 480, 20, 40})
    ->Args({1920, 1080, 10, 10})
    ->Args({1920, 1080, 20, 40})
    ->Unit(benchmark::kMicrosecond);
