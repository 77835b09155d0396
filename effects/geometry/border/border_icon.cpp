// The icon: the colour bars inside a thick orange border.
#include "border_kernel.h"
#include "icon.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  BorderFrame(255, 140, 0, 255, 30, 22, picture, kIconHeight, kIconWidth, nullptr, nullptr, 0);
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
