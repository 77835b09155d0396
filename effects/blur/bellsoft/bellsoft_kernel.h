#pragma once
#include <cstdint>

#include "vfx.h"

namespace disc_transform {
class SharedSpectra;
}

// Gaussian blur: a bell of blurHeight + 1 layers, radius blurWidth percent of
// the frame diagonal, cut into flat discs; the disc blurs of the source are
// blended into destination, largest disc first, as a running mean weighted by
// each disc's layer count times its pixel count.

// Blur Height is clamped to this: the disc list holds at most 256 entries.
constexpr int32_t kMaxBlurHeight = 255;

// Pixels in the unclipped disc window of radius k.
int64_t DiscArea(int32_t k);

struct DiscEntry {
  int32_t radius;
  int32_t layerCount;
  int64_t area;  // DiscArea(radius)
  bool operator==(const DiscEntry&) const = default;
};

struct DiscList {
  DiscEntry entries[kMaxBlurHeight + 1];
  int32_t count;
};

// The discs of the bell of outer radius n (>= 1) and blurHeight layers above
// the first (1 .. kMaxBlurHeight), by decreasing radius.
DiscList MakeDiscList(int32_t n, int32_t blurHeight);

// Blends the disc-`radius` blur of source into destination: each channel
// becomes (old * earlierWeight + mean * layerCount * area) / (earlierWeight +
// layerCount * area). Progress runs over index * height + row of
// discCount * height. Returns 1 when finished, 0 when aborted. `shared`: the
// transforms of source kept across the frame's passes, if any; `turned`:
// source turned on its side (TurnedCopy), if it is, `shared` then being its.
int32_t DiscBlurPass(int32_t index, int32_t discCount, int64_t earlierWeight, int64_t area, int32_t radius,
                     int32_t layerCount, const Pixel* source, Pixel* destination, int32_t height, int32_t width,
                     TestAbortFn testAbort, ProgressIndicateFn progress,
                     disc_transform::SharedSpectra* shared = nullptr, const Pixel* turned = nullptr);

// Copies source when the radius or Blur Height comes to 0 or below. Returns 1
// when finished, 0 when aborted (the discs after the aborted one are not run).
int32_t GaussianBlurFrame(float blurWidth, int32_t blurHeight, const Pixel* source, Pixel* destination,
                          int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress);
