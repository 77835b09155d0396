// The icons: the colour bars displaced by the second picture, edges repeated
// (first) or wrapped (second).
#include <vector>

#include "displace_kernel.h"
#include "icon.h"

namespace {

void Draw(int32_t index, Pixel* picture, const Pixel* second) {
  const std::vector<Pixel> bars(picture, picture + kIconWidth * kIconHeight);
  DisplaceFrame(25, 25, 50, index != 1, second, bars.data(), picture, kIconHeight, kIconWidth, nullptr, nullptr);
}

}  // namespace

const IconRecipe kIconRecipe = {2, Draw};
