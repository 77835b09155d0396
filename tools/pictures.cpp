#include "pictures.h"

#include <cmath>

namespace {

constexpr Pixel kBars[] = {
    MakePixel(255, 235, 235, 235), MakePixel(255, 235, 235, 16), MakePixel(255, 16, 235, 235),
    MakePixel(255, 16, 235, 16),   MakePixel(255, 235, 16, 235), MakePixel(255, 235, 16, 16),
    MakePixel(255, 16, 16, 235),
};
constexpr int32_t kBarCount = sizeof(kBars) / sizeof(kBars[0]);

uint32_t Ramp(int32_t position, int32_t length) {
  return length > 1 ? static_cast<uint32_t>(position * 255 / (length - 1)) : 0;
}

}  // namespace

void ColourBars(Pixel* frame, int32_t width, int32_t height) {
  const int32_t rampTop = height - height / 4;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = Ramp(x, width);
      frame[static_cast<size_t>(y) * width + x] =
          y < rampTop ? kBars[static_cast<int64_t>(x) * kBarCount / width] : MakePixel(255, v, v, v);
    }
  }
}

void SecondPicture(Pixel* frame, int32_t width, int32_t height) {
  const double cx = width / 2.0, cy = height / 2.0;
  const double ringWidth = (width + height) / 24.0 + 1.0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double distance = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
      const bool ring = static_cast<int64_t>(distance / ringWidth) % 2 == 0;
      const uint32_t r = Ramp(x, width), b = Ramp(y, height);
      frame[static_cast<size_t>(y) * width + x] =
          ring ? MakePixel(255, r, 96, 255 - b) : MakePixel(255, 255 - r / 2, 200, b / 2);
    }
  }
}

void ShapeOnTransparency(Pixel* frame, int32_t width, int32_t height) {
  const double cx = width / 2.0, cy = height / 2.0;
  const double radius = (width < height ? width : height) * 0.3;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const bool inside = dx * dx + dy * dy <= radius * radius;
      frame[static_cast<size_t>(y) * width + x] =
          inside ? MakePixel(255, 40 + Ramp(x, width) * 3 / 4, 180, 60 + Ramp(y, height) / 2) : 0;
    }
  }
}
