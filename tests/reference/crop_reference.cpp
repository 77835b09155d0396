/*
 * Clears to zero, in place, every pixel outside a rectangle, choosing the edges row by row so that
 * two fields can be cropped differently.
 */
#include "crop_reference.h"

namespace {

// Percentages count from the centre: -50 is 0, 50 is size, and 0 of 45 truncates to 22.
int Position(float percent, int size) {
  const double product = (static_cast<double>(percent) + 50.0) * size;
  int position = static_cast<int>(product) / 100;
  if (position > size) position = size;
  if (position < 0) position = 0;
  return position;
}

bool Kept(const CropEdges& e, int x, int y, int height, int width) {
  const int left = Position(e.left, width);
  const int right = Position(e.right, width);
  const int top = Position(e.top, height);
  const int bottom = Position(e.bottom, height);
  const int xMin = left < right ? left : right;
  const int xMax = left < right ? right : left;
  const int yMin = top < bottom ? top : bottom;
  const int yMax = top < bottom ? bottom : top;
  // Opposite edges may come in either order; row yMax is kept, column xMax is not.
  return yMin <= y && y <= yMax && xMin <= x && x < xMax;
}

}  // namespace

void CropReference(const CropEdges& first, const CropEdges& second, bool fields, std::vector<Pixel>& image,
                   int height, int width) {
  for (int y = 0; y < height; ++y) {
    const CropEdges& e = fields && y % 2 == 0 ? second : first;
    for (int x = 0; x < width; ++x) {
      if (!Kept(e, x, y, height, width)) image[y * width + x] = 0;
    }
  }
}
