// The icon: the rings of the second picture embossed into the colour bars,
// with the default light.
#include <vector>

#include "emboss_kernel.h"
#include "icon.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel* second) {
  const std::vector<Pixel> bars(picture, picture + kIconWidth * kIconHeight);
  EmbossFrame(1, 40, 40, 50, 30, 60, 20, second, bars.data(), picture, kIconHeight, kIconWidth, nullptr, nullptr);
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
