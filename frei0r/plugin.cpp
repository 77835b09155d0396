// One sub-effect of an effect as a frei0r plug-in, over the same kernel
// library and values-to-kernel call as the .vfx module. Compiled once per
// plug-in with VFX_FREI0R_SUB_EFFECT naming the sub-effect.
//
// frei0r hands a const input and a separate output frame, may run instances
// on different threads at once, and knows no fields, progress or abort: each
// instance owns its scratch frame, every frame is rendered whole with one
// value per parameter, and the callbacks are null.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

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

const std::vector<Frei0rParam>& Params() {
  static const std::vector<Frei0rParam> params = vfxfrei0r::ParamsOf(kEffect);
  return params;
}

bool WritesTarget() { return kEffect.renderMode == 0; }

struct Instance {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Setting> settings;
  // A copy of the input for kernels that write target: they may overwrite
  // their source, and the host's input is const.
  std::vector<Pixel> source;
};

Instance* InstanceOf(f0r_instance_t instance) { return static_cast<Instance*>(instance); }

bool ValidIndex(int index) { return index >= 0 && static_cast<size_t>(index) < Params().size(); }

// Renders inframe1 (and inframe2 for two sources) into outframe.
void Render(Instance* instance, const uint32_t* inframe1, const uint32_t* inframe2, uint32_t* outframe) {
  if (instance == nullptr || inframe1 == nullptr || outframe == nullptr) return;
  const size_t pixels = PixelCount(instance->height, instance->width);
  std::copy_n(inframe1, pixels, outframe);
  // A two-source effect given one frame leaves it as it is.
  if (kEffect.sourceCount == 2 && inframe2 == nullptr) return;

  FrameValues values;
  values.first = vfxfrei0r::ValuesOf(kEffect, Params(), instance->settings);
  values.second = values.first;
  // Kernels only read sourceB.
  Pixel* sourceB = const_cast<Pixel*>(inframe2);
  KernelFrame frame{outframe, sourceB, nullptr, instance->height, instance->width, kSubEffect, false, nullptr,
                    nullptr};
  if (WritesTarget()) {
    std::copy_n(inframe1, pixels, instance->source.data());
    frame.sourceA = instance->source.data();
    frame.target = outframe;
  }
  kEffect.apply(values, frame);
}

}  // namespace

#define VFX_F0R_EXPORT extern "C" __attribute__((visibility("default")))

VFX_F0R_EXPORT int f0r_init() {
  Params();
  return 1;
}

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
  info->num_params = static_cast<int>(Params().size());
  info->explanation = ThisSubEffect().description;
}

VFX_F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (info == nullptr || !ValidIndex(index)) return;
  const Frei0rParam& param = Params()[static_cast<size_t>(index)];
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

// Any size: the kernels take every frame size. Null only when memory runs out
// (or a side does not fit the kernels' int).
VFX_F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (width > INT32_MAX || height > INT32_MAX) return nullptr;
  try {
    auto instance = std::make_unique<Instance>();
    instance->width = static_cast<int32_t>(width);
    instance->height = static_cast<int32_t>(height);
    for (const Frei0rParam& param : Params()) instance->settings.push_back(vfxfrei0r::DefaultSetting(kEffect, param));
    if (WritesTarget()) instance->source.resize(PixelCount(instance->height, instance->width));
    return instance.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

VFX_F0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete InstanceOf(instance); }

VFX_F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  Instance* self = InstanceOf(instance);
  if (self == nullptr || param == nullptr || !ValidIndex(index)) return;
  Setting& setting = self->settings[static_cast<size_t>(index)];
  if (Params()[static_cast<size_t>(index)].kind == Kind::Colour) {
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
  if (Params()[static_cast<size_t>(index)].kind == Kind::Colour) {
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
  Render(InstanceOf(instance), inframe, nullptr, outframe);
}

VFX_F0R_EXPORT void f0r_update2(f0r_instance_t instance, double /*time*/, const uint32_t* inframe1,
                                const uint32_t* inframe2, const uint32_t* /*inframe3*/, uint32_t* outframe) {
  Render(InstanceOf(instance), inframe1, inframe2, outframe);
}
