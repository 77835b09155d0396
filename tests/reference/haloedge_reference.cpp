/*
 * Finds edges in the alpha plane with a 3 by 3 gradient, spreads them through a K by K weight
 * window and blends the tint into the source pixels by the capped sum. The alpha planes are copied
 * out first, so writing into source cannot disturb edges still to be read. Until the final copy,
 * destination holds the gradient map. With fields, each of two passes rebuilds the whole map from
 * its own plane but blends only the rows of its parity. An abort leaves source partly blended and
 * the map in destination.
 */
#include "haloedge_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

int32_t Alpha(Pixel p) { return static_cast<int32_t>(p >> 24); }

// The alpha plane of one field: rows of parity `own` from source, the others
// the truncated mean of their neighbours, or a copy of the only neighbour.
std::vector<int32_t> FieldPlane(const Pixel* source, int32_t height, int32_t width, int32_t own) {
  std::vector<int32_t> plane(static_cast<size_t>(height) * width);
  auto at = [&](int32_t y, int32_t x) -> int32_t& { return plane[static_cast<size_t>(y) * width + x]; };
  for (int32_t y = own; y < height; y += 2)
    for (int32_t x = 0; x < width; ++x) at(y, x) = Alpha(source[static_cast<size_t>(y) * width + x]);
  for (int32_t y = 1 - own; y < height; y += 2) {
    for (int32_t x = 0; x < width; ++x) {
      // Needs a row 1 to copy from; the caller builds field planes only from two rows up.
      if (y == 0) {
        at(y, x) = at(1, x);
      } else if (y == height - 1) {
        at(y, x) = at(y - 1, x);
      } else {
        at(y, x) = (at(y - 1, x) + at(y + 1, x)) / 2;
      }
    }
  }
  return plane;
}

}  // namespace

int32_t ReferenceEdgeGlowFrame(float brightness, float thickness, int32_t red, int32_t green, int32_t blue,
                               Pixel* source, Pixel* destination, int32_t height, int32_t width,
                               TestAbortFn testAbort, ProgressIndicateFn progress, int32_t fieldMode) {
  const int64_t pixels = height > 0 && width > 0 ? int64_t{height} * width : 0;
  auto copyFrame = [&] { std::copy(source, source + pixels, destination); };
  if (thickness == 0.0f) {
    copyFrame();
    return 1;
  }

  // A 640 by 480 frame has diagonal 800. With thickness 10 the product lies just under 40, as
  // 0.005f is slightly below 0.005, so K truncates to 39 and half is 19. Taking K from rF would
  // round to 40 first and end at 41.
  const double s = std::sqrt(static_cast<double>(int64_t{width} * width + int64_t{height} * height)) *
                   static_cast<double>(thickness) * static_cast<double>(0.005f);
  // Written as a negation so that a NaN also ends here.
  if (!(s > -1.0)) {  // no window
    copyFrame();
    return 1;
  }
  if (s >= 1e6) {  // no memory for such a window
    copyFrame();
    return 0;
  }
  const float rF = static_cast<float>(s);
  int32_t K = static_cast<int32_t>(s);
  if (K % 2 == 0) K += 1;
  const int32_t half = K / 2;

  // Brightness 10 gives L = 50 and G = 50. Brightness 100 would give G = 0, hence the special
  // case; a negative brightness makes G a NaN, and Cap then falls back to 1.
  double L = 50.0 * std::log10(static_cast<double>(brightness));
  float G;
  if (L == 100.0) {
    G = 0.1f;
  } else {
    G = static_cast<float>(100.0 - static_cast<double>(static_cast<float>(L)));
  }

  std::vector<int32_t> weights(static_cast<size_t>(K) * K);
  auto W = [&](int32_t i, int32_t j) -> int32_t& { return weights[static_cast<size_t>(i) * K + j]; };
  int64_t SW = 0;
  for (int32_t i = 0; i < K; ++i) {
    for (int32_t j = 0; j < K; ++j) {
      const double d = std::sqrt(static_cast<double>((i - half) * (i - half) + (j - half) * (j - half)));
      if (d == 0.0) {
        W(i, j) = 255;
      } else {
        // Falls off with distance: 85 one cell from the centre, 42 two cells away.
        W(i, j) = static_cast<int32_t>(static_cast<float>(255.0 / (3.0 * d)));
      }
      SW += W(i, j);
    }
  }
  if (K == 1) {
    W(0, 0) = static_cast<int32_t>(rF * 128.0f);
    SW = 1;
  }

  double capValue = static_cast<double>(SW * 2040) * static_cast<double>(G) * static_cast<double>(0.01f);
  int64_t Cap;
  if (capValue >= 1.0) {
    // Up to 2^53 a double holds each integer exactly. The limit also keeps an infinite value, as
    // from brightness 0, out of the integer cast, where it would be undefined.
    Cap = capValue < 9007199254740992.0 ? static_cast<int64_t>(capValue) : int64_t{1} << 53;
  } else {
    Cap = 1;  // a cap of 0 would divide by zero below
  }

  if (width < 0) width = 0;
  std::vector<int32_t> plane1, plane2;
  const bool fields = fieldMode != 0 && height >= 2;
  if (fields) {
    plane1 = FieldPlane(source, height, width, 0);
    plane2 = FieldPlane(source, height, width, 1);
  } else {
    plane1.resize(static_cast<size_t>(pixels));
    for (int64_t i = 0; i < pixels; ++i) plane1[i] = Alpha(source[i]);
  }

  const double u = 1.0 / 255.0;
  for (int32_t pass = 1; pass <= (fields ? 2 : 1); ++pass) {
    const std::vector<int32_t>& P = pass == 1 ? plane1 : plane2;
    auto p = [&](int32_t y, int32_t x) {
      y = std::clamp(y, 0, height - 1);
      x = std::clamp(x, 0, width - 1);
      return P[static_cast<size_t>(y) * width + x];
    };
    auto E = [&](int32_t y, int32_t x) -> int64_t { return destination[static_cast<size_t>(y) * width + x]; };
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // The positive weights of each gradient add up to 4, so GY and GX stay within 1020 either
        // way and the stored sum within 2040.
        const int32_t GY = p(y + 1, x - 1) + 2 * p(y + 1, x) + p(y + 1, x + 1) - p(y - 1, x - 1) -
                           2 * p(y - 1, x) - p(y - 1, x + 1);
        const int32_t GX = p(y - 1, x - 1) + 2 * p(y, x - 1) + p(y + 1, x - 1) - p(y - 1, x + 1) -
                           2 * p(y, x + 1) - p(y + 1, x + 1);
        destination[static_cast<size_t>(y) * width + x] = static_cast<Pixel>(std::abs(GY) + std::abs(GX));
      }
    }

    const int32_t firstRow = pass == 1 ? 0 : 1;
    const int32_t rowStep = fields ? 2 : 1;
    for (int32_t y = firstRow; y < height; y += rowStep) {
      if (K > 1) {
        int32_t current = y;
        // Keeps the count rising across both passes: with height 5, rows 0, 2, 4 report 0, 1, 2
        // and rows 1, 3 report 3, 4.
        if (fields) current = pass == 1 ? y / 2 : (height + y) / 2;
        if (progress) progress(current, height);
        if (testAbort && testAbort() != 0) return 0;
      }
      for (int32_t x = 0; x < width; ++x) {
        int64_t sum = 0;
        if (K > 1) {
          // Window rows and columns outside the frame add nothing.
          for (int32_t i = std::max(0, half - y); i < K && y - half + i < height; ++i)
            for (int32_t j = std::max(0, half - x); j < K && x - half + j < width; ++j)
              sum += W(i, j) * E(y - half + i, x - half + j);
        } else {
          sum = W(0, 0) * E(y, x) / 255;
        }
        const int64_t v = std::min(sum, Cap);

        Pixel& px = source[static_cast<size_t>(y) * width + x];
        const int64_t a = px >> 24, r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
        // An opaque pixel gets Q near v, a fully transparent one Q near Cap whatever the edge, so
        // its colour becomes the tint. With Cap 1000 and Q 250, channel 100 and tint 200 mix to
        // 125.
        const int64_t Q = static_cast<int64_t>(static_cast<double>((255 - a) * Cap) * u +
                                               static_cast<double>(a * v) * u);
        auto mix = [&](int64_t channel, int64_t tint) {
          const double blended = static_cast<double>(channel) * static_cast<double>(Cap - Q) +
                                 static_cast<double>(tint) * static_cast<double>(Q);
          return static_cast<int64_t>(blended / static_cast<double>(Cap));
        };
        int64_t nr = mix(r, red), ng = mix(g, green), nb = mix(b, blue);
        int64_t na = a + static_cast<int64_t>(static_cast<double>(v) / static_cast<double>(Cap) * 255.0);
        nr = std::clamp<int64_t>(nr, 0, 255);
        ng = std::clamp<int64_t>(ng, 0, 255);
        nb = std::clamp<int64_t>(nb, 0, 255);
        na = std::clamp<int64_t>(na, 0, 255);
        if (na == 0) {
          // With no alpha left the pixel keeps its old colour instead of the tint.
          px = static_cast<Pixel>((r << 16) | (g << 8) | b);
        } else {
          px = static_cast<Pixel>((na << 24) | (nr << 16) | (ng << 8) | nb);
        }
      }
    }
  }
  copyFrame();
  if (progress) progress(height, height);
  return 1;
}
