// The .vfx module: the Blur Factor is read, and fields are prepared, by the
// host library's own GetParamValueFloat and FillField, imported from
// callback.dll. A field-rendered frame blurs each field on its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "callback.h"
#include "module.h"
#include "params.h"
#include "quicksoft_kernel.h"

namespace {

// A working frame of field rendering. It keeps its storage from one frame to
// the next and releases it with the module.
class FieldBuffer {
 public:
  FieldBuffer() = default;
  FieldBuffer(const FieldBuffer&) = delete;
  FieldBuffer& operator=(const FieldBuffer&) = delete;
  ~FieldBuffer() { std::free(pixels_); }

  // Makes room for exactly `count` Pixels; on failure returns false and keeps
  // the old storage. No Pixels: the storage is released and none is held.
  bool Resize(uint64_t count) {
    if (count == 0) {
      std::free(pixels_);
      pixels_ = nullptr;
      return true;
    }
    if (count > PTRDIFF_MAX / sizeof(Pixel)) return false;  // larger than any object can be
    void* resized = std::realloc(pixels_, static_cast<size_t>(count) * sizeof(Pixel));
    if (resized == nullptr) return false;
    pixels_ = static_cast<Pixel*>(resized);
    return true;
  }
  Pixel* data() const { return pixels_; }

 private:
  Pixel* pixels_ = nullptr;
};

// Shared by every call and instance of the module, so renders must not overlap.
FieldBuffer fieldScratch;
FieldBuffer fieldResult;

// The Blur Factor at normalised time x; 0 when the host library cannot read it.
float BlurFactorAt(const ParamSampler& params, float x) {
  float value = 0.0f;
  return GetParamValueFloat(1, x, params.Locked(), &value) != 0 ? value : 0.0f;
}

// Blurs each field of sourceA on its own into the field's rows of target:
// field 1 (rows 0, 2, ...) with factors[0], field 2 (rows 1, 3, ...) with
// factors[1]. The host's FillField first turns a copy of the frame into a
// full-height picture of the field. An abort ends a field's blur early; its
// rows are copied all the same, and the next field runs.
void RenderFields(const RenderCall& call, const float (&factors)[2]) {
  RenderRequest& r = call.request;
  // The product is formed in 64 bits: a claimed size whose byte count does not
  // fit the address space fails the resize instead of wrapping.
  const uint64_t count =
      r.height > 0 && r.width > 0 ? static_cast<uint64_t>(r.height) * static_cast<uint64_t>(r.width) : 0;
  if (!fieldScratch.Resize(count) || !fieldResult.Resize(count)) return;

  const size_t pixels = static_cast<size_t>(count);
  const size_t rowLength = r.width > 0 ? static_cast<size_t>(r.width) : 0;
  for (int32_t field = 1; field <= 2; ++field) {
    std::copy_n(r.sourceA, pixels, fieldScratch.data());
    FillField(fieldScratch.data(), r.width, r.height, field);
    BoxBlurFrame(factors[field - 1], fieldScratch.data(), fieldResult.data(), r.height, r.width, call.testAbort,
                 call.progress);
    for (int32_t y = field - 1; y < r.height; y += 2) {
      const size_t offset = static_cast<size_t>(y) * rowLength;
      std::copy_n(fieldResult.data() + offset, rowLength, r.target + offset);
    }
  }
}

void Render(const RenderCall& call) {
  const RenderRequest& r = call.request;
  const bool fields = (r.flags & RF_FIELDS) != 0;
  // factors[0] is field 1's (and the whole frame's) value, factors[1] field 2's.
  float factors[2] = {0.0f, 0.0f};
  {
    const ParamSampler params(r);
    if (params.HasBlock()) {
      factors[0] = BlurFactorAt(params, FrameTime(r));
      factors[1] = BlurFactorAt(params, HalfFrameLaterTime(r));
      if (fields && (r.flags & RF_FIELD_ORDER) != 0) {
        const SampleTimes exchanged = FieldSampleTimes(r);
        factors[1] = BlurFactorAt(params, exchanged.second);
        factors[0] = BlurFactorAt(params, exchanged.first);
      }
    }
  }
  if (fields) {
    RenderFields(call, factors);
  } else {
    FrameValues values;
    values.first.SetFloat(1, factors[0]);
    kEffect.apply(values, FrameOf(call));
  }
}

}  // namespace

const ModuleDescriptor kModule = {
    .effect = &kEffect,
    .effectClass = 1,
    .aboutLine = "Video blur.",
    .aboutCaption = "fast blur",
    .done = DoneTiming::BeforeSampling,
    .sampling = Sampling::Custom,
    .render = Render,
};
