// The icon: the colour bars seen through an out-of-focus lens.
#include <vector>

#include "discsoft_kernel.h"
#include "icon.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  const std::vector<Pixel> sharp(picture, picture + kIconWidth * kIconHeight);
  CircleBlurFrame(4, sharp.data(), picture, kIconHeight, kIconWidth, nullptr, nullptr);  // radius 3
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
