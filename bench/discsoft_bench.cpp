#include <benchmark/benchmark.h>

#include <random>

#include "disc_window.h"
#include "discsoft_kernel.h"
#include "kernel_harness.h"
#include "kernel_paths.h"

namespace {

// Arguments: width, height, Blur Factor.
void FrameSizes(benchmark::internal::Benchmark* b, bool largeRadii) {
  // With largeRadii false only 1920 x 1080 at factor 10 is dropped: 1920 * 10 is not below 19200,
  // while 720 * 10 = 7200 is.
  for (const auto& size : {std::pair{720, 480}, std::pair{1920, 1080}})
    for (const int factor : {1, 2, 10})
      if (largeRadii || size.first * factor < 1920 * 10) b->Args({size.first, size.second, factor});
  b->Unit(benchmark::kMillisecond);
}

void BM_CircleBlurFrame(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  const auto source = vfxtest::RandomFrame(width, height, 1);
  std::vector<Pixel> target(source.size());
  for (auto _ : state) {
    CircleBlurFrame(static_cast<float>(state.range(2)), source.data(), target.data(), height, width, nullptr, nullptr);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CircleBlurFrame)->Apply([](auto* b) { FrameSizes(b, true); });
// Thin frames either way up, the disc reaching the whole frame: both
// orientations should cost alike.
BENCHMARK(BM_CircleBlurFrame)->Args({1, 100000, 100})->Args({100000, 1, 100})->Unit(benchmark::kMillisecond);

// The disc window alone with each method, for comparison: running row sums
// with the widest instructions available, the same with baseline
// instructions, and tap by tap (used when no working memory can be had).
template <DiscWindow::Method kMethod>
void BM_DiscWindow(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  const auto source = vfxtest::RandomFrame(width, height, 1);
  std::vector<Pixel> target(source.size());
  const int32_t radius = DiagonalPercentRadius(static_cast<float>(state.range(2)), height, width);
  for (auto _ : state) {
    // The window is built inside the timed loop, so its set-up counts towards each method's time.
    DiscWindow window(source.data(), height, width, radius, kMethod);
    for (int32_t y = 0; y < height; ++y) {
      Pixel* row = target.data() + static_cast<size_t>(y) * width;
      window.ForEachMean(y, [row](int32_t x, Pixel mean) { row[x] = mean; });
    }
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_DiscWindow<DiscWindow::Method::Automatic>)->Apply([](auto* b) { FrameSizes(b, true); });
BENCHMARK(BM_DiscWindow<DiscWindow::Method::Baseline>)->Apply([](auto* b) { FrameSizes(b, true); });
BENCHMARK(BM_DiscWindow<DiscWindow::Method::Direct>)->Apply([](auto* b) { FrameSizes(b, false); });

}  // namespace

// One row's means from 32-bit sums alone, on each kernel path (0 plain,
// 1 SSE2, 2 AVX2): windows of about a radius-44 disc's taps, fewer at the
// edges.
void BM_WindowMeans32(benchmark::State& state) {
  const auto path = static_cast<KernelPath>(state.range(0));
  // A path the processor lacks is reported and left before any of its instructions could run.
  if (!ProcessorHas(path)) {
    state.SkipWithError("path not available");
    return;
  }
  constexpr size_t kColumns = 1920;
  std::mt19937 rng(5);
  std::vector<uint32_t> taps(kColumns), sums(kColumns * 4);
  for (size_t x = 0; x < kColumns; ++x) {
    // The first and last 44 columns get 5000 to 5043 taps, the rest 6000.
    taps[x] = x < 44 || x + 44 >= kColumns ? 5000 + static_cast<uint32_t>(x % 44) : 6000;
    // Colour sums are alpha times at most 255, so a mean stays within a byte, and the largest,
    // 6000 * 255 * 255 = 390150000, fits in 32 bits.
    const uint32_t alpha = taps[x] * static_cast<uint32_t>(rng() % 256);
    sums[x * 4] = alpha;
    for (size_t c = 1; c < 4; ++c) sums[x * 4 + c] = alpha * static_cast<uint32_t>(rng() % 256);
  }
  std::vector<Pixel> out(kColumns);
  // The path must be forced before ChooseWindowMeans32 picks the function that the loop then
  // calls.
  ScopedKernelPath forced(path);
  const WindowMeans32Fn means = ChooseWindowMeans32();
  for (auto _ : state) {
    means(taps.data(), sums.data(), kColumns, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kColumns));
}
BENCHMARK(BM_WindowMeans32)->DenseRange(0, 2);
