#include "add_kernel.h"

#include <algorithm>
#include <array>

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

}  // namespace

int32_t AddRGBFrame(int32_t strength, Pixel* sourceA, const Pixel* sourceB, int32_t height, int32_t width,
                    TestAbortFn testAbort, ProgressIndicateFn progress) {
  const Contribution add = ContributionOf(strength);
  const auto sum = [&add](Pixel a, Pixel b) {
    return MakePixel(AlphaOf(a), Saturate(static_cast<int32_t>(RedOf(a)) + add[RedOf(b)]),
                     Saturate(static_cast<int32_t>(GreenOf(a)) + add[GreenOf(b)]),
                     Saturate(static_cast<int32_t>(BlueOf(a)) + add[BlueOf(b)]));
  };
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  for (int32_t row = 0; row < height; ++row) {
    ReportProgress(progress, row, height);
    if (AbortRequested(testAbort)) return 0;
    const size_t start = static_cast<size_t>(row) * rowLength;
    std::transform(sourceA + start, sourceA + start + rowLength, sourceB + start, sourceA + start, sum);
  }
  ReportProgress(progress, height > 0 ? height : 0, height);
  return 1;
}
