// The vector passes of the emboss transition, one text for every instruction
// set (see emboss_lanes.h). They light kWidth points at a time, in float lanes
// where every value is an integer held exactly, for the frames where FitsInt32
// and LanesFit hold. There, with |Lx|, |Ly|, |Lz| <= 255 and |GX|, |GY| <= 765:
// - Heights (0..255), their sums of three (<= 765) and GX, GY fit 16-bit
//   lanes; (GX, GY) and (Lx, Ly) go as 16-bit pairs, so one multiply-add
//   gives GX^2 + GY^2 and Lx GX + Ly GY, exact in 32 bits.
// - D^2 < 2^31 is an int32, and its float square root lies within 0.005 of
//   the true one, so its truncation c is D - 1, D or D + 1; comparing c^2 with
//   D^2 in integers settles D.
// - 255 x dx, 255 x dy and 255 x LZ are below 2^24 and |dx| <= D: a quotient
//   such as 255 dx / D is at most 255, a non-integer one lies at least
//   1 / D >= 2^-15.5 from every integer, and its float rounding error, at
//   most 2^-17, is smaller: truncating the float quotient gives the integer
//   one.
// - Where every inner point is nearer the light than 4096 (NearLight), D^2 is
//   below 2^24 and exact in float, with its steps along the row; its float
//   root never rounds up to the next integer above (below that integer by
//   more than 1 / (2 (D + 1)), at least half a unit in its last place), so
//   truncating it gives D. One division then serves the three quotients:
//   r = K / D with K = 255 + 2^-13 = 255 (1 + 8.03 u), u = 2^-24, so that
//   dx r, with two roundings, lies above 255 dx / D (in magnitude) by less
//   than 255 x 10.1 u < 2^-12 < 1 / D: it truncates to the integer quotient.
// - The facing sum Lx GX + Ly GY + Lz NZ stays below 2 x 255 x 765 +
//   255 x 60000 < 2^24: exact, and so is its sign.
// - shade = facing / |N| is at most |L| < 442. In float, |N|^2 carries two
//   roundings (NZ^2, the sum), 1 / |N| the processor's estimate (within
//   2^-11, with room to spare) cut to 1.5 x 2^-22 = 6 u (u = 2^-24) by one
//   Newton step, whose roundings add 3 u, and the product one more: below
//   12 u relative, 442 x 12 u < 2^-11.5, whichever the processor's estimate;
//   the double quotient of the plain path errs by far less. Where the float
//   quotient plus and minus kShadeMargin = 2^-11 truncates to the same k, it
//   lies at least 2^-11 - 2^-16 from every integer above 0 (the sums round by
//   at most 2^-16), and both quotients truncate to k; the few other points
//   take the plain path's light level (RedoLevels).
// - An inverted relief negates GX and GY, which enter only as squares and in
//   Lx GX + Ly GY: the light pass stores -Lx and -Ly instead.
// - The level before ambient, trunc(P / R) >> 8 for P = (R - D) x Kstr x shade,
//   is a non-decreasing step function of t = P / R, and |t| is at most the
//   frame's bound B <= 2^22 (LaneQuotientBound). t is formed in float from
//   (R - D) Kstr / R, for D stored per column ((R - D) is exact; one rounding in
//   Kstr / R, one in the product), times shade: three roundings,
//   |t_f - t| < 3.01 x 2^-24 B. So t_f -+ 2^-21 B, rounded, lie below and
//   above t, and where the step function agrees at both, that is its value
//   at t; elsewhere the plain path's light level decides.
#include "emboss_lanes.h"

#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

using namespace lanes;

constexpr float kShadeMargin = 1.0f / 2048;

// For the passes' lambdas, which the compiler would otherwise call.
#define VFX_INLINE __attribute__((always_inline))

// Two groups of kWidth columns at a time, packed into one row of 16-bit heights.
int32_t FillHeights(const Pixel* row, int16_t* heights, int32_t first, int32_t width) {
  const Ints byte = Splat32(0xff);
  const auto top = [byte](Ints p) VFX_INLINE {
    return And(MaxUnsigned8(MaxUnsigned8(p, ShiftRight32(p, 8)), ShiftRight32(p, 16)), byte);
  };
  int32_t x = first;
  for (; x + 2 * kWidth <= width; x += 2 * kWidth) {
    const Ints packed = PackSigned32To16(top(LoadInts(row + x)), top(LoadInts(row + x + kWidth)));
    StoreInts(heights + x, SwapMiddleQuarters(packed));
  }
  return x;
}

// trunc(a / d) for integer lanes a, d as above.
[[gnu::always_inline]] inline Ints Quotient(Floats a, Floats d) { return Truncate(Div(a, d)); }

// floor(sqrt(n)) for int32 lanes 0 <= n < 2^31.
[[gnu::always_inline]] inline Ints SquareRoot(Ints n) {
  const Ints c = Truncate(Sqrt(ToFloats(n)));
  // c < 2^16: c^2 from the low and high halves of the 16-bit product.
  const Ints square = Or(MulLow16(c, c), ShiftLeft32(MulHighUnsigned16(c, c), 16));
  const Ints bias = Splat32(static_cast<int32_t>(0x80000000u));
  const Ints over = Greater32(Xor(square, bias), Xor(n, bias));
  const Ints under = AndNot(over, Greater32(Sub32(n, square), Add32(c, c)));
  return Sub32(Add32(c, over), under);
}

// (lx, ly) as the 16-bit pair the slope pass multiplies with (GX, GY).
[[gnu::always_inline]] inline Ints Pair16(Ints low, Ints high) {
  return Or(And(low, Splat32(0xffff)), ShiftLeft32(high, 16));
}

// D > 0 on every column, as the light is not on the row.
int32_t LightRow(const Scene<int32_t>& s, int32_t y, int32_t first, int32_t width, const LaneRows& w) {
  const int32_t dy = s.lightRow - y;
  // The sign of 255 flips the light vector's x and y for an inverted relief.
  const float k255 = s.invert ? -255.0f : 255.0f;
  const Floats ly255 = SplatFloat(k255 * static_cast<float>(dy));
  const Floats lz255 = SplatFloat(255.0f * static_cast<float>(s.lightHeight));
  const Floats dx255 = SplatFloat(k255);
  int32_t* const lxly = w.lxly;
  float* const lz = w.lz;
  float* const distances = w.distance;
  // dx and D^2 of the lanes' columns, kWidth columns on at each step:
  // (dx - W)^2 = dx^2 - 2W dx + W^2, and that step grows by 2W^2.
  const int64_t rowDistance2 = int64_t{dy} * dy + int64_t{s.lightHeight} * s.lightHeight;
  int32_t dxStart[kWidth], d2Start[kWidth], stepStart[kWidth];
  for (int32_t i = 0; i < kWidth; ++i) {
    const int64_t dx = int64_t{s.lightColumn} - first - i;
    dxStart[i] = static_cast<int32_t>(dx);
    d2Start[i] = static_cast<int32_t>(dx * dx + rowDistance2);
    stepStart[i] = static_cast<int32_t>(kWidth * kWidth - 2 * kWidth * dx);
  }
  Ints dx = FromArray(dxStart), distance2 = FromArray(d2Start), step = FromArray(stepStart);
  int32_t x = first;
  for (; x + kWidth + 1 <= width; x += kWidth) {
    const Ints d = SquareRoot(distance2);
    const Floats dF = ToFloats(d);
    StoreInts(lxly + x, Pair16(Quotient(Mul(ToFloats(dx), dx255), dF), Quotient(ly255, dF)));
    StoreFloats(lz + x, ToFloats(Quotient(lz255, dF)));
    StoreFloats(distances + x, dF);
    dx = Sub32(dx, Splat32(kWidth));
    distance2 = Add32(distance2, step);
    step = Add32(step, Splat32(2 * kWidth * kWidth));
  }
  return x;
}

// How NearLightRowOf finds D: from the float root, or from c, the D of the
// row above, which D can only leave downwards where dy >= 0 (D^2 falls by
// 2 dy + 1), else upwards.
enum class DistanceFrom { kRoot, kAboveFalling, kAboveRising };

// LightRow for a frame where NearLight holds: D^2 and dx stepped in float,
// one division for the three quotients, and D from the float root or, where
// the row above was lit the same way, from that row's D: the two differ by at
// most 1 (D^2 differs by |2 dy + 1| for dy the row's offset from the light,
// the roots' sum is at least |dy + 1| + |dy|), and comparing D^2 with c^2 or
// (c + 1)^2, exact below 2^24, settles which.
template <DistanceFrom kFrom>
int32_t NearLightRowOf(const Scene<int32_t>& s, int32_t y, int32_t first, int32_t width, const LaneRows& w) {
  const int32_t dy = s.lightRow - y;
  const float sign = s.invert ? -1.0f : 1.0f;
  const Floats ly = SplatFloat(sign * static_cast<float>(dy));
  const Floats lz = SplatFloat(static_cast<float>(s.lightHeight));
  const Floats k255 = SplatFloat(255.0f + 0x1p-13f);
  const Floats dxStep = SplatFloat(sign * kWidth), stepStep = SplatFloat(2 * kWidth * kWidth);
  const Floats one = SplatFloat(1.0f);
  int32_t* const lxlyRow = w.lxly;
  float* const lzRow = w.lz;
  float* const distances = w.distance;
  const int64_t rowDistance2 = int64_t{dy} * dy + int64_t{s.lightHeight} * s.lightHeight;
  // Each below 2^24 (32-bit builds would convert 64-bit integers through x87).
  float dxStart[kWidth], d2Start[kWidth], stepStart[kWidth];
  for (int32_t i = 0; i < kWidth; ++i) {
    const int64_t dx = int64_t{s.lightColumn} - first - i;
    dxStart[i] = sign * static_cast<float>(static_cast<int32_t>(dx));
    d2Start[i] = static_cast<float>(static_cast<int32_t>(dx * dx + rowDistance2));
    stepStart[i] = static_cast<float>(static_cast<int32_t>(kWidth * kWidth - 2 * kWidth * dx));
  }
  Floats dx = LoadFloats(dxStart), distance2 = LoadFloats(d2Start), step = LoadFloats(stepStart);
  // The next group of columns, from `at` on: D and Lz stored, (Lx, Ly) returned.
  struct Vector {
    Ints lx, ly;
  };
  const auto lightAt = [&](int32_t at) VFX_INLINE {
    Floats d;
    if constexpr (kFrom == DistanceFrom::kAboveFalling) {
      const Floats above = LoadFloats(distances + at);
      d = Sub(above, AsFloats(And(Less(distance2, Mul(above, above)), AsInts(one))));
    } else if constexpr (kFrom == DistanceFrom::kAboveRising) {
      const Floats above = LoadFloats(distances + at), aboveNext = Add(above, one);
      d = Add(above, AsFloats(AndNot(Less(distance2, Mul(aboveNext, aboveNext)), AsInts(one))));
    } else {
      d = ToFloats(Truncate(Sqrt(distance2)));
    }
    StoreFloats(distances + at, d);
    const Floats r = Div(k255, d);
    StoreFloats(lzRow + at, ToFloats(Truncate(Mul(lz, r))));
    const Vector v{Truncate(Mul(dx, r)), Truncate(Mul(ly, r))};
    dx = Sub(dx, dxStep);
    distance2 = Add(distance2, step);
    step = Add(step, stepStep);
    return v;
  };
  // Two groups at a time, their (Lx, Ly) pairs packed together, then one
  // more where a whole group is left.
  int32_t x = first;
  for (; x + 2 * kWidth + 1 <= width; x += 2 * kWidth) {
    const Vector a = lightAt(x), b = lightAt(x + kWidth);
    const Ints lx = PackSigned32To16(a.lx, b.lx), lyPacked = PackSigned32To16(a.ly, b.ly);
    StoreInts(lxlyRow + x, InterleaveLow16(lx, lyPacked));
    StoreInts(lxlyRow + x + kWidth, InterleaveHigh16(lx, lyPacked));
  }
  if (x + kWidth + 1 <= width) {
    const Vector a = lightAt(x);
    StoreInts(lxlyRow + x, Pair16(a.lx, a.ly));
    x += kWidth;
  }
  return x;
}

int32_t NearLightRow(const Scene<int32_t>& s, int32_t y, int32_t first, int32_t width, const LaneRows& w,
                     bool fromRowAbove) {
  const auto pass = !fromRowAbove       ? NearLightRowOf<DistanceFrom::kRoot>
                    : s.lightRow >= y ? NearLightRowOf<DistanceFrom::kAboveFalling>
                                      : NearLightRowOf<DistanceFrom::kAboveRising>;
  return pass(s, y, first, width, w);
}

// How SlopeRowOf finds the slopes of flat points, which stand for Lz moved
// by 0.5 away from 0 (Lz has the sign of the light's height LZ):
// - where NZ > 0 and LZ >= 0, as those of the others, from their facing
//   raised by 0.5 NZ: (Lz + 0.5) NZ (rounded by at most u / 2 where it
//   passes 2^23) over |N| = NZ lies within 255.5 x 12.5 u < 2^-12 of
//   Lz + 0.5;
// - where NZ > 0 and LZ < 0, chosen in their lanes;
// - where NZ = 0, everywhere, as every point is flat.
enum class FlatPoints { kRaised, kChosen, kEverywhere };

// Two groups at a time from the 16-bit heights, then one more where a whole
// group is left (the rows' padding takes the loads beyond the row). The slope
// stored is facing / |N| where the point is sloped, raised to 0.5 where it is
// below (which truncates to the same shade 0, and so does a slope facing
// away), and Lz moved by 0.5 away from 0 where the shade is Lz (flat points):
// at kShadeMargin either side, the truncations of such slopes agree.
template <bool kFacingRule, FlatPoints kFlat>
int32_t SlopeRowOf(const Scene<int32_t>& s, const LevelConstants& c, const int16_t* above, const int16_t* middle,
                   const int16_t* below, int32_t first, int32_t width, const LaneRows& w) {
  const Floats normalZ = SplatFloat(c.normalZ);
  const Floats normalZSquared = SplatFloat(c.normalZSquared);
  const Floats halfNormalZ = SplatFloat(0.5f * c.normalZ);
  const Ints zero = ZeroInts();
  const Floats zeroF = ZeroFloats(), half = SplatFloat(0.5f), three = SplatFloat(3.0f);
  const Floats lzToShade = SplatFloat(s.lightHeight < 0 ? -0.5f : 0.5f);
  const int32_t* const lxly = w.lxly;
  const float* const lzRow = w.lz;
  float* const slopes = w.slope;
  int32_t* const aways = w.away;
  // Columns at .. at + kWidth - 1, whose (GX, GY) pairs are `gradient`, in
  // two halves: the loop runs the second of one pair of groups beside the
  // first of the next, so that the processor finds work while the first
  // half's long chain of steps (a root estimate, its Newton step) waits.
  struct Front {
    Floats facing, length2, lzShade;
    Ints flat;
  };
  const auto front = [&](int32_t at, Ints gradient) VFX_INLINE {
    const Floats lz = LoadFloats(lzRow + at);
    Floats facing = Add(ToFloats(MulAddPairs16(gradient, LoadInts(lxly + at))), Mul(lz, normalZ));
    if constexpr (kFacingRule) StoreInts(aways + at, Less(facing, zeroF));
    const Ints flat = Equal32(gradient, zero);
    if constexpr (kFlat == FlatPoints::kRaised) facing = Add(facing, AsFloats(And(flat, AsInts(halfNormalZ))));
    // |N|^2 is 0 only on flat points where NZ is 0, whose quotient is not used.
    return Front{facing, Add(ToFloats(MulAddPairs16(gradient, gradient)), normalZSquared), Add(lz, lzToShade), flat};
  };
  const auto back = [&](int32_t at, const Front& f) VFX_INLINE {
    if constexpr (kFlat == FlatPoints::kEverywhere) {
      StoreFloats(slopes + at, f.lzShade);
    } else {
      const Floats estimate = ReciprocalSqrtEstimate(f.length2);
      const Floats inverseLength = Mul(Mul(half, estimate), Sub(three, Mul(Mul(f.length2, estimate), estimate)));
      const Floats sloped = Max(Mul(f.facing, inverseLength), half);
      if constexpr (kFlat == FlatPoints::kRaised) {
        StoreFloats(slopes + at, sloped);
      } else {
        StoreFloats(slopes + at, AsFloats(Select(f.flat, AsInts(f.lzShade), AsInts(sloped))));
      }
    }
  };
  // (GX, GY) of columns x .. x + 2 kWidth - 1 in 16-bit lanes, in row order
  // for pairing.
  const auto gradients = [&](int32_t x, Ints& gx, Ints& gy) VFX_INLINE {
    const auto load = [x](const int16_t* row, int32_t offset) { return LoadInts(row + x + offset); };
    const Ints aboveLeft = load(above, -1), aboveRight = load(above, 1);
    const Ints belowLeft = load(below, -1), belowRight = load(below, 1);
    const Ints left = Add16(Add16(aboveLeft, load(middle, -1)), belowLeft);
    const Ints right = Add16(Add16(aboveRight, load(middle, 1)), belowRight);
    const Ints top = Add16(Add16(aboveLeft, load(above, 0)), aboveRight);
    const Ints bottom = Add16(Add16(belowLeft, load(below, 0)), belowRight);
    gx = SwapMiddleQuarters(Sub16(left, right));
    gy = SwapMiddleQuarters(Sub16(top, bottom));
  };
  int32_t x = first;
  Ints gx, gy;
  if (x + 2 * kWidth + 1 <= width) {
    gradients(x, gx, gy);
    Front low = front(x, InterleaveLow16(gx, gy)), high = front(x + kWidth, InterleaveHigh16(gx, gy));
    for (; x + 4 * kWidth + 1 <= width; x += 2 * kWidth) {
      gradients(x + 2 * kWidth, gx, gy);
      const Front nextLow = front(x + 2 * kWidth, InterleaveLow16(gx, gy));
      const Front nextHigh = front(x + 3 * kWidth, InterleaveHigh16(gx, gy));
      back(x, low);
      back(x + kWidth, high);
      low = nextLow, high = nextHigh;
    }
    back(x, low);
    back(x + kWidth, high);
    x += 2 * kWidth;
  }
  if (x + kWidth + 1 <= width) {
    gradients(x, gx, gy);
    back(x, front(x, InterleaveLow16(gx, gy)));
    x += kWidth;
  }
  return x;
}

int32_t SlopeRow(const Scene<int32_t>& s, const LevelConstants& c, const int16_t* above, const int16_t* middle,
                 const int16_t* below, int32_t first, int32_t width, const LaneRows& w) {
  const FlatPoints flat = s.normalZ == 0        ? FlatPoints::kEverywhere
                          : s.lightHeight >= 0 ? FlatPoints::kRaised
                                               : FlatPoints::kChosen;
  const auto pass = flat == FlatPoints::kEverywhere
                        ? (s.facingRule ? SlopeRowOf<true, FlatPoints::kEverywhere>
                                        : SlopeRowOf<false, FlatPoints::kEverywhere>)
                    : flat == FlatPoints::kRaised
                        ? (s.facingRule ? SlopeRowOf<true, FlatPoints::kRaised> : SlopeRowOf<false, FlatPoints::kRaised>)
                        : (s.facingRule ? SlopeRowOf<true, FlatPoints::kChosen> : SlopeRowOf<false, FlatPoints::kChosen>);
  return pass(s, c, above, middle, below, first, width, w);
}

template <bool kFacingRule>
int32_t LevelRowOf(const Scene<int32_t>& s, const LevelConstants& c, const int16_t* above, const int16_t* middle,
                   const int16_t* below, int32_t y, int32_t first, int32_t width, const LaneRows& w) {
  const Floats litMargins = SplatFloat(c.litMargin), margin = SplatFloat(kShadeMargin);
  const Ints ambient = Splat32(s.ambient);
  const Floats reach = SplatFloat(static_cast<float>(s.reach));
  const Floats strengthOverReach = SplatFloat(c.strengthOverReach);
  const float* const distances = w.distance;
  const float* const slopes = w.slope;
  const int32_t* const aways = w.away;
  int32_t* const levels = w.level;
  // Each group in two halves, the second beside the first of the next group.
  struct Front {
    Floats t;
    Ints settled;
  };
  const auto front = [&](int32_t at) VFX_INLINE {
    const Floats slope = LoadFloats(slopes + at);
    const Ints shade = Truncate(Add(slope, margin));
    const Floats lit = Mul(Sub(reach, LoadFloats(distances + at)), strengthOverReach);
    return Front{Mul(lit, ToFloats(shade)), Equal32(shade, Truncate(Sub(slope, margin)))};
  };
  const auto back = [&](int32_t at, const Front& f) VFX_INLINE {
    const Ints litAbove = ShiftRightSigned32(Truncate(Add(f.t, litMargins)), 8);
    const Ints litBelow = ShiftRightSigned32(Truncate(Sub(f.t, litMargins)), 8);
    Ints level = Add32(litAbove, ambient);
    if constexpr (kFacingRule) level = Select(LoadInts(aways + at), Splat32(128), level);
    StoreInts(levels + at, level);
    const Ints kept = And(f.settled, Equal32(litAbove, litBelow));
    if (const int lanes = ~MoveMask(kept) & kAllLanes; lanes != 0) {
      RedoLevels(s, above, middle, below, y, at, lanes, levels);
    }
  };
  int32_t x = first;
  if (x + kWidth + 1 <= width) {
    Front current = front(x);
    for (; x + 2 * kWidth + 1 <= width; x += kWidth) {
      const Front next = front(x + kWidth);
      back(x, current);
      current = next;
    }
    back(x, current);
    x += kWidth;
  }
  return x;
}

int32_t LevelRow(const Scene<int32_t>& s, const LevelConstants& c, const int16_t* above, const int16_t* middle,
                 const int16_t* below, int32_t y, int32_t first, int32_t width, const LaneRows& w) {
  return (s.facingRule ? LevelRowOf<true> : LevelRowOf<false>)(s, c, above, middle, below, y, first, width, w);
}

// Modulate on 16-bit lanes, two channels of a Pixel in each 32-bit lane: with
// bright = max(level - 128, 0) and scale = min(level, 128) - bright (level up
// to 128, 256 - level above), ((c x scale) >> 7) + 2 bright is (level x c) >> 7
// up to 128, and above it c + (((256 - c) x (level - 128)) >> 7), which is
// c + 2 (level - 128) - ceil(c (level - 128) / 128). c x scale < 2^15.
int32_t TextureRow(const int32_t* levels, const Pixel* relief, const Pixel* texture, Pixel* out, int32_t first,
                   int32_t width) {
  const Ints zero = ZeroInts();
  const Ints k128 = Splat16(128), k255 = Splat16(255);
  const Ints alphaMask = Splat32(static_cast<int32_t>(0xff000000u));
  // The texture of columns at .. at + kWidth - 1 lit by their scale and lift
  // (2 bright), each in both 16-bit lanes of the column's 32-bit lane.
  const auto lit = [&](int32_t at, Ints scale, Ints lift) VFX_INLINE {
    const Ints t = LoadInts(texture + at);
    const Ints blueRed = And(t, k255), greenAlpha = ShiftRight16(t, 8);
    const Ints br = Add16(ShiftRight16(MulLow16(blueRed, scale), 7), lift);
    const Ints ga = Add16(ShiftRight16(MulLow16(greenAlpha, scale), 7), lift);
    StoreInts(out + at, Select(alphaMask, LoadInts(relief + at), Or(br, ShiftLeft16(ga, 8))));
  };
  // Scale and lift of two groups of levels, clamped to 0..255 in 16-bit
  // lanes; packing and interleaving within halves keep each group's order.
  const auto scaleAndLift = [&](Ints a, Ints b, Ints& scale, Ints& lift) VFX_INLINE {
    const Ints level = Min16(Max16(PackSigned32To16(a, b), zero), k255);
    const Ints bright = SaturatingSubUnsigned16(level, k128);
    scale = Sub16(Min16(level, k128), bright);
    lift = Add16(bright, bright);
  };
  int32_t x = first;
  Ints scale, lift;
  for (; x + 2 * kWidth + 1 <= width; x += 2 * kWidth) {
    scaleAndLift(LoadInts(levels + x), LoadInts(levels + x + kWidth), scale, lift);
    lit(x, InterleaveLow16(scale, scale), InterleaveLow16(lift, lift));
    lit(x + kWidth, InterleaveHigh16(scale, scale), InterleaveHigh16(lift, lift));
  }
  if (x + kWidth + 1 <= width) {
    const Ints level = LoadInts(levels + x);
    scaleAndLift(level, level, scale, lift);
    lit(x, InterleaveLow16(scale, scale), InterleaveLow16(lift, lift));
    x += kWidth;
  }
  return x;
}

#undef VFX_INLINE

}  // namespace

extern const EmbossPasses kEmbossPasses = {FillHeights, LightRow, NearLightRow, SlopeRow, LevelRow, TextureRow};

}  // namespace VFX_LANES_PATH
