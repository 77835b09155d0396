// Built-in pictures made by code: the icons and the vfx demo start from them.
#pragma once

#include <vector>

#include "vfx.h"

// Opaque colour bars over a horizontal luminance ramp in the lower quarter.
void ColourBars(Pixel* frame, int32_t width, int32_t height);
// A second, different opaque picture (diagonal gradients with rings), for
// the two-source effects.
void SecondPicture(Pixel* frame, int32_t width, int32_t height);
// An opaque, coloured disc on full transparency, for keying and glows.
void ShapeOnTransparency(Pixel* frame, int32_t width, int32_t height);

inline std::vector<Pixel> MakePicture(void (*draw)(Pixel*, int32_t, int32_t), int32_t width, int32_t height) {
  std::vector<Pixel> frame(PixelCount(height, width));
  if (!frame.empty()) draw(frame.data(), width, height);
  return frame;
}

// The demo's pictures, meant to look like footage rather than test patterns.
// Drawn with arithmetic and square roots only, so that both builds draw the
// same bytes.
// A shaded apple with a stem and a leaf and a soft shadow under it, on full
// transparency; edges antialiased, the shadow partly transparent.
void FruitOnTransparency(Pixel* frame, int32_t width, int32_t height);
// The apple on a meadow under a sky with a low sun: opaque.
void FruitInMeadow(Pixel* frame, int32_t width, int32_t height);
// The apple in front of an evenly lit green screen: opaque, for keyers.
void FruitOnGreenScreen(Pixel* frame, int32_t width, int32_t height);
// A wall of weathered bricks: opaque, a texture for the two-source effects.
void BrickWall(Pixel* frame, int32_t width, int32_t height);
