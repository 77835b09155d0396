// The icon: the colour bars under a soft bell-shaped blur.
#include <vector>

#include "bellsoft_kernel.h"
#include "icon.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  const std::vector<Pixel> sharp(picture, picture + kIconWidth * kIconHeight);
  GaussianBlurFrame(6, 8, sharp.data(), picture, kIconHeight, kIconWidth, nullptr, nullptr);  // radius 5, 9 layers
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
