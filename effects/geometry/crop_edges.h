// What crop and softmask share in their dialogs: the description and the
// four edge parameters, each in percent of the frame from its centre.
// Header-only, so each module compiles its own copy.
#pragma once

#include "vfx.h"

inline constexpr const char* kCropDescription =
    "This effect will crop the input channel to a smaller size. The center values are the center of the "
    "cropped region.  The center is 0,0 the edge of the image is at 50,50.  The Crop Size values are the "
    "distance from the crop center to the edges of the area to be croppped. 0 is no crop area, 100 is the "
    "entire image area.";

// The unit of every edge.
inline constexpr const char* kEdgeUnit = "% from the centre";

inline constexpr ParamDef kLeftEdge{"Left", -50, 50, -25, -25, PF_FLOAT | PF_EDGE_LEFT};
inline constexpr ParamDef kTopEdge{"Top", -50, 50, 25, 25, PF_FLOAT | PF_EDGE_TOP};
inline constexpr ParamDef kRightEdge{"Right", -50, 50, 25, 25, PF_FLOAT | PF_EDGE_RIGHT};
inline constexpr ParamDef kBottomEdge{"Bottom", -50, 50, -25, -25, PF_FLOAT | PF_EDGE_BOTTOM};
