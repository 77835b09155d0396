// The icon: the colour bars with the second picture added, subtracted on the left.
#include "add_kernel.h"
#include "icon.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel* second) {
  for (int32_t y = 0; y < kIconHeight; ++y) {
    const int32_t row = y * kIconWidth;
    AddRGBFrame(-60, picture + row, second + row, 1, kIconWidth / 2, nullptr, nullptr);
    AddRGBFrame(60, picture + row + kIconWidth / 2, second + row + kIconWidth / 2, 1, kIconWidth / 2, nullptr,
                nullptr);
  }
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
