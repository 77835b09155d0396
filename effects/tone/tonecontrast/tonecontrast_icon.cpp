// The icon: the colour bars, flattened on the left and stretched on the right.
#include "icon.h"
#include "tonecontrast_kernel.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  constexpr int32_t half = kIconWidth / 2;
  for (int32_t y = 0; y < kIconHeight; ++y) {
    Pixel* row = picture + y * kIconWidth;
    ContrastFrame(0, 1, 1, 1, -60.0f, 0, 127, row, 1, half, nullptr, nullptr);
    ContrastFrame(0, 1, 1, 1, 20.0f, 0, 127, row + half, 1, half, nullptr, nullptr);
  }
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
