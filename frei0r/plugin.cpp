// One sub-effect of an effect as a frei0r plug-in, over the same kernel
// library and values-to-kernel call as the .vfx module. Compiled once per
// plug-in with VFX_FREI0R_SUB_EFFECT naming the sub-effect.
//
// frei0r hands const inputs and an output frame, may run instances on
// different threads at once, and knows no fields, progress or abort: each
// instance owns its working copies, every frame is rendered whole with one
// value per parameter, and the callbacks are null. A host may pass an input
// as the output too; every such aliasing gives the bytes of separate frames.
// No exception leaves an entry point: a frei0r host has no way to catch one.
// Without callbacks a kernel may cut its frame into bands, which run on the
// plug-in's own threads (band_pool.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "band_pool.h"
#include "effect.h"
#include "frei0r_api.h"
#include "param_map.h"
#include "vfx_version.h"

namespace {

using vfxfrei0r::Frei0rParam;
using vfxfrei0r::Kind;
using vfxfrei0r::Setting;

constexpr int32_t kSubEffect = VFX_FREI0R_SUB_EFFECT;
static_assert(kSubEffect >= 1);

const SubEffect& ThisSubEffect() { return kEffect.subEffects[kSubEffect - 1]; }

// Made at f0r_init; null while they could not be made (no memory).
const std::vector<Frei0rParam>* Params() noexcept {
  try {
    static const std::vector<Frei0rParam> params = vfxfrei0r::ParamsOf(kEffect);
    return &params;
  } catch (...) {
    return nullptr;
  }
}

size_t ParamCount() noexcept {
  const std::vector<Frei0rParam>* params = Params();
  return params != nullptr ? params->size() : 0;
}

bool WritesTarget() { return kEffect.renderMode == 0; }

// Only a pointer: the pool itself comes with the first frame that needs it.
const bool kBandsOnPool = [] {
  gBandRunner = vfxfrei0r::RunBandsOnPool;
  return true;
}();

// Working memory of an instance, made at the first frame that needs it and
// kept: at most two frames, the first input for kernels that write target
// (they may overwrite their source, and the host's input is const) and the
// second input when it shares memory with the output. Nothing is taken at
// construct time, whatever the size.
struct Instance {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Setting> settings;
  std::unique_ptr<Pixel[]> firstCopy;
  std::unique_ptr<Pixel[]> secondCopy;
};

Instance* InstanceOf(f0r_instance_t instance) { return static_cast<Instance*>(instance); }

bool ValidIndex(int index) { return index >= 0 && static_cast<size_t>(index) < ParamCount(); }

bool Overlap(const void* a, const void* b, size_t bytes) {
  const auto start = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  return start(a) < start(b) + bytes && start(b) < start(a) + bytes;
}

// `pixels` Pixels of working memory in `buffer`, made once at that size;
// null when its memory cannot be had.
Pixel* Reserve(std::unique_ptr<Pixel[]>& buffer, size_t pixels) {
  if (!buffer) buffer.reset(new (std::nothrow) Pixel[pixels]);
  return buffer.get();
}

// A copy of `pixels` Pixels of `from` in `buffer`; null when its memory
// cannot be had.
Pixel* CopyInto(std::unique_ptr<Pixel[]>& buffer, const uint32_t* from, size_t pixels) {
  Pixel* copy = Reserve(buffer, pixels);
  if (copy != nullptr) CopyPixelsInBands(from, copy, pixels);
  return copy;
}

FrameValues ValuesOf(const Instance& instance) {
  FrameValues values;
  values.first = vfxfrei0r::ValuesOf(kEffect, *Params(), instance.settings);
  values.second = values.first;
  return values;
}

// The kernel call over rows `first` onwards, `rows` of them, of frames of
// `width` Pixels: sourceA is read (result in target) or worked in place.
void Apply(const FrameValues& values, Pixel* sourceA, const Pixel* sourceB, Pixel* target, int64_t first,
           int64_t rows, int32_t width) {
  const auto at = [&](const Pixel* frame) { return frame + static_cast<size_t>(first) * static_cast<size_t>(width); };
  // Kernels only read sourceB.
  KernelFrame frame{const_cast<Pixel*>(at(sourceA)), sourceB != nullptr ? const_cast<Pixel*>(at(sourceB)) : nullptr,
                    target != nullptr ? const_cast<Pixel*>(at(target)) : nullptr, static_cast<int32_t>(rows), width,
                    kSubEffect, false, nullptr, nullptr};
  kEffect.apply(values, frame);
}

// Whether `frame` is `outframe` itself or lies wholly apart from it.
bool SameOrApart(const void* frame, const void* outframe, size_t bytes) {
  return frame == outframe || !Overlap(frame, outframe, bytes);
}

// Renders a pixelwise effect a few rows at a time, each piece's inputs
// copied and worked while they are still in the core's cache, rather than
// copying the frame and then working it: the copy alone costs a fast
// kernel's time, and on several threads the memory's speed bounds it.
// False, with nothing written, when the working memory cannot be had.
bool RenderPixelwise(Instance* instance, const uint32_t* inframe1, const uint32_t* inframe2, uint32_t* outframe) {
  const size_t pixels = PixelCount(instance->height, instance->width);
  Pixel* firstCopy = WritesTarget() ? Reserve(instance->firstCopy, pixels) : nullptr;
  Pixel* secondCopy = inframe2 == outframe ? Reserve(instance->secondCopy, pixels) : nullptr;
  if ((WritesTarget() && firstCopy == nullptr) || (inframe2 == outframe && secondCopy == nullptr)) return false;
  const FrameValues values = ValuesOf(*instance);
  const int32_t width = instance->width;
  const int64_t pieceRows = BandRows(width);
  RunBands(instance->height, pieceRows, [&](int64_t first, int64_t end) {
    for (int64_t y = first; y < end; y += pieceRows) {
      const int64_t rows = std::min(pieceRows, end - y);
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
      const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(width);
      // Inputs are copied before the output's rows are written.
      const Pixel* sourceB = inframe2;
      if (secondCopy != nullptr) {
        std::copy(inframe2 + at, inframe2 + at + count, secondCopy + at);
        sourceB = secondCopy;
      }
      if (firstCopy != nullptr) std::copy(inframe1 + at, inframe1 + at + count, firstCopy + at);
      if (inframe1 != outframe) std::copy(inframe1 + at, inframe1 + at + count, outframe + at);
      if (WritesTarget()) {
        Apply(values, firstCopy, sourceB, outframe, y, rows, width);
      } else {
        Apply(values, outframe, sourceB, nullptr, y, rows, width);
      }
    }
  });
  return true;
}

// Renders inframe1 (and inframe2 for two sources) into outframe. Without
// the memory for a copy it needs, the first input passes unchanged.
void Render(Instance* instance, const uint32_t* inframe1, const uint32_t* inframe2, uint32_t* outframe) {
  if (instance == nullptr || inframe1 == nullptr || outframe == nullptr) return;
  const size_t pixels = PixelCount(instance->height, instance->width);
  if (pixels == 0) return;
  const size_t bytes = pixels * sizeof(Pixel);
  // A two-source effect given one frame leaves it as it is.
  const bool renders = kEffect.sourceCount == 1 || inframe2 != nullptr;
  // An effect that can render from a const input needs no copies.
  if (kEffect.applyKeepingSource != nullptr && kEffect.sourceCount == 1 && !Overlap(inframe1, outframe, bytes)) {
    const KernelFrame frame{const_cast<Pixel*>(inframe1), nullptr, outframe, instance->height, instance->width,
                            kSubEffect, false, nullptr, nullptr};
    if (kEffect.applyKeepingSource(ValuesOf(*instance), frame)) return;
  }
  const Pixel* sourceB = kEffect.sourceCount == 2 ? inframe2 : nullptr;
  // Inputs that partly overlap the output need whole copies first.
  if (renders && kEffect.pixelwise && SameOrApart(inframe1, outframe, bytes) &&
      (sourceB == nullptr || SameOrApart(sourceB, outframe, bytes)) &&
      RenderPixelwise(instance, inframe1, sourceB, outframe)) {
    return;
  }
  // Inputs are copied before the output is first written.
  Pixel* sourceA = nullptr;
  bool copied = true;
  if (renders && sourceB != nullptr && Overlap(sourceB, outframe, bytes)) {
    sourceB = CopyInto(instance->secondCopy, inframe2, pixels);
    copied = sourceB != nullptr;
  }
  if (renders && copied && WritesTarget()) {
    sourceA = CopyInto(instance->firstCopy, inframe1, pixels);
    copied = sourceA != nullptr;
  }
  if (Overlap(inframe1, outframe, bytes)) {
    if (inframe1 != outframe) std::memmove(outframe, inframe1, bytes);
  } else {
    CopyPixelsInBands(inframe1, outframe, pixels);
  }
  if (!renders || !copied) return;
  if (WritesTarget()) {
    Apply(ValuesOf(*instance), sourceA, sourceB, outframe, 0, instance->height, instance->width);
  } else {
    Apply(ValuesOf(*instance), outframe, sourceB, nullptr, 0, instance->height, instance->width);
  }
}

}  // namespace

#define VFX_F0R_EXPORT extern "C" __attribute__((visibility("default")))

VFX_F0R_EXPORT int f0r_init() { return Params() != nullptr ? 1 : 0; }

VFX_F0R_EXPORT void f0r_deinit() {}

VFX_F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  info->name = ThisSubEffect().name;
  info->author = "Open video effects";
  info->plugin_type = kEffect.sourceCount == 2 ? F0R_PLUGIN_TYPE_MIXER2 : F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_BGRA8888;  // the kernels' Pixel byte order
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = VFX_VERSION_MAJOR;
  info->minor_version = VFX_VERSION_MINOR;
  info->num_params = static_cast<int>(ParamCount());
  info->explanation = ThisSubEffect().description;
}

VFX_F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (info == nullptr || !ValidIndex(index)) return;
  const Frei0rParam& param = (*Params())[static_cast<size_t>(index)];
  info->name = param.name.c_str();
  info->explanation = param.explanation.c_str();
  switch (param.kind) {
    case Kind::Number:
      info->type = F0R_PARAM_DOUBLE;
      break;
    case Kind::Switch:
      info->type = F0R_PARAM_BOOL;
      break;
    case Kind::Colour:
      info->type = F0R_PARAM_COLOR;
      break;
  }
}

// Any size a frame can have: the kernels take every one. Null where a side
// does not fit the kernels' int, where the frame's bytes could not be
// addressed, or when memory runs out. The working copies come with the
// first frame (see Instance).
VFX_F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (width > INT32_MAX || height > INT32_MAX) return nullptr;
  if (uint64_t{width} * height > static_cast<uint64_t>(PTRDIFF_MAX) / sizeof(Pixel)) return nullptr;
  const std::vector<Frei0rParam>* params = Params();
  if (params == nullptr) return nullptr;
  try {
    auto instance = std::make_unique<Instance>();
    instance->width = static_cast<int32_t>(width);
    instance->height = static_cast<int32_t>(height);
    for (const Frei0rParam& param : *params) instance->settings.push_back(vfxfrei0r::DefaultSetting(kEffect, param));
    return instance.release();
  } catch (...) {
    return nullptr;
  }
}

VFX_F0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete InstanceOf(instance); }

VFX_F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  Instance* self = InstanceOf(instance);
  if (self == nullptr || param == nullptr || !ValidIndex(index)) return;
  Setting& setting = self->settings[static_cast<size_t>(index)];
  if ((*Params())[static_cast<size_t>(index)].kind == Kind::Colour) {
    const auto* colour = static_cast<const f0r_param_color_t*>(param);
    setting.colour[0] = colour->r;
    setting.colour[1] = colour->g;
    setting.colour[2] = colour->b;
  } else {
    setting.number = *static_cast<const double*>(param);
  }
}

VFX_F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  const Instance* self = InstanceOf(instance);
  if (self == nullptr || param == nullptr || !ValidIndex(index)) return;
  const Setting& setting = self->settings[static_cast<size_t>(index)];
  if ((*Params())[static_cast<size_t>(index)].kind == Kind::Colour) {
    auto* colour = static_cast<f0r_param_color_t*>(param);
    colour->r = setting.colour[0];
    colour->g = setting.colour[1];
    colour->b = setting.colour[2];
  } else {
    *static_cast<double*>(param) = setting.number;
  }
}

VFX_F0R_EXPORT void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe,
                               uint32_t* outframe) {
  try {
    Render(InstanceOf(instance), inframe, nullptr, outframe);
  } catch (...) {
  }
}

VFX_F0R_EXPORT void f0r_update2(f0r_instance_t instance, double /*time*/, const uint32_t* inframe1,
                                const uint32_t* inframe2, const uint32_t* /*inframe3*/, uint32_t* outframe) {
  try {
    Render(InstanceOf(instance), inframe1, inframe2, outframe);
  } catch (...) {
  }
}
