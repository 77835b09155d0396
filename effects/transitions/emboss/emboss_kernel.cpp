// The emboss kernel: the frame's scene (emboss_scene.cpp), the row loop over
// the inner rows, and per row the vector passes of the path taken
// (emboss_lanes.cpp) or the plain row.
#include "emboss_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "emboss_scene.h"
#include "kernel_paths.h"
#include "row_loop.h"

#if VFX_X86_PATHS
#include "emboss_lanes.h"
#endif

namespace {

// The vector passes' working memory (x86 builds only).
class Workspace;

#if VFX_X86_PATHS
template <typename T>
std::unique_ptr<T[]> TryAllocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count > 0 ? count : 1]);
}

using PassChain = PathChain<EmbossPasses>;

// Working memory of the vector passes: the heights of three relief rows, each
// filled once as the rows move down, and the rows the passes hand on.
class Workspace {
 public:
  Workspace(const Pixel* relief, int32_t width, const PassChain& chain)
      : relief_(relief),
        width_(width),
        chain_(chain),
        // Three rows and the padding the level pass's last loads reach into;
        // none where their size would not fit size_t (a 32-bit build told of
        // a frame far wider than its memory).
        heights_(static_cast<size_t>(width) <= SIZE_MAX / (4 * sizeof(int16_t))
                     ? TryAllocate<int16_t>(3 * static_cast<size_t>(width) + kHeightsPadding)
                     : nullptr),
        distance_(TryAllocate<float>(static_cast<size_t>(width))),
        lxly_(TryAllocate<int32_t>(static_cast<size_t>(width))),
        lz_(TryAllocate<float>(static_cast<size_t>(width))),
        slope_(TryAllocate<float>(static_cast<size_t>(width))),
        away_(TryAllocate<int32_t>(static_cast<size_t>(width))),
        level_(TryAllocate<int32_t>(static_cast<size_t>(width))),
        rows{distance_.get(), lxly_.get(), lz_.get(), slope_.get(), away_.get(), level_.get()} {
    if (heights_) std::fill_n(heights_.get() + 3 * static_cast<size_t>(width), kHeightsPadding, int16_t{0});
  }
  bool ok() const { return heights_ && distance_ && lxly_ && lz_ && slope_ && away_ && level_; }

  // The heights of relief row y; rows are asked for in rising order, and the
  // two before the latest are still held.
  const int16_t* Heights(int32_t y) {
    int16_t* heights = heights_.get() + static_cast<size_t>(y % 3) * static_cast<size_t>(width_);
    if (y > filled_) {
      const Pixel* row = relief_ + static_cast<size_t>(y) * static_cast<size_t>(width_);
      FillHeights(row, heights, chain_.Run(int32_t{0}, [&](const EmbossPasses& p, int32_t x) {
        return p.fillHeights(row, heights, x, width_);
      }), width_);
      filled_ = y;
    }
    return heights;
  }

  // Whether row y - 1 was the last row lit, whose distances the rows hold;
  // y becomes it.
  bool Lights(int32_t y) {
    const bool next = litRow_ == y - 1;
    litRow_ = y;
    return next;
  }

 private:
  // Two widest groups of 16-bit heights.
  static constexpr size_t kHeightsPadding = 16;
  const Pixel* relief_;
  int32_t width_;
  PassChain chain_;
  std::unique_ptr<int16_t[]> heights_;
  int32_t filled_ = -1;
  int32_t litRow_ = -2;
  const std::unique_ptr<float[]> distance_;
  const std::unique_ptr<int32_t[]> lxly_;
  const std::unique_ptr<float[]> lz_, slope_;
  const std::unique_ptr<int32_t[]> away_, level_;

 public:
  const LaneRows rows;
};
#endif

}  // namespace

int32_t EmbossFrame(int32_t variant, float lightX, float lightY, float elevation, float bumpHeight, float strength,
                    float ambient, const Pixel* relief, const Pixel* texture, Pixel* output, int32_t height,
                    int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress) {
  if (width == 0 || height == 0) return 1;
  const EmbossLight light = DeriveEmbossLight(lightX, lightY, elevation, bumpHeight, strength, ambient, height, width);
  const bool narrow = FitsInt32(light, height, width);
  const Scene<int32_t> narrowScene = MakeScene<int32_t>(light, variant == 2);
  const Scene<int64_t> wideScene = MakeScene<int64_t>(light, variant == 2);
  const size_t stride = width > 0 ? static_cast<size_t>(width) : 0;
#if VFX_X86_PATHS
  const bool lanesFit = narrow && LanesFit(light, height, width) && ActiveKernelPath() != KernelPath::kPlain &&
                        width >= 3 && height >= 3;
  const PassChain chain = ChainFor(lanesFit ? ActiveKernelPath() : KernelPath::kPlain, sse2::kEmbossPasses,
                                    avx2::kEmbossPasses);
  Workspace workspace(relief, lanesFit ? width : 0, chain);
  const bool lanes = lanesFit && workspace.ok();
  const bool nearLight = lanesFit && NearLight(light, height, width);
  const LevelConstants levelConstants{
      static_cast<float>(narrowScene.normalZ), static_cast<float>(narrowScene.normalZSquared),
      static_cast<float>(std::ldexp(lanesFit ? LaneQuotientBound(light, height, width) : 0.0, -21)),
      static_cast<float>(narrowScene.strength) / static_cast<float>(narrowScene.reach)};
#endif

  // Row y, with the vector passes where `space` is not null: the caller's
  // workspace, or one of its own for each band of rows at work at once.
  const auto embossRow = [&](Workspace* space, int32_t y) {
    if (width < 3) return;
    const size_t at = static_cast<size_t>(y) * stride;
    const Pixel* row = relief + at;
#if VFX_X86_PATHS
    if (space != nullptr && !LightOnRow(narrowScene, y)) {
      const int16_t* above = space->Heights(y - 1);
      const int16_t* middle = space->Heights(y);
      const int16_t* below = space->Heights(y + 1);
      const LaneRows& w = space->rows;
      const bool fromRowAbove = space->Lights(y);
      chain.Run(int32_t{1}, [&](const EmbossPasses& p, int32_t x) {
        return nearLight ? p.nearLightRow(narrowScene, y, x, width, w, fromRowAbove)
                         : p.lightRow(narrowScene, y, x, width, w);
      });
      chain.Run(int32_t{1}, [&](const EmbossPasses& p, int32_t x) {
        return p.slopeRow(narrowScene, levelConstants, above, middle, below, x, width, w);
      });
      LevelsFrom(narrowScene, above, middle, below, y, chain.Run(int32_t{1}, [&](const EmbossPasses& p, int32_t x) {
        return p.levelRow(narrowScene, levelConstants, above, middle, below, y, x, width, w);
      }), width, w.level);
      TextureFrom(w.level, row, texture + at, output + at, chain.Run(int32_t{1}, [&](const EmbossPasses& p, int32_t x) {
        return p.textureRow(w.level, row, texture + at, output + at, x, width);
      }), width);
      return;
    }
#endif
    if (narrow) {
      EmbossRow(narrowScene, row - stride, row, row + stride, texture + at, output + at, y, width);
    } else {
      EmbossRow(wideScene, row - stride, row, row + stride, texture + at, output + at, y, width);
    }
  };
#if VFX_X86_PATHS
  Workspace* const callerSpace = lanes ? &workspace : nullptr;
#else
  Workspace* const callerSpace = nullptr;
#endif

  // The inner rows 1 .. height - 2, each numbered as itself out of height - 1.
  const int64_t inner = height >= 3 ? int64_t{height} - 2 : 0;
  int64_t done = 0;
  if constexpr (kRowBandsBuilt) {
    if (testAbort == nullptr && progress == nullptr) {
      // Each band fills its workspace's heights from its own first rows on.
      RunBands(inner, BandRows(width), [&](int64_t first, int64_t end) {
        Workspace* space = callerSpace;
#if VFX_X86_PATHS
        const bool alone = first == 0 && end == inner;
        Workspace own(relief, lanesFit && !alone ? width : 0, chain);
        if (!alone) space = lanesFit && own.ok() ? &own : nullptr;
#endif
        for (int64_t y = 1 + first; y < 1 + end; ++y) embossRow(space, static_cast<int32_t>(y));
      });
      done = inner;
    }
  }
  if (done < inner) {
    done = RunRows(RowRange{1, 1 + inner}, RowNumbering{1, static_cast<int32_t>(int64_t{height} - 1)}, testAbort,
                   progress, [&](int32_t y) { embossRow(callerSpace, y); });
  }
  if (done < inner) return 0;
  ReportProgress(progress, static_cast<int32_t>(1 + inner), height);
  return 1;
}
