#include "rgbkeyer_kernel.h"

#include <algorithm>
#include <cmath>

#include "row_loop.h"

namespace {

// The distances that decide a pixel, fixed once per frame.
struct KeyBand {
  int32_t thr;    // Threshold as 0..255
  int32_t blend;  // Blend as 0..255; never 1
  int32_t half;   // blend / 2
  int32_t inner;  // at or below: fully keyed; may be negative
  // Squared-distance bounds, so that only pixels in the partial band need
  // the square root: floor(sqrt(n)) <= inner exactly when n < keyedBelow,
  // and the ramp has reached blend exactly when n >= opaqueFrom.
  int64_t keyedBelow;
  int64_t opaqueFrom;
};

int64_t Square(int64_t x) { return x * x; }

// The largest percentage whose x 255 fits an int32: Threshold and Blend
// beyond it are limited to it.
constexpr int32_t kLargestPercent = 8421504;
// Key channels are limited to +-2^27: squared distances stay inside 64 bits,
// and a key that far lies beyond the widest band (thr + half + blend < 2^26)
// from every pixel, as any key farther out does.
constexpr int32_t kLargestKey = 1 << 27;

KeyBand KeyBandOf(int32_t threshold, int32_t blend) {
  threshold = std::clamp(threshold, -kLargestPercent, kLargestPercent);
  blend = std::clamp(blend, -kLargestPercent, kLargestPercent);
  KeyBand band{};
  band.thr = threshold * 255 / 100;
  band.blend = blend * 255 / 100;
  band.half = band.blend / 2;
  band.inner = band.thr - band.half;
  band.keyedBelow = band.inner >= 0 ? Square(int64_t{band.inner} + 1) : 0;
  // v = dist - thr - half reaches blend at dist = thr + half + blend; with
  // blend <= 0 every pixel outside the keyed core is opaque.
  const int64_t rampEnd = int64_t{band.thr} + band.half + band.blend;
  band.opaqueFrom = band.blend <= 0 || rampEnd <= 0 ? 0 : Square(rampEnd);
  return band;
}

uint32_t Pushed(int32_t key, int32_t difference, int32_t blend, int32_t w) {
  return static_cast<uint32_t>(std::clamp<int64_t>(key + int64_t{blend} * difference / w, 0, 255));
}

}  // namespace

int32_t ChromaKeyFrame(int32_t threshold, int32_t blend, int32_t keyRed, int32_t keyGreen, int32_t keyBlue,
                       Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                       ProgressIndicateFn progress) {
  const KeyBand band = KeyBandOf(threshold, blend);
  keyRed = std::clamp(keyRed, -kLargestKey, kLargestKey);
  keyGreen = std::clamp(keyGreen, -kLargestKey, kLargestKey);
  keyBlue = std::clamp(keyBlue, -kLargestKey, kLargestKey);
  const auto key = [&band, keyRed, keyGreen, keyBlue](Pixel p) {
    const int32_t alpha = static_cast<int32_t>(AlphaOf(p));
    const int32_t dR = static_cast<int32_t>(RedOf(p)) - keyRed;
    const int32_t dG = static_cast<int32_t>(GreenOf(p)) - keyGreen;
    const int32_t dB = static_cast<int32_t>(BlueOf(p)) - keyBlue;
    const int64_t distSquared = Square(dB) + Square(dG) + Square(dR);
    if (distSquared < band.keyedBelow) return p & 0x00ffffffu;  // k = 0: alpha 0, colour kept
    if (distSquared >= band.opaqueFrom) return p;               // k = 255: alpha kept, colour kept
    const int32_t dist = static_cast<int32_t>(std::sqrt(static_cast<double>(distSquared)));
    const int32_t v = std::max(dist - band.thr - band.half, 0);
    const int32_t k = static_cast<int32_t>(int64_t{v} * 255 / band.blend);  // below 255 inside the band
    const int32_t w = v + (band.blend - v) / 2;
    const uint32_t newAlpha = static_cast<uint32_t>(((alpha - k + 256) * k) >> 8);
    return MakePixel(newAlpha, Pushed(keyRed, dR, band.blend, w), Pushed(keyGreen, dG, band.blend, w),
                     Pushed(keyBlue, dB, band.blend, w));
  };
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  const int32_t done = RunRows(height, testAbort, progress, [&](int32_t row) {
    Pixel* p = frame + static_cast<size_t>(row) * rowLength;
    std::transform(p, p + rowLength, p, key);
  });
  return done < height ? 0 : 1;
}
