/*
 * Blurs a frame by blending discs of shrinking radius whose weights together approximate a bell
 * curve. GaussianBlurFrame derives the largest radius from the frame's diagonal, DiscList slices
 * the bell into discs, and Pass merges each disc's mean of the source into destination as a
 * running weighted average. Passes depend on the summed weight of those before them; the first has
 * weight 0 before it and so overwrites whatever destination held. Source and destination must be
 * separate buffers, since every pass reads the unblurred source.
 */
#include "bellsoft_reference.h"

#include <cmath>

namespace reference {

// The middle row holds 2k + 1 pixels, and each pair of rows at distance i holds twice 2h + 1. For
// k = 2 that is 5 + 6 + 2 = 13.
int64_t DiscArea(int64_t k) {
  int64_t area = 2 * k + 1;
  for (int64_t i = 1; i <= k; ++i) area += 4 * static_cast<int64_t>(std::sqrt(static_cast<double>(k * k - i * i))) + 2;
  return area;
}

std::vector<Disc> DiscList(int64_t n, int64_t blurHeight) {
  const double A = blurHeight + 0.5;
  // S makes the bell fall to exactly 0.5 at k = n; the 0.00001 added below keeps rounding from
  // losing that outermost disc.
  const double S = static_cast<double>(n * n) / std::log(2 * A);
  double T = 0.5;
  std::vector<Disc> list;
  for (int64_t k = n; k >= 0; --k) {
    const double g = A * std::exp(-static_cast<double>(k * k) / S) + 0.00001;
    if (g < T) continue;
    T += 1;
    int64_t count = 1;
    // One layer per threshold 0.5, 1.5, 2.5 and so on that the bell reaches. With n = 1 and
    // blurHeight 2, radius 1 gets one layer and radius 0 gets two.
    while (T <= g) {
      T += 1;
      count += 1;
    }
    list.push_back({k, count, DiscArea(k)});
  }
  return list;
}

namespace {

bool Pass(int64_t j, int64_t m, int64_t E, const Disc& disc, const Pixel* source, Pixel* destination, int64_t height,
          int64_t width, TestAbortFn testAbort, ProgressIndicateFn progress) {
  const int64_t k = disc.radius, w = disc.count * disc.area;
  for (int64_t y = 0; y < height; ++y) {
    if (progress) progress(static_cast<int32_t>(j * height + y), static_cast<int32_t>(m * height));
    if (testAbort && testAbort()) return false;
    const int64_t y0 = y - k > 0 ? y - k : 0;
    const int64_t y1 = y + k + 1 < height ? y + k + 1 : height;
    int64_t N = 0, SA = 0, SR = 0, SG = 0, SB = 0;
    auto add = [&](Pixel p, int64_t sign) {
      const int64_t a = p >> 24;
      N += sign;
      SA += sign * a;
      SR += sign * a * ((p >> 16) & 255);
      SG += sign * a * ((p >> 8) & 255);
      SB += sign * a * (p & 255);
    };
    auto h = [&](int64_t row) { return static_cast<int64_t>(std::sqrt(static_cast<double>(k * k - (row - y) * (row - y)))); };
    // Seeds columns 0 to h - 1 only, because the step for x = 0 adds column h itself.
    for (int64_t row = y0; row < y1; ++row)
      for (int64_t c = 0; c < h(row) && c < width; ++c) add(source[row * width + c], 1);
    for (int64_t x = 0; x < width; ++x) {
      for (int64_t row = y0; row < y1; ++row) {
        if (x - h(row) - 1 >= 0) add(source[row * width + x - h(row) - 1], -1);
        if (x + h(row) < width) add(source[row * width + x + h(row)], 1);
      }
      int64_t mean[4] = {0, 0, 0, 0};  // alpha, red, green, blue
      // Colours are weighted by alpha, so a window with no alpha has nothing to divide by and
      // stays zero. N counts only taps inside the frame, so edges are not darkened.
      if (SA != 0) {
        mean[0] = (SA + N / 2) / N;
        mean[1] = (SR + SA / 2) / SA;
        mean[2] = (SG + SA / 2) / SA;
        mean[3] = (SB + SA / 2) / SA;
      }
      Pixel& out = destination[y * width + x];
      const int64_t old[4] = {out >> 24, (out >> 16) & 255, (out >> 8) & 255, out & 255};
      int64_t blended[4];
      // With old 100, E 5, mean 40 and w 2 this gives 580 / 7 = 82, truncated.
      for (int c = 0; c < 4; ++c) blended[c] = (old[c] * E + mean[c] * w) / (E + w);
      out = static_cast<Pixel>(blended[0] << 24 | blended[1] << 16 | blended[2] << 8 | blended[3]);
    }
  }
  return true;
}

}  // namespace

int32_t DiscBlurPass(int32_t index, int32_t discCount, int64_t earlierWeight, int64_t area, int32_t radius,
                     int32_t layerCount, const Pixel* source, Pixel* destination, int32_t height, int32_t width,
                     TestAbortFn testAbort, ProgressIndicateFn progress) {
  return Pass(index, discCount, earlierWeight, Disc{radius, layerCount, area}, source, destination, height, width,
              testAbort, progress);
}

int32_t GaussianBlurFrame(float blurWidth, int32_t blurHeight, const Pixel* source, Pixel* destination,
                          int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress) {
  const double diagonal = std::sqrt(static_cast<double>(int64_t{width} * width + int64_t{height} * height));
  // 0.01f lies just below 0.01, so a 400x300 frame at blurWidth 10 gives 49, not 50.
  const int64_t n = static_cast<int64_t>(diagonal * blurWidth * 0.01f);
  const int64_t a = blurHeight > 255 ? 255 : blurHeight;
  if (n <= 0 || a <= 0) {
    for (int64_t i = 0; i < int64_t{height} * width && height > 0 && width > 0; ++i) destination[i] = source[i];
    return 1;
  }
  const std::vector<Disc> list = DiscList(n, a);
  int64_t E = 0;
  for (size_t j = 0; j < list.size(); ++j) {
    if (!Pass(static_cast<int64_t>(j), static_cast<int64_t>(list.size()), E, list[j], source, destination, height,
              width, testAbort, progress))
      return 0;
    E += list[j].count * list[j].area;
  }
  return 1;
}

}  // namespace reference
