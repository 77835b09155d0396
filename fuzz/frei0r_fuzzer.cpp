// One frei0r plug-in's entry points as any host may call them: any size at
// construct, up to UINT32_MAX a side (sizes that fit the kernels' int and a
// frame of at most 64 x 64 Pixels must be served, sides beyond int refused);
// any parameter values, NaN, the infinities and far outside [0, 1], set and
// read back bit for bit, and indexes past the table; then two frames, each
// its own allocation of exactly its size, rendered apart and then with an
// input passed as the output, which must give the same bytes. Instances of
// larger sizes are made and destroyed without frames.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "frei0r_api.h"
#include "fuzz_input.h"

namespace {

constexpr uint64_t kLargestFrame = 64 * 64;

// Mostly in [0, 1]; also NaN, the infinities, huge, negative, any bits.
double Setting(FuzzInput& in) {
  switch (in.Byte() % 8) {
    case 0: {
      const uint64_t bits = uint64_t{in.Word()} | uint64_t{in.Word()} << 32;
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 1: return std::numeric_limits<double>::quiet_NaN();
    case 2: return (in.Byte() & 1 ? -1.0 : 1.0) * std::numeric_limits<double>::infinity();
    case 3: return (in.Byte() & 1 ? -1.0 : 1.0) * static_cast<double>(in.Word()) * 1e3;
    default: return static_cast<double>(in.Word() % 100001) / 100000.0;
  }
}

void SetParams(FuzzInput& in, f0r_instance_t instance, int count) {
  for (int k = 0; k < count; ++k) {
    f0r_param_info_t info{};
    f0r_get_param_info(&info, k);
    if (info.type == F0R_PARAM_COLOR) {
      const f0r_param_color_t colour{static_cast<float>(Setting(in)), static_cast<float>(Setting(in)),
                                     static_cast<float>(Setting(in))};
      f0r_param_color_t back{};
      f0r_set_param_value(instance, const_cast<f0r_param_color_t*>(&colour), k);
      f0r_get_param_value(instance, &back, k);
      if (std::memcmp(&colour, &back, sizeof colour) != 0) __builtin_trap();
    } else {
      double value = Setting(in), back = 0.0;
      f0r_set_param_value(instance, &value, k);
      f0r_get_param_value(instance, &back, k);
      if (std::memcmp(&value, &back, sizeof value) != 0) __builtin_trap();
    }
  }
  // Indexes past the table are ignored.
  double ignored = Setting(in);
  f0r_set_param_value(instance, &ignored, count);
  f0r_set_param_value(instance, &ignored, -1);
  f0r_get_param_value(instance, &ignored, count + static_cast<int>(in.Byte()));
}

std::unique_ptr<uint32_t[]> Frame(FuzzInput& in, size_t count) {
  std::unique_ptr<uint32_t[]> frame(new uint32_t[count]);
  in.FillPixels(frame.get(), count);
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = f0r_init() == 1;
  if (!ready) __builtin_trap();
  f0r_plugin_info_t plugin{};
  f0r_get_plugin_info(&plugin);
  const bool mixer = plugin.plugin_type == F0R_PLUGIN_TYPE_MIXER2;

  FuzzInput in(data, size);
  const uint8_t shape = in.Byte();
  const bool anySize = (shape & 1) != 0;
  const auto width = static_cast<unsigned>(anySize ? in.Word() : in.Between(0, 64));
  const auto height = static_cast<unsigned>(anySize ? in.Word() : in.Between(0, 64));
  const uint64_t pixels = uint64_t{width} * height;
  f0r_instance_t instance = f0r_construct(width, height);
  const bool fits = width <= INT32_MAX && height <= INT32_MAX;
  if (instance == nullptr) {
    if (fits && pixels <= kLargestFrame) __builtin_trap();
    return 0;
  }
  if (!fits) __builtin_trap();
  SetParams(in, instance, plugin.num_params);
  if (pixels > kLargestFrame || pixels == 0) {
    f0r_update2(instance, 0.0, nullptr, nullptr, nullptr, nullptr);
    f0r_destruct(instance);
    return 0;
  }

  const size_t count = static_cast<size_t>(pixels);
  const double time = Setting(in);
  const auto first = Frame(in, count), second = Frame(in, count);
  // Which input the output shares memory with: 0 none, 1 the first, 2 the
  // second, 3 both inputs one frame, the output apart, 4 all three one frame.
  const int aliasing = in.Byte() % 5;
  const bool oneInput = aliasing >= 3;
  const uint32_t* in2 = oneInput ? first.get() : second.get();
  auto render = [&](const uint32_t* a, const uint32_t* b, uint32_t* out) {
    if (mixer) {
      f0r_update2(instance, time, a, b, nullptr, out);
    } else {
      f0r_update(instance, time, a, out);
    }
  };
  std::unique_ptr<uint32_t[]> apart(new uint32_t[count]);
  render(first.get(), in2, apart.get());

  std::unique_ptr<uint32_t[]> shared(new uint32_t[count]);
  std::memcpy(shared.get(), aliasing == 2 ? second.get() : first.get(), count * sizeof(uint32_t));
  switch (aliasing) {
    case 0: render(first.get(), in2, shared.get()); break;
    case 1: render(shared.get(), in2, shared.get()); break;
    case 2: render(first.get(), shared.get(), shared.get()); break;
    case 3: render(first.get(), first.get(), shared.get()); break;
    default: render(shared.get(), shared.get(), shared.get()); break;
  }
  if (std::memcmp(apart.get(), shared.get(), count * sizeof(uint32_t)) != 0) __builtin_trap();
  f0r_destruct(instance);
  return 0;
}
