/*
 * Replaces each pixel by the alpha-weighted mean of the source pixels in a disc around it, with a
 * radius taken as a percentage of the frame's diagonal. Sums are seeded anew for each row, then
 * slide along x. Source and destination must be separate buffers, as later windows still read
 * pixels at positions already written.
 */
#include "discsoft_reference.h"

#include <cmath>

namespace reference {

int32_t CircleBlurFrame(float blurFactor, const Pixel* source, Pixel* destination, int32_t height, int32_t width,
                        TestAbortFn testAbort, ProgressIndicateFn progress) {
  const double diagonal = std::sqrt(static_cast<double>(int64_t{width} * width + int64_t{height} * height));
  const int64_t R = static_cast<int64_t>(diagonal * blurFactor * 0.01f);
  if (R == 0) {
    for (int64_t i = 0; i < int64_t{height} * width && height > 0 && width > 0; ++i) destination[i] = source[i];
    return 1;
  }
  for (int64_t y = 0; y < height; ++y) {
    if (progress) progress(static_cast<int32_t>(y), height);
    if (testAbort && testAbort()) return 0;
    const int64_t y0 = y - R > 0 ? y - R : 0;
    const int64_t y1 = y + R + 1 < height ? y + R + 1 : height;
    int64_t N = 0, SA = 0, SR = 0, SG = 0, SB = 0;
    auto add = [&](Pixel p, int64_t sign) {
      const int64_t a = p >> 24;
      N += sign;
      SA += sign * a;
      SR += sign * a * ((p >> 16) & 255);
      SG += sign * a * ((p >> 8) & 255);
      SB += sign * a * (p & 255);
    };
    auto h = [&](int64_t row) { return static_cast<int64_t>(std::sqrt(static_cast<double>(R * R - (row - y) * (row - y)))); };
    // Stops one column short of the window at x = 0, whose own step adds column h.
    for (int64_t row = y0; row < y1; ++row)
      for (int64_t c = 0; c < h(row) && c < width; ++c) add(source[row * width + c], 1);
    for (int64_t x = 0; x < width; ++x) {
      for (int64_t row = y0; row < y1; ++row) {
        if (x - h(row) - 1 >= 0) add(source[row * width + x - h(row) - 1], -1);
        if (x + h(row) < width) add(source[row * width + x + h(row)], 1);
      }
      Pixel out = 0;
      if (SA != 0) {
        // Clear pixels lower alpha without tinting: an opaque red 200 averaged with one clear
        // pixel gives alpha 128 and red still 200.
        const int64_t alpha = (SA + N / 2) / N;
        const int64_t red = (SR + SA / 2) / SA, green = (SG + SA / 2) / SA, blue = (SB + SA / 2) / SA;
        out = static_cast<Pixel>(alpha << 24 | red << 16 | green << 8 | blue);
      }
      destination[y * width + x] = out;
    }
  }
  return 1;
}

}  // namespace reference
