// A module's icon recipe: how it draws its 80 x 60 icons with its own kernel.
// The build-time icon tool links the module's kernel and its recipe
// (NAME_icon.cpp), and turns the drawn pictures into bitmap resources.
#pragma once

#include "vfx.h"

constexpr int32_t kIconWidth = 80;
constexpr int32_t kIconHeight = 60;

// Draws icon `index` (1, or 2 for a second sub-effect). On entry `picture`
// holds the built-in picture (pictures.h: ColourBars) and `second` the second
// built-in picture (SecondPicture), both kIconWidth x kIconHeight, row 0 at
// the top; the recipe leaves its drawing in `picture`. Alpha is composited
// over a dark checkerboard when the bitmap is written.
using DrawIconFn = void (*)(int32_t index, Pixel* picture, const Pixel* second);

struct IconRecipe {
  int32_t count;  // icons "_1PICON1" .. "_<count>PICON1"
  DrawIconFn draw;
};

// Each NAME_icon.cpp defines exactly one.
extern const IconRecipe kIconRecipe;
