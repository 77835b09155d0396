/*
 * Adds strength percent of sourceB's red, green and blue to sourceA's, clamps each sum to a byte
 * and keeps sourceA's alpha; sourceB needs at least as many pixels as sourceA.
 */
#include "add_reference.h"

std::vector<Pixel> ReferenceAddRGB(int32_t strength, const std::vector<Pixel>& sourceA,
                                   const std::vector<Pixel>& sourceB) {
  std::vector<Pixel> result(sourceA.size());
  for (size_t i = 0; i < sourceA.size(); ++i) {
    const Pixel a = sourceA[i];
    const Pixel b = sourceB[i];
    int32_t channels[3];
    for (int c = 0; c < 3; ++c) {
      const int shift = 16 - 8 * c;  // red, green, blue
      const int32_t aChannel = static_cast<int32_t>((a >> shift) & 0xff);
      const int32_t bChannel = static_cast<int32_t>((b >> shift) & 0xff);
      // Division truncates toward zero: bChannel 5 at strength -50 takes off 2, not 3.
      int32_t sum = aChannel + (bChannel * strength) / 100;
      if (sum >= 255) sum = 255;
      if (sum <= 0) sum = 0;
      channels[c] = sum;
    }
    result[i] = (a & 0xff000000u) | (static_cast<uint32_t>(channels[0]) << 16) |
                (static_cast<uint32_t>(channels[1]) << 8) | static_cast<uint32_t>(channels[2]);
  }
  return result;
}
