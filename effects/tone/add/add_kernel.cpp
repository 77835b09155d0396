#include "add_kernel.h"

#include <algorithm>
#include <array>

#include "kernel_paths.h"
#include "row_loop.h"

#if VFX_X86_PATHS
#include <emmintrin.h>
#endif

namespace {

// What a channel value b of sourceB adds: (b * strength) / 100, truncated
// toward zero. Formed in 64 bits and held to +-256, beyond which every sum
// saturates alike, so strengths far outside the dialog's range stay defined.
using Contribution = std::array<int32_t, 256>;

Contribution ContributionOf(int32_t strength) {
  Contribution table{};
  for (int32_t b = 0; b < 256; ++b) {
    const int64_t added = static_cast<int64_t>(b) * strength / 100;
    table[b] = static_cast<int32_t>(std::clamp<int64_t>(added, -256, 256));
  }
  return table;
}

uint32_t Saturate(int32_t sum) { return static_cast<uint32_t>(std::clamp(sum, 0, 255)); }

void AddRow(const Contribution& add, Pixel* a, const Pixel* b, size_t length) {
  std::transform(a, a + length, b, a, [&add](Pixel pa, Pixel pb) {
    return MakePixel(AlphaOf(pa), Saturate(static_cast<int32_t>(RedOf(pa)) + add[RedOf(pb)]),
                     Saturate(static_cast<int32_t>(GreenOf(pa)) + add[GreenOf(pb)]),
                     Saturate(static_cast<int32_t>(BlueOf(pa)) + add[BlueOf(pb)]));
  });
}

#if VFX_X86_PATHS
// Within the dialog's range (|strength| <= 100) every product b * |strength|
// fits 16 bits, and (x * 41944) >> 22 is x / 100 for each of them.
constexpr int32_t kVectorStrength = 100;
constexpr uint32_t kHundredth = 41944;
constexpr int kHundredthShift = 22;
constexpr bool DividesByHundred() {
  for (uint32_t x = 0; x <= 255 * kVectorStrength; ++x) {
    if ((x * kHundredth) >> kHundredthShift != x / 100) return false;
  }
  return true;
}
static_assert(DividesByHundred());

// b * magnitude / 100 for eight 16-bit channel values b.
__m128i Hundredths(__m128i b, __m128i magnitude) {
  const __m128i product = _mm_mullo_epi16(b, magnitude);
  return _mm_srli_epi16(_mm_mulhi_epu16(product, _mm_set1_epi16(static_cast<int16_t>(kHundredth))),
                        kHundredthShift - 16);
}

// A negative strength truncates toward zero, so it subtracts the truncated
// magnitude; saturating byte arithmetic clamps as Saturate does, and the
// step's alpha byte is 0.
template <bool kAdds>
void AddRowSse2(int32_t magnitude, const Contribution& add, Pixel* a, const Pixel* b, size_t length) {
  const __m128i m = _mm_set1_epi16(static_cast<int16_t>(magnitude));
  const __m128i colour = _mm_set1_epi32(0x00ffffff);
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i low = Hundredths(_mm_unpacklo_epi8(vb, zero), m);
    const __m128i high = Hundredths(_mm_unpackhi_epi8(vb, zero), m);
    const __m128i step = _mm_and_si128(_mm_packus_epi16(low, high), colour);
    auto* pa = reinterpret_cast<__m128i*>(a + i);
    const __m128i va = _mm_loadu_si128(pa);
    _mm_storeu_si128(pa, kAdds ? _mm_adds_epu8(va, step) : _mm_subs_epu8(va, step));
  }
  AddRow(add, a + i, b + i, length - i);
}
#endif

}  // namespace

int32_t AddRGBFrame(int32_t strength, Pixel* sourceA, const Pixel* sourceB, int32_t height, int32_t width,
                    TestAbortFn testAbort, ProgressIndicateFn progress) {
  const Contribution add = ContributionOf(strength);
#if VFX_X86_PATHS
  const bool vector = ActiveKernelPath() != KernelPath::kPlain && strength >= -kVectorStrength &&
                      strength <= kVectorStrength;
#endif
  const auto addRow = [&](Pixel* a, const Pixel* b, size_t length) {
#if VFX_X86_PATHS
    if (vector && strength >= 0) return AddRowSse2<true>(strength, add, a, b, length);
    if (vector) return AddRowSse2<false>(-strength, add, a, b, length);
#endif
    AddRow(add, a, b, length);
  };
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  return RunFrameRowBands(height, width, testAbort, progress, [&](int32_t row) {
    const size_t start = static_cast<size_t>(row) * rowLength;
    addRow(sourceA + start, sourceB + start, rowLength);
  });
}
