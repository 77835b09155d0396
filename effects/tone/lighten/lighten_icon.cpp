// The icon: the colour bars, darker on the left and brighter on the right.
#include "icon.h"
#include "lighten_kernel.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  for (int32_t y = 0; y < kIconHeight; ++y) {
    Pixel* row = picture + y * kIconWidth;
    BrightnessFrame(-40, row, 1, kIconWidth / 2, nullptr, nullptr);
    BrightnessFrame(40, row + kIconWidth / 2, 1, kIconWidth / 2, nullptr, nullptr);
  }
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
