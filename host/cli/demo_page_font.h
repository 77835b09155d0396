// A 5 x 7 pixel font for labels drawn into pictures (the contact sheet).
#pragma once

#include <string>

#include "host/cli/picture_codecs.h"

namespace vfxcli {

constexpr int32_t kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

// Draws `text` with its top left corner at (left, top), each font pixel a
// `scale` x `scale` square of `colour`; what falls outside the picture is
// clipped. Bytes outside printable ASCII are drawn as '?'.
void DrawText(Picture& picture, int32_t left, int32_t top, const std::string& text, int32_t scale, Pixel colour);
// Width in pixels of `text` drawn at `scale`, without the last glyph's gap.
int32_t TextWidth(const std::string& text, int32_t scale);

}  // namespace vfxcli
