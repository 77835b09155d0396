// One effect's kernel through its values-to-kernel call, as every protocol
// runs it: fuzzed frame sizes (small, also 0 and negative), parameter values
// (out of range, NaN, the infinities), fields, sub-effect, abort and Pixels.
// Every frame is its own allocation of exactly its size, so a read or write
// past one is reported.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "effect.h"
#include "fuzz_input.h"

namespace {

constexpr int32_t kLargestSide = 64;

int32_t abortAfter = 0;  // TestAbort answers 1 from this call on; 0: never
int32_t abortCalls = 0;
int32_t VFX_CDECL TestAbort() { return abortAfter != 0 && ++abortCalls >= abortAfter ? 1 : 0; }
void VFX_CDECL Progress(int32_t, int32_t) {}

// A frame allocated to exactly count Pixels (none: a null frame), filled from the input.
std::unique_ptr<Pixel[]> Frame(FuzzInput& in, size_t count) {
  if (count == 0) return nullptr;
  std::unique_ptr<Pixel[]> frame(new Pixel[count]);
  in.FillPixels(frame.get(), count);
  return frame;
}

void Sample(FuzzInput& in, ParamValues& values) {
  const ParamDefTable* table = kEffect.params;
  if (table == nullptr) return;
  for (int32_t n = 1; n <= table->paramCount; ++n) {
    const int32_t lowest = table->minValues[n - 1], highest = table->maxValues[n - 1];
    if ((table->paramFlags[n - 1] & PF_FLOAT) != 0) {
      values.SetFloat(n, in.Float(static_cast<float>(lowest), static_cast<float>(highest)));
    } else {
      values.SetInt(n, in.Int(lowest, highest));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t shape = in.Byte();
  // Sides of 1 to 64; now and then near 0, or anywhere from INT32_MIN to 2^22.
  auto side = [&in](bool odd, bool wide) {
    if (!odd) return in.Between(1, kLargestSide);
    return wide ? in.Between(std::numeric_limits<int32_t>::min(), 1 << 22) : in.Between(-3, 2);
  };
  int32_t height = side(shape & 0x80, shape & 0x20);
  int32_t width = side(shape & 0x40, shape & 0x10);
  // A frame holds at most 64 x 64 Pixels: a long side stays long beside one of
  // 0 or less, or as long as the Pixels allow beside a short one (thin frames).
  constexpr int32_t kLargestFrame = kLargestSide * kLargestSide;
  if (height > kLargestSide && width > 0) height = 1 + height % std::max(kLargestSide, kLargestFrame / width);
  if (width > kLargestSide && height > 0) width = 1 + width % std::max(kLargestSide, kLargestFrame / height);
  KernelFrame frame{};
  frame.height = height;
  frame.width = width;
  frame.effectIndex = 1 + in.Byte() % kEffect.subEffectCount;
  frame.fields = (shape & 1) != 0;
  frame.testAbort = shape & 2 ? TestAbort : nullptr;
  frame.progress = shape & 4 ? Progress : nullptr;
  abortAfter = in.Between(0, 50);
  abortCalls = 0;

  FrameValues values;
  Sample(in, values.first);
  if (shape & 8) {
    Sample(in, values.second);
  } else {
    values.second = values.first;
  }
  const size_t count = PixelCount(height, width);
  std::unique_ptr<Pixel[]> sourceA = Frame(in, count);
  std::unique_ptr<Pixel[]> sourceB = kEffect.sourceCount > 1 ? Frame(in, count) : nullptr;
  std::unique_ptr<Pixel[]> target = Frame(in, count);
  frame.sourceA = sourceA.get();
  frame.sourceB = sourceB.get();
  frame.target = target.get();
  kEffect.apply(values, frame);
  return 0;
}
