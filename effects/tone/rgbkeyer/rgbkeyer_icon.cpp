// The icon: the colour bars with the green bar keyed out, softly.
#include "icon.h"
#include "rgbkeyer_kernel.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  ChromaKeyFrame(20, 30, 16, 235, 16, picture, kIconHeight, kIconWidth, nullptr, nullptr);
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
