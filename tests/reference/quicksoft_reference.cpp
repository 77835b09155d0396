/*
 * Blurs in two passes of the same line filter, rows from source into destination, then columns
 * from destination back into source, and finally copies source over destination. Both buffers
 * therefore end up with the result, and an abort leaves them partly filtered.
 */
#include "quicksoft_reference.h"

#include <cmath>
#include <vector>

namespace {

struct Taps {
  int64_t reach;  // R
  int64_t edge;   // e
};

// Weight of position j in the window of output k.
int64_t TapWeight(int64_t j, int64_t k, const Taps& taps) {
  // For r = 2.5, reach is 3 and edge 128: k - 1 to k + 2 count fully, k - 2 and k + 3 by 128. The
  // window holds one more sample after k than before it.
  if (j >= k - taps.reach + 2 && j <= k + taps.reach - 1) return 255;
  if (j == k - taps.reach + 1 || j == k + taps.reach) return taps.edge;
  return 0;
}

std::vector<Pixel> FilterLine(const std::vector<Pixel>& p, const Taps& taps) {
  const int64_t n = static_cast<int64_t>(p.size());
  std::vector<Pixel> q(p.size());
  for (int64_t k = 0; k < n; ++k) {
    int64_t w = 0, sa = 0, sr = 0, sg = 0, sb = 0;
    for (int64_t j = 0; j < n; ++j) {
      const int64_t weight = TapWeight(j, k, taps);
      const int64_t a = AlphaOf(p[j]);
      // Only positions inside the line are visited, so near its ends w shrinks and the mean stays
      // normalised.
      w += weight;
      sa += a * weight;
      // Colours are weighted by alpha, so transparent samples do not bleed their colour into the
      // result.
      sr += RedOf(p[j]) * a * weight;
      sg += GreenOf(p[j]) * a * weight;
      sb += BlueOf(p[j]) * a * weight;
    }
    if (sa == 0) {
      q[k] = 0;
    } else {
      // Adding half the divisor rounds to nearest: alphas 255 and 0 at equal weight give 128.
      q[k] = MakePixel(static_cast<uint32_t>((sa + w / 2) / w), static_cast<uint32_t>((sr + sa / 2) / sa),
                       static_cast<uint32_t>((sg + sa / 2) / sa), static_cast<uint32_t>((sb + sa / 2) / sa));
    }
  }
  return q;
}

}  // namespace

int32_t ReferenceBoxBlurFrame(float blurFactor, Pixel* source, Pixel* destination, int32_t height, int32_t width,
                              TestAbortFn testAbort, ProgressIndicateFn progress) {
  const int32_t sumOfSquares = width * width + height * height;
  const double diagonal = std::sqrt(static_cast<double>(sumOfSquares));
  const float r = static_cast<float>(diagonal * static_cast<double>(blurFactor) * static_cast<double>(0.01f));
  const int64_t count = height > 0 && width > 0 ? static_cast<int64_t>(height) * width : 0;
  // The negation also sends a NaN radius to the plain copy, which makes no callbacks.
  if (!(r > 0.5f)) {
    for (int64_t i = 0; i < count; ++i) destination[i] = source[i];
    return 1;
  }
  Taps taps{static_cast<int64_t>(std::ceil(static_cast<double>(r))),
            static_cast<int64_t>((static_cast<double>(r) - std::floor(static_cast<double>(r))) * 255.0 + 0.5)};
  // At r = 1 the full-weight range is empty and the fraction is 0, so without this each weight
  // would be 0 and the frame would come out clear.
  if (r == 1.0f) taps.edge = 255;  // the sample and its successor, like the radii around 1

  for (int32_t y = 0; y < height; ++y) {
    if (progress) progress(y, height + width);
    if (testAbort && testAbort()) return 0;
    std::vector<Pixel> line;
    for (int32_t x = 0; x < width; ++x) line.push_back(source[static_cast<int64_t>(y) * width + x]);
    const std::vector<Pixel> out = FilterLine(line, taps);
    for (int32_t x = 0; x < width; ++x) destination[static_cast<int64_t>(y) * width + x] = out[x];
  }
  for (int32_t x = 0; x < width; ++x) {
    if (progress) progress(height + x, height + width);
    if (testAbort && testAbort()) return 0;
    std::vector<Pixel> line;
    for (int32_t y = 0; y < height; ++y) line.push_back(destination[static_cast<int64_t>(y) * width + x]);
    const std::vector<Pixel> out = FilterLine(line, taps);
    for (int32_t y = 0; y < height; ++y) source[static_cast<int64_t>(y) * width + x] = out[y];
  }
  for (int64_t i = 0; i < count; ++i) destination[i] = source[i];
  return 1;
}
