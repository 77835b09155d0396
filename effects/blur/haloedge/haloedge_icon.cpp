// The icon: the built-in disc on transparency with a warm yellow glow.
#include <vector>

#include "haloedge_kernel.h"
#include "icon.h"
#include "pictures.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  std::vector<Pixel> shape = MakePicture(ShapeOnTransparency, kIconWidth, kIconHeight);
  // The icon's diagonal is 100: Thickness 16 gives a 9 x 9 window.
  EdgeGlowFrame(40.0f, 16.0f, 255, 210, 40, shape.data(), picture, kIconHeight, kIconWidth, nullptr, nullptr, 0);
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
