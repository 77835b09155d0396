#pragma once
#include "vfx.h"

// The light and relief settings of one frame, derived from the six parameters
// and the frame size.
struct EmbossLight {
  int32_t ambient;      // constant light added everywhere, 0..127 in range
  int32_t strength;     // weight of the directed light, 0..254 in range
  int32_t reach;        // distance at which the directed light has faded out
  int32_t lightColumn;  // light position in Pixels, and its height above the frame
  int32_t lightRow;
  int32_t lightHeight;
  int32_t normalZ;  // z term of every surface normal: 0 is flat; saturates at INT32_MAX
  bool invert;      // negative Bump Height: hills become valleys
};

EmbossLight DeriveEmbossLight(float lightX, float lightY, float elevation, float bumpHeight, float strength,
                              float ambient, int32_t height, int32_t width);

// Lights the relief (the brightest channel of each `relief` Pixel is its
// height) with a point light and modulates the brightness of `texture` by the
// light level; the result, with the relief's alpha, goes to `output`. Variant
// 2 keeps the texture unchanged where the relief faces away from the light.
// The outermost rows and columns of `output` are never written.
// Returns 1 when finished, 0 on abort.
int32_t EmbossFrame(int32_t variant, float lightX, float lightY, float elevation, float bumpHeight, float strength,
                    float ambient, const Pixel* relief, const Pixel* texture, Pixel* output, int32_t height,
                    int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress);
