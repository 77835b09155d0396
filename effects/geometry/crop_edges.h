// What crop and softmask share in their dialogs: the description and the
// four edge parameters, each in percent of the frame from its centre.
// Header-only, so each module compiles its own copy.
#pragma once

#include "effect.h"

inline constexpr const char* kCropDescription =
    "This effect will crop the input channel to a smaller size. The center values are the center of the "
    "cropped region.  The center is 0,0 the edge of the image is at 50,50.  The Crop Size values are the "
    "distance from the crop center to the edges of the area to be croppped. 0 is no crop area, 100 is the "
    "entire image area.";

// The four edges, each with its own sentence: the two effects read their
// edges differently. -50 is the first column (row), 50 one past the last.
constexpr ParamDef LeftEdge(const char* about) {
  return {"Left", -50, 50, -25, -25, PF_FLOAT | PF_EDGE_LEFT, units::kFromCentreX, about};
}
constexpr ParamDef TopEdge(const char* about) {
  return {"Top", -50, 50, 25, 25, PF_FLOAT | PF_EDGE_TOP, units::kFromCentreY, about};
}
constexpr ParamDef RightEdge(const char* about) {
  return {"Right", -50, 50, 25, 25, PF_FLOAT | PF_EDGE_RIGHT, units::kFromCentreX, about};
}
constexpr ParamDef BottomEdge(const char* about) {
  return {"Bottom", -50, 50, -25, -25, PF_FLOAT | PF_EDGE_BOTTOM, units::kFromCentreY, about};
}
