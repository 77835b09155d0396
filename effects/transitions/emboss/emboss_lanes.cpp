// The vector passes of the emboss transition, one text for every instruction
// set (see emboss_lanes.h). They light kWidth points at a time, in float lanes
// where every value is an integer held exactly, for the frames where FitsInt32
// and LanesFit hold. There, with |Lx|, |Ly|, |Lz| <= 255 and |GX|, |GY| <= 765:
// - D^2 < 2^31 is an int32, and its float square root lies within 0.005 of
//   the true one, so its truncation c is D - 1, D or D + 1; comparing c^2 with
//   D^2 in integers settles D.
// - 255 x dx, 255 x dy and 255 x LZ are below 2^24 and |dx| <= D: a quotient
//   such as 255 dx / D is at most 255, a non-integer one lies at least
//   1 / D >= 2^-15.5 from every integer, and its float rounding error, at
//   most 2^-17, is smaller: truncating the float quotient gives the integer
//   one.
// - The facing sum Lx GX + Ly GY + Lz NZ stays below 2 x 255 x 765 +
//   255 x 60000 < 2^24: exact, and so is its sign.
// - shade = facing / |N| is at most |L| < 442; in float it carries at most
//   four roundings (NZ^2, the sum under the root, the root, the quotient), an
//   error below 3.01 x 2^-24 x 442 < 2^-13, and the double quotient of the
//   plain path errs by far less. Where the float quotient plus and minus
//   kShadeMargin = 2^-11 truncates to the same k, it lies at least
//   2^-11 - 2^-16 > 2^-12 from every integer above 0 (the sums round by at
//   most 2^-16), and both quotients truncate to k; the few other points take
//   the plain path's light level (RedoLevels).
// - An inverted relief negates GX and GY, which enter only as squares and in
//   Lx GX + Ly GY: the light pass stores -Lx and -Ly instead.
// - The level before ambient, trunc(P / R) >> 8 for P = (R - D) x Kstr x shade,
//   is a non-decreasing step function of t = P / R, and |t| is at most the
//   frame's bound B <= 2^22 (LaneQuotientBound). t is formed in float from
//   (R - D) Kstr / R, stored per column ((R - D) Kstr < 2^31 / 442 is exact;
//   one rounding in 1 / R, one in the product), times shade: three roundings,
//   |t_f - t| < 3.01 x 2^-24 B. So t_f -+ 2^-21 B, rounded, lie below and
//   above t, and where the step function agrees at both, that is its value
//   at t; elsewhere the plain path's light level decides.
#include "emboss_lanes.h"

#include "lanes.h"

namespace VFX_LANES_PATH {
namespace {

using namespace lanes;

constexpr float kShadeMargin = 1.0f / 2048;

int32_t FillHeights(const Pixel* row, int32_t* heights, int32_t first, int32_t width) {
  const Ints byte = Splat32(0xff);
  int32_t x = first;
  for (; x + kWidth <= width; x += kWidth) {
    const Ints p = LoadInts(row + x);
    const Ints top = MaxUnsigned8(MaxUnsigned8(p, ShiftRight32(p, 8)), ShiftRight32(p, 16));
    StoreInts(heights + x, And(top, byte));
  }
  return x;
}

// trunc(a / d) for integer lanes a, d as above, back in float.
[[gnu::always_inline]] inline Floats Quotient(Floats a, Floats d) { return ToFloats(Truncate(Div(a, d))); }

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

// D > 0 on every column, as the light is not on the row.
int32_t LightRow(const Scene<int32_t>& s, int32_t y, int32_t first, int32_t width, const LaneRows& w) {
  const int32_t dy = s.lightRow - y;
  const Floats ly255 = SplatFloat(255.0f * static_cast<float>(dy));
  const Floats lz255 = SplatFloat(255.0f * static_cast<float>(s.lightHeight));
  const Floats k255 = SplatFloat(255.0f);
  const Floats flip = SplatFloat(s.invert ? -0.0f : 0.0f);
  const Ints reach = Splat32(s.reach);
  const Floats strength = SplatFloat(static_cast<float>(s.strength));
  const Floats inverseReach = SplatFloat(1.0f / static_cast<float>(s.reach));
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
    StoreFloats(w.lx + x, Xor(Quotient(Mul(ToFloats(dx), k255), dF), flip));
    StoreFloats(w.ly + x, Xor(Quotient(ly255, dF), flip));
    StoreFloats(w.lz + x, Quotient(lz255, dF));
    const Floats falloff = ToFloats(Sub32(reach, d));
    StoreFloats(w.lit + x, Mul(Mul(falloff, strength), inverseReach));
    dx = Sub32(dx, Splat32(kWidth));
    distance2 = Add32(distance2, step);
    step = Add32(step, Splat32(2 * kWidth * kWidth));
  }
  return x;
}

int32_t LevelRow(const Scene<int32_t>& s, const LevelConstants& c, const int32_t* above, const int32_t* middle,
                 const int32_t* below, int32_t y, int32_t first, int32_t width, const LaneRows& w) {
  const Floats normalZ = SplatFloat(c.normalZ);
  const Floats normalZSquared = SplatFloat(c.normalZSquared);
  const Ints flatAlways = Splat32(s.normalZ == 0 ? -1 : 0);
  const Floats litMargins = SplatFloat(c.litMargin);
  const Ints ambient = Splat32(s.ambient);
  const Ints zero = ZeroInts();
  const Floats zeroF = ZeroFloats(), margin = SplatFloat(kShadeMargin);
  int32_t x = first;
  for (; x + kWidth + 1 <= width; x += kWidth) {
    const auto load = [x](const int32_t* row, int32_t offset) { return LoadInts(row + x + offset); };
    const Ints aboveLeft = load(above, -1), aboveMid = load(above, 0), aboveRight = load(above, 1);
    const Ints belowLeft = load(below, -1), belowMid = load(below, 0), belowRight = load(below, 1);
    const Ints left = Add32(Add32(aboveLeft, load(middle, -1)), belowLeft);
    const Ints right = Add32(Add32(aboveRight, load(middle, 1)), belowRight);
    const Ints top = Add32(Add32(aboveLeft, aboveMid), aboveRight);
    const Ints bottom = Add32(Add32(belowLeft, belowMid), belowRight);
    const Ints gx = Sub32(left, right), gy = Sub32(top, bottom);

    const Floats lzF = LoadFloats(w.lz + x);
    const Floats gxF = ToFloats(gx), gyF = ToFloats(gy);
    const Floats facing =
        Add(Add(Mul(LoadFloats(w.lx + x), gxF), Mul(LoadFloats(w.ly + x), gyF)), Mul(lzF, normalZ));
    const Ints flat = Or(Equal32(Or(gx, gy), zero), flatAlways);
    const Ints away = Less(facing, zeroF);
    const Floats gradient2 = Add(Mul(gxF, gxF), Mul(gyF, gyF));
    // 0 only in flat lanes, whose quotient is not used.
    const Floats length = Sqrt(Add(gradient2, normalZSquared));
    const Floats sloped = Div(facing, length);
    const Ints slopedInt = Truncate(Add(sloped, margin));
    const Ints settled = Equal32(slopedInt, Truncate(Sub(sloped, margin)));
    const Ints shade = Or(And(flat, Truncate(lzF)), AndNot(Or(flat, away), slopedInt));
    const Floats t = Mul(LoadFloats(w.lit + x), ToFloats(shade));
    const Ints litAbove = ShiftRightSigned32(Truncate(Add(t, litMargins)), 8);
    const Ints litBelow = ShiftRightSigned32(Truncate(Sub(t, litMargins)), 8);
    Ints level = Add32(litAbove, ambient);
    if (s.facingRule) level = Select(away, Splat32(128), level);
    StoreInts(w.level + x, level);
    const Ints kept = And(Or(Or(flat, away), settled), Equal32(litAbove, litBelow));
    if (const int lanes = ~MoveMask(kept) & kAllLanes; lanes != 0) {
      RedoLevels(s, above, middle, below, y, x, lanes, w.level);
    }
  }
  return x;
}

// Modulate on 16-bit channel lanes as one sum: with dark = min(level, 128)
// and bright = max(level - 128, 0), (dark x c + bright x (256 - c)) >> 7 is
// (level x c) >> 7 up to 128, and above it c + (((256 - c) x (level - 128)) >> 7),
// as 128 c / 128 is exact. The sum stays below 2^16.
[[gnu::always_inline]] inline Ints Modulate(Ints channel, Ints dark, Ints bright) {
  const Ints rest = Sub16(Splat16(256), channel);
  return ShiftRight16(Add16(MulLow16(dark, channel), MulLow16(bright, rest)), 7);
}

int32_t TextureRow(const int32_t* levels, const Pixel* relief, const Pixel* texture, Pixel* out, int32_t first,
                   int32_t width) {
  const Ints zero = ZeroInts();
  const Ints k128 = Splat16(128);
  const Ints alphaMask = Splat32(static_cast<int32_t>(0xff000000u));
  int32_t x = first;
  for (; x + kWidth + 1 <= width; x += kWidth) {
    const Ints level = LoadInts(levels + x);
    // Clamped to 0..255, then each pixel's dark and bright parts in the
    // 16-bit lanes of its channels.
    const Ints level16 = Min16(Max16(PackSigned32To16(level, level), zero), Splat16(255));
    const Ints dark = Min16(level16, k128), bright = SaturatingSubUnsigned16(level16, k128);
    const Ints darkPairs = InterleaveLow16(dark, dark), brightPairs = InterleaveLow16(bright, bright);
    const Ints t = LoadInts(texture + x);
    const Ints low = Modulate(InterleaveLow8(t, zero), InterleaveLow32(darkPairs, darkPairs),
                              InterleaveLow32(brightPairs, brightPairs));
    const Ints high = Modulate(InterleaveHigh8(t, zero), InterleaveHigh32(darkPairs, darkPairs),
                               InterleaveHigh32(brightPairs, brightPairs));
    StoreInts(out + x, Select(alphaMask, LoadInts(relief + x), PackUnsigned16To8(low, high)));
  }
  return x;
}

}  // namespace

extern const EmbossPasses kEmbossPasses = {FillHeights, LightRow, LevelRow, TextureRow};

}  // namespace VFX_LANES_PATH
