#include "displace_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "bounded.h"
#include "kernel_paths.h"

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
// place on 16-bit lanes. Within |weight| <= 255 every factor fits 16 bits
// (|(128 - blue) x weight| <= 32640), so (room x factor) >> 15 is the high
// half of (2 x room) x factor, a signed 16-bit multiply; the saturating pack
// is the clamp. The alpha lane gets factor 0 and keeps the sampled alpha.
constexpr int32_t kVectorWeight = 255;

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

// Factor lanes f f f 0 for each of the two pixels in a 16-bit-lane half, from
// 32-bit lanes (f, 0).
__m128i SpreadFactorsSse2(__m128i pairs) {
  constexpr int kPattern = _MM_SHUFFLE(1, 0, 0, 0);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, kPattern), kPattern);
}

__m128i HighlightLanesSse2(__m128i c, __m128i factor) {
  const __m128i negative = _mm_srai_epi16(factor, 15);
  const __m128i room = _mm_xor_si128(c, _mm_andnot_si128(negative, _mm_set1_epi16(0xff)));
  return _mm_add_epi16(c, _mm_mulhi_epi16(_mm_slli_epi16(room, 1), factor));
}

void HighlightRowSse2(const HighlightTable& highlights, int32_t weight, const Pixel* mapRow, const Pixel* samples,
                      Pixel* outRow, int32_t width) {
  const __m128i w = _mm_set1_epi32(weight);
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mapRow + x));
    const __m128i darkness = _mm_sub_epi32(_mm_set1_epi32(128), _mm_and_si128(a, _mm_set1_epi32(0xff)));
    const __m128i factors = _mm_mullo_epi16(darkness, w);  // (f, 0) in each 32-bit lane
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + x));
    const __m128i low = HighlightLanesSse2(_mm_unpacklo_epi8(b, zero), SpreadFactorsSse2(_mm_unpacklo_epi32(factors, factors)));
    const __m128i high = HighlightLanesSse2(_mm_unpackhi_epi8(b, zero), SpreadFactorsSse2(_mm_unpackhi_epi32(factors, factors)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + x), _mm_packus_epi16(low, high));
  }
  for (; x < width; ++x) {
    const Pixel b = samples[x];
    const int32_t factor = highlights[BlueOf(mapRow[x])];
    outRow[x] = (b & 0xff000000u) | (Highlight(static_cast<int32_t>(RedOf(b)), factor) << 16) |
                (Highlight(static_cast<int32_t>(GreenOf(b)), factor) << 8) |
                Highlight(static_cast<int32_t>(BlueOf(b)), factor);
  }
}

__attribute__((target("avx2"))) __m256i SpreadFactorsAvx2(__m256i pairs) {
  constexpr int kPattern = _MM_SHUFFLE(1, 0, 0, 0);
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(pairs, kPattern), kPattern);
}

__attribute__((target("avx2"))) __m256i HighlightLanesAvx2(__m256i c, __m256i factor) {
  const __m256i negative = _mm256_srai_epi16(factor, 15);
  const __m256i room = _mm256_xor_si256(c, _mm256_andnot_si256(negative, _mm256_set1_epi16(0xff)));
  return _mm256_add_epi16(c, _mm256_mulhi_epi16(_mm256_slli_epi16(room, 1), factor));
}

// Unpacking and packing work within each 128-bit half, so the pixels come
// back in their order.
__attribute__((target("avx2"))) void HighlightRowAvx2(const HighlightTable& highlights, int32_t weight,
                                                       const Pixel* mapRow, const Pixel* samples, Pixel* outRow,
                                                       int32_t width) {
  const __m256i w = _mm256_set1_epi32(weight);
  const __m256i zero = _mm256_setzero_si256();
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mapRow + x));
    const __m256i darkness = _mm256_sub_epi32(_mm256_set1_epi32(128), _mm256_and_si256(a, _mm256_set1_epi32(0xff)));
    const __m256i factors = _mm256_mullo_epi16(darkness, w);
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + x));
    const __m256i low =
        HighlightLanesAvx2(_mm256_unpacklo_epi8(b, zero), SpreadFactorsAvx2(_mm256_unpacklo_epi32(factors, factors)));
    const __m256i high =
        HighlightLanesAvx2(_mm256_unpackhi_epi8(b, zero), SpreadFactorsAvx2(_mm256_unpackhi_epi32(factors, factors)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + x), _mm256_packus_epi16(low, high));
  }
  HighlightRowSse2(highlights, weight, mapRow + x, samples + x, outRow + x, width - x);
}

using HighlightRowFn = void (*)(const HighlightTable& highlights, int32_t weight, const Pixel* mapRow,
                                const Pixel* samples, Pixel* outRow, int32_t width);

// The AVX2 path works the offsets out from the reaches, eight at a time, where
// 510 x reach fits int32 and the reach stays below the side, so that a wrapped
// coordinate needs one correction at most.
constexpr int32_t kComputedReach = std::numeric_limits<int32_t>::max() / 510;

bool ComputedShiftsFit(int32_t reach, int32_t size) {
  if (reach < -kComputedReach || reach > kComputedReach) return false;
  return (reach < 0 ? -reach : reach) < size;
}

// The shift of each value lane: reach - floor(value x 2 x reach / 256).
__attribute__((target("avx2"))) __m256i ShiftsAvx2(__m256i values, int32_t reach) {
  const __m256i scaled = _mm256_mullo_epi32(values, _mm256_set1_epi32(2 * reach));
  return _mm256_sub_epi32(_mm256_set1_epi32(reach), _mm256_srai_epi32(scaled, 8));
}

// Land32 on each lane, for coordinates from -size + 1 to 2 x size - 2.
template <bool Wrap>
__attribute__((target("avx2"))) __m256i LandAvx2(__m256i coordinates, __m256i size) {
  const __m256i last = _mm256_sub_epi32(size, _mm256_set1_epi32(1));
  if constexpr (Wrap) {
    const __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), coordinates);
    const __m256i beyond = _mm256_cmpgt_epi32(coordinates, last);
    return _mm256_sub_epi32(_mm256_add_epi32(coordinates, _mm256_and_si256(below, size)),
                            _mm256_and_si256(beyond, size));
  } else {
    return _mm256_min_epi32(_mm256_max_epi32(coordinates, _mm256_setzero_si256()), last);
  }
}

// Offsets of the samples of map[0 .. count), the Pixels from column `start`
// of row y, eight at a time; returns how many it did.
template <bool Wrap>
__attribute__((target("avx2"))) int32_t ComputeOffsetsAvx2(int32_t reachX, int32_t reachY, const Pixel* map,
                                                           uint32_t* offsets, int32_t start, int32_t count,
                                                           int32_t y, int32_t height, int32_t width) {
  const __m256i w = _mm256_set1_epi32(width), h = _mm256_set1_epi32(height);
  const __m256i low = _mm256_set1_epi32(0xff), row = _mm256_set1_epi32(y);
  __m256i column = _mm256_add_epi32(_mm256_set1_epi32(start), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + i));
    const __m256i red = _mm256_and_si256(_mm256_srli_epi32(a, 16), low);
    const __m256i green = _mm256_and_si256(_mm256_srli_epi32(a, 8), low);
    const __m256i sx = LandAvx2<Wrap>(_mm256_add_epi32(column, ShiftsAvx2(red, reachX)), w);
    const __m256i sy = LandAvx2<Wrap>(_mm256_add_epi32(row, ShiftsAvx2(green, reachY)), h);
    // sy x width + sx < 2^32 by the vector bounds: the low 32 bits are the offset.
    const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(sy, w), sx);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + i), offset);
    column = _mm256_add_epi32(column, _mm256_set1_epi32(8));
  }
  return i;
}

// How the vector paths do a row.
struct VectorRow {
  HighlightRowFn highlightRow;
  bool computeOffsets;  // with ComputeOffsetsAvx2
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
  // Computed offsets leave only the last width % 8 to the table.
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
    int32_t i = how.computeOffsets ? ComputeOffsetsAvx2<Wrap>(how.reachX, how.reachY, map, offsets.data(), start,
                                                              count, y, height, width)
                                   : 0;
    for (; i < count; ++i) {
      const Pixel a = map[i];
      const int32_t sx = Land32<Wrap>(start + i + shiftX[RedOf(a)], width);
      offsets[static_cast<size_t>(i)] = rowStart[GreenOf(a)] + static_cast<uint32_t>(sx);
    }
    for (i = 0; i < count; ++i) samples[static_cast<size_t>(i)] = image[offsets[static_cast<size_t>(i)]];
    how.highlightRow(highlights, weight, map, samples.data(), outRow + start, count);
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
  const VectorRow how = {
      .highlightRow = path == KernelPath::kAvx2 ? HighlightRowAvx2 : HighlightRowSse2,
      .computeOffsets =
          path == KernelPath::kAvx2 && ComputedShiftsFit(reachX, width) && ComputedShiftsFit(reachY, height),
      .reachX = reachX,
      .reachY = reachY,
  };
#endif
  for (int32_t y = 0; y < height; ++y) {
    ReportProgress(progress, y, height - 1);
    if (AbortRequested(testAbort)) return 0;
    if (!hasPixels) continue;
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
      continue;
    }
#endif
    if (wrap) {
      DisplaceRow<true>(shiftX, shiftY, highlights, map + at, image, output + at, y, height, width);
    } else {
      DisplaceRow<false>(shiftX, shiftY, highlights, map + at, image, output + at, y, height, width);
    }
  }
  ReportProgress(progress, height > 0 ? height : 0, height);
  return 1;
}
