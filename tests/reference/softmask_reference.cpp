/*
 * Clears pixels outside a rectangle and fades alpha towards its sides. The rectangle's diagonals
 * split it into four triangles, and each pixel is measured from the side its triangle rests on.
 */
#include "softmask_reference.h"

#include <cmath>

namespace {

int Position(float percent, int size) {
  const double product = (static_cast<double>(percent) + 50.0) * size;
  // Percentages count from the centre: with size 640, -50 gives 0, 0 gives 320 and 25 gives 480.
  int position = static_cast<int>(product) / 100;
  if (position > size) position = size;
  if (position < 0) position = 0;
  return position;
}

Pixel Matte(const MatteEdges& e, Pixel pixel, int x, int y, int height, int width) {
  const int L = Position(e.left, width);
  const int R = Position(e.right, width);
  const int B = Position(e.bottom, height);
  const int T = Position(e.top, height);
  // The strict comparisons clear the border positions too. Passing them means dx and dy are at
  // least 2, so the divisions below cannot meet a zero, even for reversed edges.
  if (!(B < y && y < T && L < x && x < R)) return 0;

  const int dx = R - L;
  const int dy = T - B;
  const int cx = L + dx / 2;
  const int cy = B + dy / 2;
  const float K = static_cast<float>(static_cast<double>(dy) / dx);
  const float I1 = static_cast<float>(cy - cx * static_cast<double>(K));
  const float I2 = static_cast<float>(cy + cx * static_cast<double>(K));
  const float S = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)) * e.blend * 0.01);

  const int d1 = static_cast<int>(x * static_cast<double>(K) + I1);
  const int d2 = static_cast<int>(static_cast<float>(I2 - x * static_cast<double>(K)));
  // Scales vertical distances to horizontal ones, so the fades of neighbouring triangles meet
  // along the diagonals.
  const float Q = static_cast<float>(static_cast<double>(R - L) / (T - B));
  float dist;
  if (y <= d1 && y <= d2) {
    dist = static_cast<float>((y - B) * static_cast<double>(Q));
  } else if (y < d1) {
    dist = static_cast<float>(R - x);
  } else if (y < d2) {
    dist = static_cast<float>(x - L);
  } else {
    dist = static_cast<float>((T - y) * static_cast<double>(Q));
  }
  if (S > dist) {
    // S = 20 and dist = 10 give f = 127, which takes alpha 255 to 126.
    const int f = static_cast<int>(dist * 255.0 / S);
    const unsigned alpha = ((pixel >> 24) * f) >> 8;
    pixel = (pixel & 0x00ffffff) | (alpha << 24);
  }
  return pixel;
}

}  // namespace

void SoftmaskReference(const MatteEdges& first, const MatteEdges& second, bool fields,
                       std::vector<Pixel>& image, int height, int width) {
  for (int y = 0; y < height; ++y) {
    const MatteEdges& e = fields && y % 2 == 0 ? second : first;
    for (int x = 0; x < width; ++x) image[y * width + x] = Matte(e, image[y * width + x], x, y, height, width);
  }
}
