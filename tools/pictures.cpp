/*
 * Fills caller-supplied frames with procedural pictures, computing each pixel from its position
 * and the frame size alone, so equal arguments give equal pictures and calls can come in any
 * order. A frame must hold width * height pixels, stored row after row without padding. The
 * simpler pictures pack integer ramps straight into pixels. The fruit scenes go through
 * DrawFruitOver, which lays the Fruit colour of a point over a backdrop colour with Over and packs
 * the result with ToPixel. Their textures, like those of the brick wall, come from Hash by way of
 * Noise and Fractal.
 */
#include "pictures.h"

#include <cmath>

namespace {

constexpr Pixel kBars[] = {
    MakePixel(255, 235, 235, 235), MakePixel(255, 235, 235, 16), MakePixel(255, 16, 235, 235),
    MakePixel(255, 16, 235, 16),   MakePixel(255, 235, 16, 235), MakePixel(255, 235, 16, 16),
    MakePixel(255, 16, 16, 235),
};
constexpr int32_t kBarCount = sizeof(kBars) / sizeof(kBars[0]);

// Maps 0 .. length - 1 onto 0 .. 255, both ends included: position 40 of 80 gives 10200 / 79 =
// 129. A length of 1 yields 0 instead of dividing by zero.
uint32_t Ramp(int32_t position, int32_t length) {
  return length > 1 ? static_cast<uint32_t>(position * 255 / (length - 1)) : 0;
}

}  // namespace

void ColourBars(Pixel* frame, int32_t width, int32_t height) {
  // A height of 60 puts the ramp in rows 45 to 59; below 4 rows the division gives 0 and the bars
  // fill the frame.
  const int32_t rampTop = height - height / 4;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = Ramp(x, width);
      // Since x < width, the bar index stays below kBarCount: x = 79 of 80 gives 553 / 80 = 6, the
      // last bar.
      frame[static_cast<size_t>(y) * width + x] =
          y < rampTop ? kBars[static_cast<int64_t>(x) * kBarCount / width] : MakePixel(255, v, v, v);
    }
  }
}

void SecondPicture(Pixel* frame, int32_t width, int32_t height) {
  const double cx = width / 2.0, cy = height / 2.0;
  // The added 1 keeps bands at least a pixel wide in tiny frames; 80 x 60 gives about 6.8 pixels.
  const double ringWidth = (width + height) / 24.0 + 1.0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double distance = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
      const bool ring = static_cast<int64_t>(distance / ringWidth) % 2 == 0;
      const uint32_t r = Ramp(x, width), b = Ramp(y, height);
      // Every channel stays within 0 .. 255, so the unsigned subtractions cannot wrap.
      frame[static_cast<size_t>(y) * width + x] =
          ring ? MakePixel(255, r, 96, 255 - b) : MakePixel(255, 255 - r / 2, 200, b / 2);
    }
  }
}

void ShapeOnTransparency(Pixel* frame, int32_t width, int32_t height) {
  const double cx = width / 2.0, cy = height / 2.0;
  const double radius = (width < height ? width : height) * 0.3;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Distances are measured from pixel centres, hence the 0.5, which keeps the disc symmetric
      // about the middle of the frame.
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const bool inside = dx * dx + dy * dy <= radius * radius;
      // The channel sums peak at 40 + 191 = 231 and 60 + 127 = 187, so neither spills out of its
      // byte.
      frame[static_cast<size_t>(y) * width + x] =
          inside ? MakePixel(255, 40 + Ramp(x, width) * 3 / 4, 180, 60 + Ramp(y, height) / 2) : 0;
    }
  }
}

namespace {

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Eases from 0 at edge0 to 1 at edge1. The edges may be given in descending order, which makes a
// falling step: with edges 0.45 and 0, v = 0 gives 1 and v = 0.45 gives 0. They must differ,
// because their difference is the divisor.
double SmoothStep(double edge0, double edge1, double v) {
  const double t = Clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}
double Mix(double a, double b, double t) { return a + (b - a) * t; }

// Integer hash of a lattice point to 0 .. 1.
double Hash(int32_t x, int32_t y, uint32_t seed) {
  // The casts to unsigned make negative lattice coordinates and overflowing products wrap in a
  // defined way.
  uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return (h & 0xffffu) / 65535.0;
}

// Smooth value noise, about 0 .. 1, with features `cell` pixels apart.
double Noise(double x, double y, double cell, uint32_t seed) {
  const double fx = x / cell, fy = y / cell;
  // A cast truncates towards zero, so negatives are lowered by 1 first: -0.5 becomes -1.5, then
  // -1. An exact -2 lands in cell -3 with a weight of 1, which picks the same lattice value.
  const int32_t ix = static_cast<int32_t>(fx >= 0 ? fx : fx - 1), iy = static_cast<int32_t>(fy >= 0 ? fy : fy - 1);
  const double tx = SmoothStep(0, 1, fx - ix), ty = SmoothStep(0, 1, fy - iy);
  return Mix(Mix(Hash(ix, iy, seed), Hash(ix + 1, iy, seed), tx), Mix(Hash(ix, iy + 1, seed), Hash(ix + 1, iy + 1, seed), tx),
             ty);
}

// The weights sum to 1, so the result keeps the range of Noise. It also uses the two seeds after
// the one passed in.
double Fractal(double x, double y, double cell, uint32_t seed) {
  return 0.5 * Noise(x, y, cell, seed) + 0.3 * Noise(x, y, cell / 2.3, seed + 1) + 0.2 * Noise(x, y, cell / 5.1, seed + 2);
}

struct Colour {
  double r, g, b, a;  // 0 .. 1, straight (not premultiplied) alpha
};

// Colours are weighted by alpha and then divided by the combined alpha to make them straight
// again. White at alpha 0.5 over black at 0.5 gives alpha 0.75 and channel 0.5 / 0.75 = 0.67. The
// early return avoids dividing by zero where both are transparent.
Colour Over(const Colour& top, const Colour& under) {
  const double a = top.a + under.a * (1 - top.a);
  if (a <= 0) return {0, 0, 0, 0};
  auto channel = [&](double t, double u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
  return {channel(top.r, under.r), channel(top.g, under.g), channel(top.b, under.b), a};
}

// Rounds to the nearest byte. An alpha that rounds to 0 clears the colour too, so transparent
// pixels are all zero bits.
Pixel ToPixel(const Colour& c) {
  auto byte = [](double v) { return static_cast<uint32_t>(Clamp01(v) * 255 + 0.5); };
  const uint32_t a = byte(c.a);
  return a == 0 ? 0 : MakePixel(a, byte(c.r), byte(c.g), byte(c.b));
}

// The apple, its stem, its leaf and its shadow at one point, in a frame of
// the given size; transparent away from them.
Colour Fruit(double x, double y, int32_t width, int32_t height) {
  const double unit = (width < height ? width : height) / 240.0;  // the drawing is laid out for 240 rows
  const double cx = width * 0.5, cy = height * 0.53, radius = 78 * unit;
  const double aa = 1.2 * unit;  // antialiasing width

  // The shadow: a soft ellipse on the ground below the apple.
  const double sx = (x - cx - 10 * unit) / (radius * 1.05), sy = (y - (cy + radius * 0.9)) / (radius * 0.22);
  // The parts are composited back to front into `out`: shadow, body, stem, leaf. Changing that
  // order changes what hides what.
  Colour out{0.05, 0.04, 0.03, 0.55 * (1 - SmoothStep(0.55, 1.0, std::sqrt(sx * sx + sy * sy)))};

  // The body: a circle widened at the shoulders and dimpled at the top.
  const double dx = (x - cx) / radius, dy = (y - cy) / radius;
  // The widening is 1.16 at the top (dy = -1), 1.08 at the middle and nothing from dy = 1 down.
  const double widen = 1 + 0.08 * (1 - dy) * (dy < 1 ? 1 : 0);
  const double ex = dx / widen, ey = dy + 0.12 * SmoothStep(0.45, 0, std::sqrt(dx * dx)) * SmoothStep(0.3, -1.0, dy);
  const double d = std::sqrt(ex * ex + ey * ey);
  // d is in radii, so the antialiasing width is divided by the radius; coverage is one half at d =
  // 1.
  const double bodyCover = SmoothStep(1 + aa / radius, 1 - aa / radius, d);
  if (bodyCover > 0) {
    // Treats the body as a sphere seen from the front. Capping d at 1 keeps the square root real
    // in the antialiased fringe just outside the outline.
    const double nx = ex, ny = ey, nz = std::sqrt(1 - (d < 1 ? d * d : 1));
    // Light from the upper left, a little in front.
    const double lx = -0.48, ly = -0.56, lz = 0.675;
    // The light vector is already about unit length, so this is the cosine of the angle; y points
    // down, so a negative ly means light from above.
    const double diffuse = Clamp01(nx * lx + ny * ly + nz * lz);
    // Blinn highlight: the half vector between light and viewer, raised to the 32nd power.
    const double hx = lx, hy = ly, hz = lz + 1, hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    double shine = Clamp01((nx * hx + ny * hy + nz * hz) / hl);
    // Five squarings give the power 32: 0.9 falls to about 0.03, leaving a small spot.
    for (int i = 0; i < 5; ++i) shine *= shine;
    const double streak = Fractal(x * 3, y * 0.6, 14 * unit, 7);  // vertical streaks of the skin
    const double yellow = SmoothStep(0.2, 0.95, dy + 0.3 * dx) * 0.5;
    const double r = Mix(0.78, 0.95, yellow) * (0.85 + 0.2 * streak);
    const double g = Mix(0.10, 0.55, yellow) * (0.8 + 0.3 * streak);
    const double b = 0.08;
    const double shade = 0.18 + 0.82 * diffuse;
    const double rim = SmoothStep(0.7, 1.0, d) * 0.25;  // darker towards the outline
    // The highlight is added after shading and rim so that they do not dim it; the sum can pass 1,
    // hence the clamps.
    out = Over({Clamp01(r * shade * (1 - rim) + 0.9 * shine), Clamp01(g * shade * (1 - rim) + 0.85 * shine),
                Clamp01(b * shade + 0.8 * shine), bodyCover},
               out);
  }

  // The stem: a slightly bent brown stroke above the dimple.
  const double stemTop = cy - radius * 1.22, stemBottom = cy - radius * 0.78;
  // Runs from 0 at the tip to 1 at the base, driving the bend, thickness and colour of the stem.
  const double st = Clamp01((y - stemTop) / (stemBottom - stemTop));
  const double stemX = cx + 6 * unit * (1 - st) * (1 - st);
  const double stemHalf = (2.2 + 1.2 * st) * unit;
  const double stemCover = SmoothStep(stemHalf + aa, stemHalf - aa, std::sqrt((x - stemX) * (x - stemX))) *
                           SmoothStep(stemTop - aa, stemTop + aa, y) * SmoothStep(stemBottom + aa, stemBottom - aa, y);
  if (stemCover > 0) out = Over({0.33 + 0.1 * st, 0.2, 0.1, stemCover}, out);

  // The leaf: an ellipse turned by about 30 degrees, with a lighter midrib.
  const double leafX = cx + 26 * unit, leafY = cy - radius * 1.05;
  const double c30 = 0.8660254, s30 = 0.5;
  const double u = ((x - leafX) * c30 + (y - leafY) * s30) / (24 * unit);
  const double v = (-(x - leafX) * s30 + (y - leafY) * c30) / (9 * unit);
  // The extra u term narrows the leaf towards its tips: at u = 0.8 the edge lies at v = 0.51,
  // where a plain ellipse would have 0.6.
  const double leafD = std::sqrt(u * u + v * v * (1 + 0.6 * u * u));
  const double leafCover = SmoothStep(1 + aa / (9 * unit), 1 - aa / (9 * unit), leafD);
  if (leafCover > 0) {
    const double rib = SmoothStep(0.18, 0.0, v < 0 ? -v : v) * 0.35;
    const double light = 0.7 + 0.3 * Clamp01(0.5 - v * 0.5) + 0.1 * Noise(x, y, 3 * unit, 11);
    out = Over({(0.22 + rib) * light, (0.55 + rib) * light, (0.14 + rib * 0.5) * light, leafCover}, out);
  }
  return out;
}

// `backdrop` takes a pixel centre and returns a Colour. There is one sample per pixel, so smooth
// edges depend on the coverage values from Fruit.
template <typename Backdrop>
void DrawFruitOver(Pixel* frame, int32_t width, int32_t height, Backdrop backdrop) {
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      frame[static_cast<size_t>(y) * width + x] =
          ToPixel(Over(Fruit(x + 0.5, y + 0.5, width, height), backdrop(x + 0.5, y + 0.5)));
}

}  // namespace

void FruitOnTransparency(Pixel* frame, int32_t width, int32_t height) {
  DrawFruitOver(frame, width, height, [](double, double) { return Colour{0, 0, 0, 0}; });
}

void FruitInMeadow(Pixel* frame, int32_t width, int32_t height) {
  const double unit = (width < height ? width : height) / 240.0;
  DrawFruitOver(frame, width, height, [&](double x, double y) {
    // Sampling the noise at y = 0 makes the horizon depend on x alone. It stays between 0.47 and
    // 0.53 of the height, so the divisions by horizon and by height - horizon are sound.
    const double horizon = height * (0.5 + 0.06 * (Noise(x, 0, 60 * unit, 3) - 0.5));
    if (y < horizon) {
      // Sky: deep blue above, pale towards the horizon, a low sun on the left.
      const double t = y / horizon;
      Colour sky{Mix(0.25, 0.86, t * t), Mix(0.45, 0.9, t), Mix(0.85, 0.95, t), 1};
      const double sunX = width * 0.18, sunY = horizon * 0.55;
      const double sd = std::sqrt((x - sunX) * (x - sunX) + (y - sunY) * (y - sunY)) / (18 * unit);
      // A wide halo, fading out at 4.8 sun radii, plus the nearly hard-edged disc itself.
      const double glow = Clamp01(1.2 - sd * 0.25) * 0.35 + SmoothStep(1.05, 0.95, sd);
      sky = {Clamp01(sky.r + glow), Clamp01(sky.g + glow * 0.9), Clamp01(sky.b + glow * 0.6), 1};
      // Distant hills, hazier the farther they are.
      const double ridge = horizon - height * (0.1 + 0.12 * Fractal(x, 0, 70 * unit, 5));
      if (y > ridge) {
        const double haze = SmoothStep(ridge, horizon, y) * 0.3;
        // Replaces the sky colour rather than blending, so hills cover any glow behind them.
        sky = {Mix(0.36, 0.7, haze), Mix(0.5, 0.75, haze), Mix(0.55, 0.8, haze), 1};
      }
      return sky;
    }
    // Meadow: darker and coarser towards the front, with blades of grass.
    const double depth = (y - horizon) / (height - horizon);
    // The cell grows from 2 to 12 units towards the front; the constant 2 keeps it above zero at
    // the horizon, as Noise divides by it.
    const double grass = Fractal(x * (1 + 3 * depth), y * 3, (2 + 10 * depth) * unit, 9);
    const double blade = Noise(x * 4, y * 0.3, 4 * unit, 13);
    const double light = 0.55 + 0.35 * grass + 0.25 * (blade - 0.5) - 0.25 * depth;
    return Colour{Mix(0.45, 0.2, depth) * light, Mix(0.7, 0.5, depth) * light, Mix(0.25, 0.12, depth) * light, 1};
  });
}

void FruitOnGreenScreen(Pixel* frame, int32_t width, int32_t height) {
  DrawFruitOver(frame, width, height, [&](double x, double y) {
    // Even, slightly falling off towards the corners, as a lit cloth is.
    const double dx = x / width - 0.5, dy = y / height - 0.5;
    // Corners drop to 0.875 before the noise. The noise cell is 6 pixels, not scaled to the frame.
    const double fall = 1 - 0.25 * (dx * dx + dy * dy) + 0.03 * (Noise(x, y, 6, 17) - 0.5);
    return Colour{0.12 * fall, 0.72 * fall, 0.27 * fall, 1};
  });
}

void BrickWall(Pixel* frame, int32_t width, int32_t height) {
  const double unit = (width < height ? width : height) / 240.0;
  const double brickW = 40 * unit, brickH = 18 * unit, mortar = 2.5 * unit;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const int32_t row = static_cast<int32_t>(py / brickH);
      // Odd rows shift by half a brick. In a 240 x 240 frame, the point (30.5, 20.5) is in row 1,
      // shifts to 50.5 and falls in column 1 at bx = 10.5, by = 2.5. Its edge distance of 2.5
      // gives an even mix of brick and mortar.
      const double shifted = px + (row % 2 == 1 ? brickW / 2 : 0);
      const int32_t column = static_cast<int32_t>(shifted / brickW);
      const double bx = shifted - column * brickW, by = py - row * brickH;
      const double edge = std::fmin(std::fmin(bx, brickW - bx), std::fmin(by, brickH - by));
      const double inBrick = SmoothStep(mortar * 0.5, mortar * 1.5, edge);
      // Hashing the brick's column and row gives one tone per brick, while the grain varies by
      // pixel and runs on through the mortar.
      const double tone = Hash(column, row, 23);
      const double grain = Fractal(px, py, 5 * unit, 29);
      const Colour brick{(0.55 + 0.2 * tone) * (0.75 + 0.35 * grain), (0.25 + 0.08 * tone) * (0.75 + 0.35 * grain),
                         (0.17 + 0.05 * tone) * (0.75 + 0.35 * grain), 1};
      const double m = 0.62 + 0.2 * grain;
      const Colour mortarColour{m, m * 0.95, m * 0.88, 1};
      frame[static_cast<size_t>(y) * width + x] = ToPixel({Mix(mortarColour.r, brick.r, inBrick),
                                                           Mix(mortarColour.g, brick.g, inBrick),
                                                           Mix(mortarColour.b, brick.b, inBrick), 1});
    }
  }
}
