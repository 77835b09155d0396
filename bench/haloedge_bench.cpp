// The edge glow's window sums dominate its cost. Compares the kernel's paths
// with the plain reference on a typical picture (an opaque disc on
// transparency: edges only along the rim) and on alpha noise (edges
// everywhere, the worst case).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "haloedge_kernel.h"
#include "kernel_harness.h"
#include "kernel_paths.h"
// The reference is a test source; the benchmark program has no other way in.
#include "haloedge_reference.h"

namespace {

enum Picture { kDisc = 0, kNoise = 1 };

std::vector<Pixel> MakeFrame(int32_t width, int32_t height, Picture picture) {
  std::vector<Pixel> frame = vfxtest::RandomFrame(width, height, 17);
  if (picture == kNoise) return frame;
  const int64_t r = height / 3, cx = width / 2, cy = height / 2;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
      Pixel& p = frame[static_cast<size_t>(y) * width + x];
      p = (p & 0x00ffffffu) | (inside ? 0xff000000u : 0u);
    }
  return frame;
}

template <typename Render>
void Run(benchmark::State& state, Render render) {
  const int32_t width = static_cast<int32_t>(state.range(0)), height = static_cast<int32_t>(state.range(1));
  const float thickness = static_cast<float>(state.range(2));
  const std::vector<Pixel> input = MakeFrame(width, height, static_cast<Picture>(state.range(3)));
  std::vector<Pixel> source(input.size()), destination(input.size());
  for (auto _ : state) {
    std::memcpy(source.data(), input.data(), input.size() * sizeof(Pixel));
    benchmark::DoNotOptimize(render(thickness, source.data(), destination.data(), height, width));
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(state.range(3) == kDisc ? "disc" : "noise") + " K=" +
                 std::to_string(GlowWindowSize(thickness, height, width)));
}

template <KernelPath path>
void BM_EdgeGlowPath(benchmark::State& state) {
  if (!ProcessorHas(path)) {
    state.SkipWithError("path not available on this processor");
    return;
  }
  const ScopedKernelPath forced(path);
  Run(state, [](float thickness, Pixel* s, Pixel* d, int32_t h, int32_t w) {
    return EdgeGlowFrame(50.0f, thickness, 255, 64, 0, s, d, h, w, nullptr, nullptr, 0);
  });
}

void BM_EdgeGlowReference(benchmark::State& state) {
  Run(state, [](float thickness, Pixel* s, Pixel* d, int32_t h, int32_t w) {
    return ReferenceEdgeGlowFrame(50.0f, thickness, 255, 64, 0, s, d, h, w, nullptr, nullptr, 0);
  });
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t picture : {kDisc, kNoise})
    for (auto [w, h] : {std::pair{720, 480}, std::pair{1920, 1080}})
      for (int64_t thickness : {1, 10, 20}) b->Args({w, h, thickness, picture});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_EdgeGlowPath<KernelPath::kAvx2>)->Apply(Sizes);
BENCHMARK(BM_EdgeGlowPath<KernelPath::kSse2>)->Apply(Sizes);
BENCHMARK(BM_EdgeGlowPath<KernelPath::kPlain>)->Apply(Sizes);
// The reference needs K x K multiply-adds per pixel: a single run per case.
BENCHMARK(BM_EdgeGlowReference)->Apply(Sizes)->Iterations(1);
