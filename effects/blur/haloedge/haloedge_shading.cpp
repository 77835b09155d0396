#include "haloedge_shading.h"

#include <algorithm>
#include <cmath>

namespace {

int32_t Clamp255(int32_t value) { return std::clamp(value, 0, 255); }

// value truncated toward zero and limited to 0 .. 255 (limited first, so the
// conversion never sees a value past 32 bits).
int32_t Channel255(double value) { return static_cast<int32_t>(std::min(std::max(value, 0.0), 255.0)); }

// With a narrow cap (at most kNarrowCap) the glow share q fits a 32-bit
// conversion; a wider one takes it in doubles, exact as integers there.
template <bool narrowCap>
Pixel GlowPixel(Pixel pixel, int32_t sum, const Glow& glow) {
  const int32_t a = static_cast<int32_t>(AlphaOf(pixel));
  // Far from edges an opaque or a clear pixel stays as it is: Q is 0, every
  // channel is c x Cap / Cap (exact), and the alpha gains nothing.
  if (sum == 0 && (a == 0 || a == 255)) return pixel;
  const double cap = glow.capValue;
  const double v = sum < glow.cap ? static_cast<double>(sum) : cap;
  const double share = static_cast<double>(255 - a) * cap * kOneIn255 + static_cast<double>(a) * v * kOneIn255;
  const double take = narrowCap ? static_cast<double>(static_cast<int32_t>(share)) : std::trunc(share);
  const double keep = cap - take;
  auto channel = [&](uint32_t own, int32_t tint) {
    return Channel255((static_cast<double>(own) * keep + static_cast<double>(tint) * take) / cap);
  };
  // v / cap lies in -1016 .. 1 (only a single negative weight makes it negative).
  const int32_t newAlpha = Clamp255(a + static_cast<int32_t>(v / cap * 255.0));
  if (newAlpha == 0) return pixel & 0x00ffffffu;
  return MakePixel(static_cast<uint32_t>(newAlpha), static_cast<uint32_t>(channel(RedOf(pixel), glow.red)),
                   static_cast<uint32_t>(channel(GreenOf(pixel), glow.green)),
                   static_cast<uint32_t>(channel(BlueOf(pixel), glow.blue)));
}

template <bool narrowCap>
void GlowRowOf(const Pixel* in, Pixel* out, const uint32_t* sums, const Pixel* edgeRow, int32_t singleWeight,
               int32_t first, int32_t width, const Glow& glow) {
  for (int32_t x = first; x < width; ++x) {
    // A single weight lies in -127 .. 255, so its product with an edge fits.
    const int32_t sum = sums != nullptr ? static_cast<int32_t>(sums[x])
                                        : singleWeight * static_cast<int32_t>(edgeRow[x]) / 255;
    out[x] = GlowPixel<narrowCap>(in[x], sum, glow);
  }
}

}  // namespace

void GlowRow(bool narrowCap, const Pixel* in, Pixel* out, const uint32_t* sums, const Pixel* edgeRow,
             int32_t singleWeight, int32_t first, int32_t width, const Glow& glow) {
  if (narrowCap) {
    GlowRowOf<true>(in, out, sums, edgeRow, singleWeight, first, width, glow);
  } else {
    GlowRowOf<false>(in, out, sums, edgeRow, singleWeight, first, width, glow);
  }
}
