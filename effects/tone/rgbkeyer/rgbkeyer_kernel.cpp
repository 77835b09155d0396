#include "rgbkeyer_kernel.h"

#include <algorithm>
#include <cmath>

#include "kernel_paths.h"
#include "row_loop.h"

#if VFX_X86_PATHS
#include <emmintrin.h>
#endif

namespace {

// The distances that decide a pixel, fixed once per frame.
struct KeyBand {
  int32_t thr;    // Threshold as 0..255
  int32_t blend;  // Blend as 0..255; never 1
  int32_t half;   // blend / 2
  int32_t inner;  // at or below: fully keyed; may be negative
  // Squared-distance bounds, so that only pixels in the partial band need
  // the square root: floor(sqrt(n)) <= inner exactly when n < keyedBelow,
  // and the ramp has reached blend exactly when n >= opaqueFrom.
  int64_t keyedBelow;
  int64_t opaqueFrom;
};

int64_t Square(int64_t x) { return x * x; }

// The largest percentage whose x 255 fits an int32: Threshold and Blend
// beyond it are limited to it.
constexpr int32_t kLargestPercent = 8421504;
// Key channels are limited to +-2^27: squared distances stay inside 64 bits,
// and a key that far lies beyond the widest band (thr + half + blend < 2^26)
// from every pixel, as any key farther out does.
constexpr int32_t kLargestKey = 1 << 27;

KeyBand KeyBandOf(int32_t threshold, int32_t blend) {
  threshold = std::clamp(threshold, -kLargestPercent, kLargestPercent);
  blend = std::clamp(blend, -kLargestPercent, kLargestPercent);
  KeyBand band{};
  band.thr = threshold * 255 / 100;
  band.blend = blend * 255 / 100;
  band.half = band.blend / 2;
  band.inner = band.thr - band.half;
  band.keyedBelow = band.inner >= 0 ? Square(int64_t{band.inner} + 1) : 0;
  // v = dist - thr - half reaches blend at dist = thr + half + blend; with
  // blend <= 0 every pixel outside the keyed core is opaque.
  const int64_t rampEnd = int64_t{band.thr} + band.half + band.blend;
  band.opaqueFrom = band.blend <= 0 || rampEnd <= 0 ? 0 : Square(rampEnd);
  return band;
}

uint32_t Pushed(int32_t key, int32_t difference, int32_t blend, int32_t w) {
  return static_cast<uint32_t>(std::clamp<int64_t>(key + int64_t{blend} * difference / w, 0, 255));
}

// The band and the key colour of one frame.
struct Keyer {
  KeyBand band;
  int32_t red, green, blue;
};

Pixel KeyPixel(const Keyer& keyer, Pixel p) {
  const KeyBand& band = keyer.band;
  const int32_t alpha = static_cast<int32_t>(AlphaOf(p));
  const int32_t dR = static_cast<int32_t>(RedOf(p)) - keyer.red;
  const int32_t dG = static_cast<int32_t>(GreenOf(p)) - keyer.green;
  const int32_t dB = static_cast<int32_t>(BlueOf(p)) - keyer.blue;
  const int64_t distSquared = Square(dB) + Square(dG) + Square(dR);
  if (distSquared < band.keyedBelow) return p & 0x00ffffffu;  // k = 0: alpha 0, colour kept
  if (distSquared >= band.opaqueFrom) return p;               // k = 255: alpha kept, colour kept
  const int32_t dist = static_cast<int32_t>(std::sqrt(static_cast<double>(distSquared)));
  const int32_t v = std::max(dist - band.thr - band.half, 0);
  const int32_t k = static_cast<int32_t>(int64_t{v} * 255 / band.blend);  // below 255 inside the band
  const int32_t w = v + (band.blend - v) / 2;
  const uint32_t newAlpha = static_cast<uint32_t>(((alpha - k + 256) * k) >> 8);
  return MakePixel(newAlpha, Pushed(keyer.red, dR, band.blend, w), Pushed(keyer.green, dG, band.blend, w),
                   Pushed(keyer.blue, dB, band.blend, w));
}

// Keys `length` Pixels of `from` into `to` (the same row, or one apart).
void KeyRow(const Keyer& keyer, const Pixel* from, Pixel* to, size_t length) {
  std::transform(from, from + length, to, [&keyer](Pixel p) { return KeyPixel(keyer, p); });
}

#if VFX_X86_PATHS
// The vector path works in float lanes, where it is exact for the common
// settings (LanesFit): with key channels in 0..255 every difference d has
// |d| <= 255, so the squared distance (< 2^18) and every product below are
// integers under 2^24, held exactly. Inside the band:
// - the square root of an integer n < 2^18 truncates to floor(sqrt(n)): below
//   a square m^2 (m <= 442), sqrt(n) <= m - 1 / (2m), farther from m than half
//   a unit in the last place (2^-16 below 512), so it never rounds up to m;
// - 2 <= blend <= 65535 (blend 1 cannot occur, and blend <= 0 leaves no band),
//   0 <= v < blend, 1 <= w <= blend; 255 v and blend x d are below 2^24;
// - a quotient a / b of such integers truncates correctly from its rounded
//   float: a non-integer a / b lies at least 1 / b from every integer, and the
//   rounding error, at most 2^-24 |a| / b, is smaller.
// Alpha: alpha - k + 256 <= 511 and k <= 254 sit in the low halves of their
// 32-bit lanes, so the 16-bit multiply-add forms their product.
bool LanesFit(const Keyer& keyer) {
  const auto inByte = [](int32_t c) { return c >= 0 && c <= 255; };
  return inByte(keyer.red) && inByte(keyer.green) && inByte(keyer.blue) && keyer.band.blend <= 65535;
}

// A squared-distance bound for the float lanes: every squared distance is
// below 2^18, so a bound beyond 2^24 decides the same as 2^24.
float LaneBound(int64_t squared) { return static_cast<float>(std::min<int64_t>(squared, int64_t{1} << 24)); }

struct KeyerSse2 {
  __m128 keyedBelow, opaqueFrom;
  __m128i red, green, blue;  // key channels
  __m128i thrHalf;           // thr + half
  __m128 blend;
  __m128i blendInt;
};

KeyerSse2 MakeKeyerSse2(const Keyer& keyer) {
  const KeyBand& band = keyer.band;
  return {_mm_set1_ps(LaneBound(band.keyedBelow)), _mm_set1_ps(LaneBound(band.opaqueFrom)),
          _mm_set1_epi32(keyer.red), _mm_set1_epi32(keyer.green), _mm_set1_epi32(keyer.blue),
          _mm_set1_epi32(band.thr + band.half), _mm_set1_ps(static_cast<float>(band.blend)),
          _mm_set1_epi32(band.blend)};
}

// key + trunc(blend x d / w) in 32-bit lanes (clamped later, when packed).
__m128i PushedSse2(__m128i key, __m128i difference, __m128 blend, __m128 w) {
  const __m128 product = _mm_mul_ps(blend, _mm_cvtepi32_ps(difference));
  return _mm_add_epi32(key, _mm_cvttps_epi32(_mm_div_ps(product, w)));
}

// Four band pixels: alpha and the channels pushed away from the key, each
// clamped to 0..255 by the saturating packs.
__m128i BandPixelsSse2(const KeyerSse2& c, __m128i alpha, __m128i dR, __m128i dG, __m128i dB, __m128 distSquared) {
  const __m128i dist = _mm_cvttps_epi32(_mm_sqrt_ps(distSquared));
  __m128i v = _mm_sub_epi32(dist, c.thrHalf);
  v = _mm_and_si128(v, _mm_cmpgt_epi32(v, _mm_setzero_si128()));
  const __m128 vf = _mm_cvtepi32_ps(v);
  const __m128i k = _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(vf, _mm_set1_ps(255.0f)), c.blend));
  const __m128i w = _mm_add_epi32(v, _mm_srai_epi32(_mm_sub_epi32(c.blendInt, v), 1));
  const __m128 wf = _mm_cvtepi32_ps(w);
  const __m128i keep = _mm_add_epi32(_mm_sub_epi32(alpha, k), _mm_set1_epi32(256));
  const __m128i newAlpha = _mm_srli_epi32(_mm_madd_epi16(keep, k), 8);
  const __m128i red = PushedSse2(c.red, dR, c.blend, wf);
  const __m128i green = PushedSse2(c.green, dG, c.blend, wf);
  const __m128i blue = PushedSse2(c.blue, dB, c.blend, wf);
  // Planes to pixels: B, G, R, A interleaved per pixel.
  const __m128i blueGreen = _mm_packs_epi32(blue, green), redAlpha = _mm_packs_epi32(red, newAlpha);
  const __m128i blueRed = _mm_unpacklo_epi16(blueGreen, redAlpha), greenAlpha = _mm_unpackhi_epi16(blueGreen, redAlpha);
  return _mm_packus_epi16(_mm_unpacklo_epi16(blueRed, greenAlpha), _mm_unpackhi_epi16(blueRed, greenAlpha));
}

void KeyRowSse2(const Keyer& keyer, const KeyerSse2& c, const Pixel* from, Pixel* to, size_t length) {
  const __m128i byte = _mm_set1_epi32(0xff);
  const __m128i colour = _mm_set1_epi32(0x00ffffff);
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i dB = _mm_sub_epi32(_mm_and_si128(p, byte), c.blue);
    const __m128i dG = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(p, 8), byte), c.green);
    const __m128i dR = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(p, 16), byte), c.red);
    const __m128 fB = _mm_cvtepi32_ps(dB), fG = _mm_cvtepi32_ps(dG), fR = _mm_cvtepi32_ps(dR);
    const __m128 distSquared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fB, fB), _mm_mul_ps(fG, fG)), _mm_mul_ps(fR, fR));
    const __m128i keyed = _mm_castps_si128(_mm_cmplt_ps(distSquared, c.keyedBelow));
    const __m128i opaque = _mm_castps_si128(_mm_cmpge_ps(distSquared, c.opaqueFrom));
    // Keyed: alpha 0; opaque: unchanged.
    __m128i out = _mm_andnot_si128(_mm_andnot_si128(colour, keyed), p);
    const __m128i band = _mm_andnot_si128(_mm_or_si128(keyed, opaque), _mm_set1_epi32(-1));
    if (_mm_movemask_epi8(band) != 0) {
      const __m128i banded = BandPixelsSse2(c, _mm_srli_epi32(p, 24), dR, dG, dB, distSquared);
      out = _mm_or_si128(_mm_andnot_si128(band, out), _mm_and_si128(band, banded));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), out);
  }
  KeyRow(keyer, from + i, to + i, length - i);
}
#endif

// Rows of `from` keyed into `to` (the same frame, or one apart), through the
// row loop with its callbacks.
int32_t KeyRows(int32_t threshold, int32_t blend, int32_t keyRed, int32_t keyGreen, int32_t keyBlue,
                const Pixel* from, Pixel* to, int32_t height, int32_t width, TestAbortFn testAbort,
                ProgressIndicateFn progress) {
  const Keyer keyer = {KeyBandOf(threshold, blend), std::clamp(keyRed, -kLargestKey, kLargestKey),
                       std::clamp(keyGreen, -kLargestKey, kLargestKey), std::clamp(keyBlue, -kLargestKey, kLargestKey)};
#if VFX_X86_PATHS
  const bool lanes = ActiveKernelPath() != KernelPath::kPlain && LanesFit(keyer);
  const KeyerSse2 constants = MakeKeyerSse2(keyer);
#endif
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  const RowRange rows{0, height};
  const int64_t done = RunRowBands(rows, RowNumbering{0, height}, testAbort, progress, width, [&](int32_t y) {
    const size_t at = static_cast<size_t>(y) * rowLength;
#if VFX_X86_PATHS
    if (lanes) return KeyRowSse2(keyer, constants, from + at, to + at, rowLength);
#endif
    KeyRow(keyer, from + at, to + at, rowLength);
  });
  return done < rows.count() ? 0 : 1;
}

}  // namespace

int32_t ChromaKeyFrame(int32_t threshold, int32_t blend, int32_t keyRed, int32_t keyGreen, int32_t keyBlue,
                       Pixel* frame, int32_t height, int32_t width, TestAbortFn testAbort,
                       ProgressIndicateFn progress) {
  return KeyRows(threshold, blend, keyRed, keyGreen, keyBlue, frame, frame, height, width, testAbort, progress);
}

void ChromaKeyInto(int32_t threshold, int32_t blend, int32_t keyRed, int32_t keyGreen, int32_t keyBlue,
                   const Pixel* source, Pixel* target, int32_t height, int32_t width) {
  KeyRows(threshold, blend, keyRed, keyGreen, keyBlue, source, target, height, width, nullptr, nullptr);
}
