// The icon: the colour bars cropped to the middle half, the rest transparent.
#include "crop_kernel.h"
#include "icon.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  CropFrame(-25, -25, 25, 25, 25, 25, -25, -25, 0, picture, kIconHeight, kIconWidth, nullptr, nullptr);
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
