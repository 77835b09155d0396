#include "displace_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "bounded.h"
#include "kernel_paths.h"
#include "row_loop.h"

#if VFX_X86_PATHS
#include "displace_lanes.h"
#endif

#if VFX_X86_PATHS
#include <immintrin.h>
#endif

namespace {

// Percentages scale by the single-precision 0.01, so whole-number products
// land just below and truncate one lower (width 100 x 3 x 0.01 gives 2).
constexpr double kPercent = 0.01f;

// Shift of a coordinate for each map channel value: 128 keeps it, 0 moves it
// by +reach, 255 by reach - floor(510 x reach / 256), about -reach; for any
// int32 reach that stays within int32. For wrapping only the remainder by the
// size matters, so the table keeps that: the pixel loop then needs one
// correction at most, for any reach.
using ShiftTable = std::array<int32_t, 256>;

ShiftTable MakeShifts(int32_t reach, int32_t size, bool wrap) {
  ShiftTable shifts{};
  for (int64_t value = 0; value < 256; ++value) {
    const auto shift = static_cast<int32_t>(reach - ((value * 2 * reach) >> 8));
    const int32_t remainder = shift % size;
    shifts[value] = !wrap ? shift : remainder < 0 ? remainder + size : remainder;
  }
  return shifts;
}

// Where a shifted coordinate lands inside the frame: repeating clamps it to
// the edge; wrapping gets 0 .. 2 x size - 2 from the reduced shifts above.
template <bool Wrap>
int64_t Land(int64_t coordinate, int64_t size) {
  if constexpr (Wrap) {
    return coordinate >= size ? coordinate - size : coordinate;
  } else {
    return std::clamp<int64_t>(coordinate, 0, size - 1);
  }
}

// Highlight factor S = (128 - blue) x HS per map blue value. HS is limited to
// +-32768: beyond that every channel saturates to 0 or 255 either way.
using HighlightTable = std::array<int32_t, 256>;

HighlightTable MakeHighlights(int32_t weight) {
  const int32_t limited = std::clamp(weight, -32768, 32768);
  HighlightTable factors{};
  for (int32_t blue = 0; blue < 256; ++blue) factors[blue] = (128 - blue) * limited;
  return factors;
}

// S >= 0 moves the channel toward 255, S < 0 toward 0, by S / 32768 of the way,
// rounding down. Within the parameter ranges the result stays in 0..255; the
// clamp keeps larger weights from spilling into the neighbouring channel.
uint32_t Highlight(int32_t channel, int32_t factor) {
  const int32_t room = factor >= 0 ? 255 - channel : channel;
  const int32_t moved = channel + ((room * factor) >> 15);
  return static_cast<uint32_t>(std::clamp(moved, 0, 255));
}

template <bool Wrap>
void DisplaceRow(const ShiftTable& shiftX, const ShiftTable& shiftY, const HighlightTable& highlights,
                 const Pixel* mapRow, const Pixel* image, Pixel* outRow, int32_t y, int32_t height, int32_t width) {
  const size_t stride = static_cast<size_t>(width);
  for (int32_t x = 0; x < width; ++x) {
    const Pixel a = mapRow[x];
    const int64_t sx = Land<Wrap>(int64_t{x} + shiftX[RedOf(a)], width);
    const int64_t sy = Land<Wrap>(int64_t{y} + shiftY[GreenOf(a)], height);
    const Pixel b = image[static_cast<size_t>(sy) * stride + static_cast<size_t>(sx)];
    const int32_t factor = highlights[BlueOf(a)];
    outRow[x] = (b & 0xff000000u) | (Highlight(static_cast<int32_t>(RedOf(b)), factor) << 16) |
                (Highlight(static_cast<int32_t>(GreenOf(b)), factor) << 8) |
                Highlight(static_cast<int32_t>(BlueOf(b)), factor);
  }
}

#if VFX_X86_PATHS
// The vector paths first sample the row as DisplaceRow does, with the source
// row of each green value worked out once per row, then highlight it in
// place on 16-bit lanes (displace_lanes.h).

// With shifts within +-2^29 and sides up to 2^30 every shifted coordinate
// fits int32, and with at most 2^32 Pixels every offset into the image fits
// uint32: the 32-bit build then works in single registers.
constexpr int32_t kVectorReach = int32_t{1} << 29;
constexpr int32_t kVectorSide = int32_t{1} << 30;
constexpr uint64_t kVectorPixels = uint64_t{1} << 32;

bool ShiftsFit(const ShiftTable& shifts) {
  return std::all_of(shifts.begin(), shifts.end(),
                     [](int32_t shift) { return shift >= -kVectorReach && shift <= kVectorReach; });
}

// The vector paths read all of a chunk before writing any of it, so they
// need an output apart from both inputs, which the plain path does not.
bool Apart(const Pixel* a, const Pixel* b, size_t count) {
  const auto start = [](const Pixel* p) { return reinterpret_cast<uintptr_t>(p); };
  const uintptr_t bytes = count * sizeof(Pixel);
  return start(a) + bytes <= start(b) || start(b) + bytes <= start(a);
}

template <bool Wrap>
int32_t Land32(int32_t coordinate, int32_t size) {
  if constexpr (Wrap) {
    return coordinate >= size ? coordinate - size : coordinate;
  } else {
    return std::clamp(coordinate, 0, size - 1);
  }
}

// A map sends each Pixel to one of the rows within the vertical reach, so a
// row is first read scattered over the output rows it enters with; from
// memory those reads would each wait in full. Fetching the row that enters
// next as a whole, a few output rows early, keeps them in the cache.
constexpr int32_t kRowsAhead = 2;

// The image row that enters the rows read kRowsAhead output rows after y,
// or -1 when none does. `lead`, the largest shift before any wrapping, is
// never negative, as value 128 shifts by 0. Wrapping bounds only the reduced
// shifts, so there lead may be near INT32_MAX: it is reduced before the sum
// (two remainders below height <= 2^30 add within int32).
int32_t RowAhead(int32_t y, int32_t lead, int32_t height, bool wrap) {
  if (wrap) {
    const int32_t row = (y + kRowsAhead) % height + lead % height;
    return row >= height ? row - height : row;
  }
  const int32_t row = y + kRowsAhead + lead;  // within int32 by the vector bounds
  return row < height ? row : -1;
}

void PrefetchRow(const Pixel* row, int32_t width) {
  const char* bytes = reinterpret_cast<const char*>(row);
  const size_t size = static_cast<size_t>(width) * sizeof(Pixel);
  for (size_t at = 0; at < size; at += 64) _mm_prefetch(bytes + at, _MM_HINT_T0);
}

// Highlight on map pixels [first, width) of a chunk whose samples are read.
void HighlightFrom(const HighlightTable& highlights, const Pixel* mapRow, const Pixel* samples, Pixel* outRow,
                   int32_t first, int32_t width) {
  for (int32_t x = first; x < width; ++x) {
    const Pixel b = samples[x];
    const int32_t factor = highlights[BlueOf(mapRow[x])];
    outRow[x] = (b & 0xff000000u) | (Highlight(static_cast<int32_t>(RedOf(b)), factor) << 16) |
                (Highlight(static_cast<int32_t>(GreenOf(b)), factor) << 8) |
                Highlight(static_cast<int32_t>(BlueOf(b)), factor);
  }
}

// The AVX2 path works the offsets out from the reaches, eight at a time, where
// 510 x reach fits int32 and the reach stays below the side, so that a wrapped
// coordinate needs one correction at most.
constexpr int32_t kComputedReach = std::numeric_limits<int32_t>::max() / 510;

bool ComputedShiftsFit(int32_t reach, int32_t size) {
  if (reach < -kComputedReach || reach > kComputedReach) return false;
  return (reach < 0 ? -reach : reach) < size;
}

// How the vector paths do a row.
struct VectorRow {
  PathChain<DisplacePasses> chain;
  bool computeOffsets;  // with the widest path's computeOffsets
  int32_t reachX, reachY;
};

// Each chunk of a row first gets the offsets of its samples, then reads them
// into a buffer in a loop of nothing else, which keeps many reads from the
// cache in flight; the highlight then writes the chunk out.
constexpr int32_t kChunk = 512;

template <bool Wrap>
void DisplaceRowVector(const VectorRow& how, const ShiftTable& shiftX, const ShiftTable& shiftY,
                       const HighlightTable& highlights, int32_t weight, const Pixel* mapRow, const Pixel* image,
                       Pixel* outRow, int32_t y, int32_t height, int32_t width) {
  // Computed offsets leave only the last width % 8 to the table (the widest
  // path that has them works eight at a time).
  std::array<uint32_t, 256> rowStart;
  if (!how.computeOffsets || width % 8 != 0) {
    for (size_t v = 0; v < 256; ++v) {
      rowStart[v] = static_cast<uint32_t>(Land32<Wrap>(y + shiftY[v], height)) * static_cast<uint32_t>(width);
    }
  }
  std::array<uint32_t, kChunk> offsets;
  std::array<Pixel, kChunk> samples;
  for (int32_t start = 0; start < width; start += kChunk) {
    const int32_t count = std::min(kChunk, width - start);
    const Pixel* map = mapRow + start;
    int32_t i = how.computeOffsets ? how.chain.widest()->computeOffsets[Wrap](how.reachX, how.reachY, map,
                                                                              offsets.data(), start, 0, count, y,
                                                                              height, width)
                                   : 0;
    for (; i < count; ++i) {
      const Pixel a = map[i];
      const int32_t sx = Land32<Wrap>(start + i + shiftX[RedOf(a)], width);
      offsets[static_cast<size_t>(i)] = rowStart[GreenOf(a)] + static_cast<uint32_t>(sx);
    }
    for (i = 0; i < count; ++i) samples[static_cast<size_t>(i)] = image[offsets[static_cast<size_t>(i)]];
    const int32_t done = how.chain.Run(int32_t{0}, [&](const DisplacePasses& lanes, int32_t at) {
      return lanes.highlightRow(weight, map, samples.data(), outRow + start, at, count);
    });
    HighlightFrom(highlights, map, samples.data(), outRow + start, done, count);
  }
}
#endif

}  // namespace

int32_t DisplaceFrame(float maxX, float maxY, float highlight, bool wrap, const Pixel* map, const Pixel* image,
                      Pixel* output, int32_t height, int32_t width, TestAbortFn testAbort,
                      ProgressIndicateFn progress) {
  const bool hasPixels = width > 0 && height > 0;
  ShiftTable shiftX{}, shiftY{};
  HighlightTable highlights{};
  int32_t weight = 0;
#if VFX_X86_PATHS
  int32_t lead = 0;  // the largest vertical shift, before any wrapping
#endif
  int32_t reachX = 0, reachY = 0;
  if (hasPixels) {
    reachX = SaturatingInt32(static_cast<double>(width) * maxX * kPercent);
    reachY = SaturatingInt32(static_cast<double>(height) * maxY * kPercent);
    weight = SaturatingInt32(highlight * 255.0 * kPercent);
    shiftX = MakeShifts(reachX, width, wrap);
    shiftY = MakeShifts(reachY, height, wrap);
#if VFX_X86_PATHS
    const ShiftTable unwrapped = MakeShifts(reachY, height, false);
    lead = *std::max_element(unwrapped.begin(), unwrapped.end());
#endif
    highlights = MakeHighlights(weight);
  }

#if VFX_X86_PATHS
  const bool vector = weight >= -kVectorWeight && weight <= kVectorWeight && ShiftsFit(shiftX) && ShiftsFit(shiftY) &&
                      width <= kVectorSide && height <= kVectorSide &&
                      static_cast<uint64_t>(PixelCount(height, width)) <= kVectorPixels &&
                      Apart(output, map, PixelCount(height, width)) && Apart(output, image, PixelCount(height, width));
  const KernelPath path = vector ? ActiveKernelPath() : KernelPath::kPlain;
  const PathChain<DisplacePasses> chain = ChainFor(path, sse2::kDisplacePasses, avx2::kDisplacePasses);
  const VectorRow how = {
      .chain = chain,
      .computeOffsets = !chain.empty() && chain.widest()->computeOffsets[0] != nullptr &&
                        ComputedShiftsFit(reachX, width) && ComputedShiftsFit(reachY, height),
      .reachX = reachX,
      .reachY = reachY,
  };
#endif
  // Each row numbered as itself out of height - 1.
  const RowRange rows{0, height};
  const RowNumbering numbers{0, static_cast<int32_t>(int64_t{height} - 1)};
  const int64_t done = RunRowBands(rows, numbers, testAbort, progress, width, [&](int32_t y) {
    if (!hasPixels) return;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
#if VFX_X86_PATHS
    if (path != KernelPath::kPlain) {
      const int32_t ahead = RowAhead(y, lead, height, wrap);
      if (ahead >= 0) PrefetchRow(image + static_cast<size_t>(ahead) * static_cast<size_t>(width), width);
      if (wrap) {
        DisplaceRowVector<true>(how, shiftX, shiftY, highlights, weight, map + at, image, output + at, y,
                                height, width);
      } else {
        DisplaceRowVector<false>(how, shiftX, shiftY, highlights, weight, map + at, image, output + at, y,
                                 height, width);
      }
      return;
    }
#endif
    if (wrap) {
      DisplaceRow<true>(shiftX, shiftY, highlights, map + at, image, output + at, y, height, width);
    } else {
      DisplaceRow<false>(shiftX, shiftY, highlights, map + at, image, output + at, y, height, width);
    }
  });
  if (done < rows.count()) return 0;
  ReportProgress(progress, height > 0 ? height : 0, height);
  return 1;
}
