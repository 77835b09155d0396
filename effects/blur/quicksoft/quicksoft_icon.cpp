// The icon: the colour bars, sharp on the left and blurred on the right.
#include <algorithm>
#include <vector>

#include "icon.h"
#include "quicksoft_kernel.h"

namespace {

void Draw(int32_t, Pixel* picture, const Pixel*) {
  std::vector<Pixel> sharp(picture, picture + kIconWidth * kIconHeight);
  std::vector<Pixel> blurred(sharp.size());
  BoxBlurFrame(4.0f, sharp.data(), blurred.data(), kIconHeight, kIconWidth, nullptr, nullptr);
  for (int32_t y = 0; y < kIconHeight; ++y) {
    const int32_t row = y * kIconWidth;
    std::copy_n(blurred.begin() + row + kIconWidth / 2, kIconWidth / 2, picture + row + kIconWidth / 2);
  }
}

}  // namespace

const IconRecipe kIconRecipe = {1, Draw};
