// The icon: the colour bars, warmer on the left and cooler on the right.
#include "huebalance_kernel.h"
#include "icon.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  constexpr int32_t half = kIconWidth / 2;
  for (int32_t y = 0; y < kIconHeight; ++y) {
    Pixel* row = picture + y * kIconWidth;
    ColorBalanceFrame(40, 0, -40, row, 1, half, nullptr, nullptr);
    ColorBalanceFrame(-40, 0, 40, row + half, 1, half, nullptr, nullptr);
  }
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
