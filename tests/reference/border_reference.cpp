/*
 * Paints one colour, in place, over the bands along the image's four edges and leaves the inner
 * pixels alone.
 */
#include "border_reference.h"

void BorderReference(int red, int green, int blue, int alpha, float horizontalWidth, float verticalWidth,
                     std::vector<Pixel>& image, int height, int width) {
  // Each edge gets half the percentage: 200 rows at horizontalWidth 10 give hb 10, so rows 0 to 9
  // and 190 to 199 are painted.
  const float hb = static_cast<float>(height * static_cast<double>(horizontalWidth) * static_cast<double>(0.005f));
  const float vb = static_cast<float>(width * static_cast<double>(verticalWidth) * static_cast<double>(0.005f));
  const Pixel colour = (static_cast<Pixel>(alpha & 255) << 24) | (static_cast<Pixel>(red & 255) << 16) |
                       (static_cast<Pixel>(green & 255) << 8) | static_cast<Pixel>(blue & 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double fy = y, fx = x;
      if (fy < hb || fy >= height - static_cast<double>(hb) || fx < vb || fx >= width - static_cast<double>(vb)) {
        image[y * width + x] = colour;
      }
    }
  }
}
