// The icon: the colour bars cropped to the middle half, fading out towards
// the edges of the crop.
#include "icon.h"
#include "softmask_kernel.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  SoftmaskFrame(-30, -30, 30, 30, 30, 30, -30, -30, 0, picture, kIconHeight, kIconWidth, 25, 25, nullptr,
                nullptr);
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
