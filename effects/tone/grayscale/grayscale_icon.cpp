// The icon: the colour bars, right half turned grey.
#include "grayscale_kernel.h"
#include "icon.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  for (int32_t y = 0; y < kIconHeight; ++y) {
    GrayscaleFrame(picture + y * kIconWidth + kIconWidth / 2, 1, kIconWidth / 2, nullptr, nullptr);
  }
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
