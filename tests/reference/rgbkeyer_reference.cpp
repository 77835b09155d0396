/*
 * Keys each pixel by its colour distance from the key: alpha goes to 0 near the key, stays as it
 * was far away and ramps in between, where the colour is also pushed away from the key.
 */
#include "rgbkeyer_reference.h"

#include <cmath>

std::vector<Pixel> ReferenceChromaKey(int32_t threshold, int32_t blend, int32_t keyRed, int32_t keyGreen,
                                      int32_t keyBlue, const std::vector<Pixel>& frame) {
  // Threshold 20 and blend 10 give thr 51, blendWidth 25, half 12 and inner 39.
  const int32_t thr = (threshold * 255) / 100;
  const int32_t blendWidth = (blend * 255) / 100;
  const int32_t half = blendWidth / 2;
  const int32_t inner = thr - half;
  const int32_t keyChannel[3] = {keyRed, keyGreen, keyBlue};

  std::vector<Pixel> result(frame.size());
  for (size_t i = 0; i < frame.size(); ++i) {
    const Pixel p = frame[i];
    const int32_t alpha = static_cast<int32_t>(p >> 24);
    int32_t channel[3] = {static_cast<int32_t>((p >> 16) & 0xff), static_cast<int32_t>((p >> 8) & 0xff),
                          static_cast<int32_t>(p & 0xff)};
    int32_t difference[3];
    for (int c = 0; c < 3; ++c) difference[c] = channel[c] - keyChannel[c];
    const int32_t squares = difference[2] * difference[2] + difference[1] * difference[1] +
                            difference[0] * difference[0];
    const int32_t dist = static_cast<int32_t>(std::sqrt(static_cast<double>(squares)));

    int32_t k;
    if (dist <= inner) {
      k = 0;
    } else {
      // With those numbers v stays 0 up to distance 63 and reaches the full width at 88. Distance
      // 73 gives v = 10, k = 102 and w = 17.
      int32_t v = dist - thr - half;
      if (v < 0) v = 0;
      if (v >= blendWidth) {
        k = 255;
      } else {
        k = (v * 255) / blendWidth;
        const int32_t w = v + (blendWidth - v) / 2;
        for (int c = 0; c < 3; ++c) {
          int32_t pushed = keyChannel[c] + (blendWidth * difference[c]) / w;
          if (pushed < 0) pushed = 0;
          if (pushed > 255) pushed = 255;
          channel[c] = pushed;
        }
      }
    }
    // k = 255 returns alpha unchanged and k = 0 clears it; alpha 255 with k = 102 gives 409 * 102
    // >> 8 = 162.
    const int32_t newAlpha = ((alpha - k + 256) * k) >> 8;
    result[i] = (static_cast<uint32_t>(newAlpha) << 24) | (static_cast<uint32_t>(channel[0]) << 16) |
                (static_cast<uint32_t>(channel[1]) << 8) | static_cast<uint32_t>(channel[2]);
  }
  return result;
}
