// The frei0r plug-ins called directly, as a frei0r host would: their
// description against the .vfx module's own table, their frames byte for
// byte against the .vfx module rendered through the reference host library
// with constant curves, and their behaviour with threads and null arguments.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "band_pool.h"
#include "frame/platform/usable_cpus.h"
#include "frei0r_api.h"
#include "kernel_harness.h"
#include "module_harness.h"
#include "param_map.h"

namespace {

using namespace vfxtest;

// Falls back to a path relative to the working directory. A value from the environment must end in
// a separator, as file names are appended directly.
std::string Frei0rDir() {
  const char* dir = std::getenv("VFX_FREI0R_DIR");
  return dir != nullptr ? dir : "frei0r/";
}

// A plug-in file and its entry points.
class Plugin {
 public:
  // RTLD_NOW resolves every symbol at once, so a plug-in with an unresolved reference fails here
  // and not in the middle of a test. If the file cannot be opened, all entry points stay null and
  // Loaded reports it.
  explicit Plugin(const std::string& name) : handle_(dlopen((Frei0rDir() + name + ".so").c_str(), RTLD_NOW)) {
    if (handle_ == nullptr) return;
    Bind(init, "f0r_init");
    Bind(deinit, "f0r_deinit");
    Bind(pluginInfo, "f0r_get_plugin_info");
    Bind(paramInfo, "f0r_get_param_info");
    Bind(construct, "f0r_construct");
    Bind(destruct, "f0r_destruct");
    Bind(setParam, "f0r_set_param_value");
    Bind(getParam, "f0r_get_param_value");
    Bind(update, "f0r_update");
    Bind(update2, "f0r_update2");
    // The frei0r interface requires f0r_init before the other functions are used, so construction
    // ends with it.
    init();
  }
  // deinit has to run while the code is still mapped, hence before dlclose. Instances must be
  // destructed before the Plugin goes away, since their functions vanish with it.
  ~Plugin() {
    if (handle_ == nullptr) return;
    deinit();
    dlclose(handle_);
  }
  // A copy would share the handle, and both destructors would then call deinit and close it.
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  bool Loaded() const { return handle_ != nullptr && update2 != nullptr; }
  f0r_plugin_info_t Info() const {
    f0r_plugin_info_t info{};
    pluginInfo(&info);
    return info;
  }

  // Taking the types from the API header's declarations keeps each pointer's signature in step
  // with it. decltype does not evaluate its operand, so the test needs no definition of these
  // functions to link against.
  decltype(&f0r_init) init = nullptr;
  decltype(&f0r_deinit) deinit = nullptr;
  decltype(&f0r_get_plugin_info) pluginInfo = nullptr;
  decltype(&f0r_get_param_info) paramInfo = nullptr;
  decltype(&f0r_construct) construct = nullptr;
  decltype(&f0r_destruct) destruct = nullptr;
  decltype(&f0r_set_param_value) setParam = nullptr;
  decltype(&f0r_get_param_value) getParam = nullptr;
  decltype(&f0r_update) update = nullptr;
  decltype(&f0r_update2) update2 = nullptr;

 private:
  template <typename Fn>
  void Bind(Fn& fn, const char* name) {
    // dlsym yields null for a missing name, which leaves that entry point null. Loaded looks at
    // update2 only.
    fn = reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  void* handle_;
};

// One plug-in, its module and sub-effect, and a setting for each table row
// other than the start values: d in [0, 1] per row (a colour takes its three
// rows' values).
struct PluginCase {
  const char* plugin;
  const char* module;
  int32_t subEffect;
  // Needs one entry for each table row, in row order, because it is indexed by row and not by
  // frei0r parameter.
  std::vector<double> rowSettings;
};

// Found by GoogleTest through argument-dependent lookup, so failure messages show the plug-in's
// name in place of the struct's bytes.
void PrintTo(const PluginCase& c, std::ostream* os) { *os << c.plugin; }

// Built on first use and then shared. Modules with two sub-effects, emboss and displace, appear
// twice with different plug-in names but the same settings, and grayscale has an empty list
// because its table has no rows.
const std::vector<PluginCase>& Cases() {
  static const std::vector<PluginCase> cases = {
      {"vfx_lighten", "lighten", 1, {0.65}},
      {"vfx_grayscale", "grayscale", 1, {}},
      {"vfx_tonecontrast", "tonecontrast", 1, {1, 0, 1, 0.8, 0.6, 0.3, 0}},
      {"vfx_huebalance", "huebalance", 1, {0.75, 0.4, 0.55}},
      {"vfx_add", "add", 1, {0.3}},
      {"vfx_rgbkeyer", "rgbkeyer", 1, {0.2, 0.6, 0.4, 0.3, 0.25}},
      {"vfx_quicksoft", "quicksoft", 1, {0.03}},
      {"vfx_bellsoft", "bellsoft", 1, {0.015, 3.0 / 255}},
      {"vfx_discsoft", "discsoft", 1, {0.025}},
      {"vfx_haloedge", "haloedge", 1, {1.0, 0.5, 0.2, 0.05, 0.7}},
      {"vfx_crop", "crop", 1, {0.3, 0.7, 0.8, 0.2}},
      {"vfx_softmask", "softmask", 1, {0.3, 0.7, 0.8, 0.2, 0.1}},
      {"vfx_border", "border", 1, {0.8, 0.1, 0.5, 0.6, 0.1, 0.07}},
      {"vfx_emboss", "emboss", 1, {0.2, 0.7, 0.4, 0.6, 0.2, 0.35}},
      {"vfx_emboss_keep_brightness", "emboss", 2, {0.2, 0.7, 0.4, 0.6, 0.2, 0.35}},
      {"vfx_displace_repeat", "displace", 1, {0.05, 0.08, 0.7}},
      {"vfx_displace_wrap", "displace", 2, {0.05, 0.08, 0.7}},
  };
  return cases;
}

// The table the module hands its host's dialog (empty for no dialog).
struct Table {
  // The two members hold the same table in different forms: rows is a vector of records for the
  // tests to walk, while def carries the recorded dialog's array pointers and is valid only as
  // long as those arrays are.
  std::vector<ParamRow> rows;
  ParamDefTable def{};
};

// Learns a module's table by running its settings command against the reference host and reading
// back what the dialog received. The reset comes first so that the call count covers this command
// alone. A count of zero means the module asked for nothing, and the empty table is returned.
Table TableOf(const Module& module, int32_t subEffect) {
  HostLibrary::Get().Reset();
  Request request;
  module.Call(subEffect, CMD_SETTINGS, &*request);
  Table table;
  const HostDialogCall* dialog = HostLibrary::Get().lastDialog();
  if (dialog->calls == 0) return table;
  for (int32_t i = 0; i < dialog->paramCount; ++i) {
    table.rows.push_back({dialog->paramNames[i], dialog->minValues[i], dialog->maxValues[i], dialog->startValues[i],
                          dialog->endValues[i], dialog->paramFlags[i]});
  }
  table.def = {dialog->paramCount,  dialog->minValues,  dialog->maxValues,    dialog->startValues, dialog->endValues,
               dialog->paramNames,  dialog->paramFlags, dialog->noticeString, dialog->dialogTitle};
  // The dialog has built a block for this request that nobody will render with, so it is released
  // here.
  HostLibrary::Get().freeParamBlock(request->paramBlock);
  return table;
}

EffectInfo DescriptionOf(const Module& module, int32_t subEffect) {
  EffectInfo info{};
  module.Call(subEffect, CMD_DESCRIBE, &info);
  return info;
}

// Table names may be padded with blanks, which the plug-ins leave out of theirs. Blanks at the
// front or inside stay.
std::string Trimmed(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The size check keeps the two rows after i within the table. The flags must come in the order
// red, green, blue for the three rows to count as one colour.
bool StartsColour(const std::vector<ParamRow>& rows, size_t i) {
  return i + 2 < rows.size() && (rows[i].flags & PF_RED) && (rows[i + 1].flags & PF_GREEN) &&
         (rows[i + 2].flags & PF_BLUE);
}

// The frei0r parameter each row belongs to, and its type, as a host sees it.
struct ExpectedParam {
  size_t firstRow;
  int type;
};
// Works out independently what the plug-in should expose. Rows of number, red, green, blue, number
// become three parameters with first rows 0, 1 and 4, so parameter and row numbers drift apart
// after a colour.
std::vector<ExpectedParam> ExpectedParams(const std::vector<ParamRow>& rows) {
  std::vector<ExpectedParam> params;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (StartsColour(rows, i)) {
      params.push_back({i, F0R_PARAM_COLOR});
      // Together with the loop's own increment this moves past all three colour rows.
      i += 2;
    } else {
      params.push_back({i, (rows[i].flags & PF_SWITCH) ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE});
    }
  }
  return params;
}

// Maps a native value onto 0 to 1: in a range of -100 to 100, 0 becomes 0.5. The range must not be
// empty, or this divides by zero.
double Normalised(const ParamRow& row, double value) { return (value - row.min) / double(row.max - row.min); }

// The native value a setting d of a row stands for.
double NativeValue(const ParamRow& row, double d) {
  // A switch has just two native values, with 0.5 already counting as on. Other rows are scaled
  // linearly, so 0.65 in a range of -100 to 100 stands for 30, and rows without PF_FLOAT are
  // rounded to whole numbers.
  if (row.flags & PF_SWITCH) return d >= 0.5 ? row.max : row.min;
  const double value = row.min + d * (row.max - row.min);
  return (row.flags & PF_FLOAT) ? value : std::round(value);
}

// Sets every parameter of an instance from per-row settings.
void Apply(const Plugin& plugin, f0r_instance_t instance, const std::vector<ParamRow>& rows,
           const std::vector<double>& rowSettings) {
  // k counts frei0r parameters and r table rows. A colour takes three neighbouring settings in a
  // single call, which is why the row is looked up and not assumed equal to k.
  const std::vector<ExpectedParam> params = ExpectedParams(rows);
  for (size_t k = 0; k < params.size(); ++k) {
    const size_t r = params[k].firstRow;
    if (params[k].type == F0R_PARAM_COLOR) {
      f0r_param_color_t colour{float(rowSettings[r]), float(rowSettings[r + 1]), float(rowSettings[r + 2])};
      plugin.setParam(instance, &colour, int(k));
    } else {
      double d = rowSettings[r];
      plugin.setParam(instance, &d, int(k));
    }
  }
}

// The .vfx module's result for one frame with every row held at the native
// value of its setting (start values when `rowSettings` is empty).
std::vector<Pixel> ModuleFrame(const Module& module, const PluginCase& c, const std::vector<ParamRow>& rows,
                               const std::vector<double>& rowSettings, int32_t width, int32_t height,
                               const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  HostLibrary& host = HostLibrary::Get();
  // Keyframes stay in the shared host until a reset, so those of an earlier frame must be cleared
  // first.
  host.Reset();
  for (size_t i = 0; i < rows.size(); ++i) {
    const double v = rowSettings.empty() ? rows[i].start : NativeValue(rows[i], rowSettings[i]);
    // Equal values at both ends give a constant curve, so the frame's time has no influence and
    // the result can be compared with a plug-in that holds plain values.
    host.Keyframes(rows[i].name, {{0, v}, {1000, v}});
  }
  const EffectInfo info = DescriptionOf(module, c.subEffect);
  RenderSetup setup{.width = width, .height = height, .effectIndex = c.subEffect};
  // The plug-in's output starts as the first input; so does target here.
  RenderResult result = RenderFrames(module, setup, a, info.sourceCount == 2 ? b : std::vector<Pixel>{},
                                     info.renderMode == 0 ? a : std::vector<Pixel>{});
  // A module with renderMode 2 works in place and leaves its result in sourceA, the others write
  // to target.
  return info.renderMode == 2 ? result.sourceA : result.target;
}

std::vector<Pixel> PluginFrame(const Plugin& plugin, const std::vector<ParamRow>& rows,
                               const std::vector<double>& rowSettings, int32_t width, int32_t height,
                               const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  // A new instance for every frame means nothing carries over from earlier settings. With empty
  // rowSettings no parameter is set, which puts the plug-in's own defaults to the test.
  f0r_instance_t instance = plugin.construct(unsigned(width), unsigned(height));
  EXPECT_NE(instance, nullptr);
  if (!rowSettings.empty()) Apply(plugin, instance, rows, rowSettings);
  // The fill value makes pixels the plug-in fails to write stand out in the comparison.
  std::vector<Pixel> out(a.size(), 0xDEADBEEFu);
  plugin.update2(instance, 0.0, a.data(), b.data(), nullptr, out.data());
  plugin.destruct(instance);
  return out;
}

class EveryPlugin : public ::testing::TestWithParam<PluginCase> {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use plugin and module
  // without checking them again.
  void SetUp() override {
    plugin = std::make_unique<Plugin>(GetParam().plugin);
    ASSERT_TRUE(plugin->Loaded()) << dlerror();
    std::string error;
    module = Module::Load(GetParam().module, &error);
    ASSERT_NE(module, nullptr) << error;
    table = TableOf(*module, GetParam().subEffect);
  }
  std::unique_ptr<Plugin> plugin;
  std::unique_ptr<Module> module;
  Table table;
};

TEST_P(EveryPlugin, DescribesTheModulesEffectAndTable) {
  const EffectInfo effect = DescriptionOf(*module, GetParam().subEffect);
  const f0r_plugin_info_t info = plugin->Info();
  EXPECT_STREQ(info.name, effect.name);
  EXPECT_STREQ(info.explanation, effect.description);
  EXPECT_EQ(info.plugin_type, effect.sourceCount == 2 ? F0R_PLUGIN_TYPE_MIXER2 : F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_BGRA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);

  const std::vector<ExpectedParam> expected = ExpectedParams(table.rows);
  ASSERT_EQ(info.num_params, int(expected.size()));
  f0r_instance_t instance = plugin->construct(8, 8);
  ASSERT_NE(instance, nullptr);
  std::set<std::string> names;  // a host addresses each by its name
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("parameter " + std::to_string(k));
    const ParamRow& row = table.rows[expected[k].firstRow];
    f0r_param_info_t p{};
    plugin->paramInfo(&p, int(k));
    EXPECT_EQ(p.type, expected[k].type);
    ASSERT_NE(p.name, nullptr);
    EXPECT_TRUE(names.insert(p.name).second) << p.name << " twice";
    ASSERT_NE(p.explanation, nullptr);
    if (expected[k].type == F0R_PARAM_COLOR) {
      f0r_param_color_t colour{};
      plugin->getParam(instance, &colour, int(k));
      const float defaults[] = {colour.r, colour.g, colour.b};
      for (int c = 0; c < 3; ++c) {
        const ParamRow& channel = table.rows[expected[k].firstRow + c];
        EXPECT_EQ(std::lround(defaults[c] * 255.0), std::lround(Normalised(channel, channel.start) * 255.0));
      }
      EXPECT_NE(std::string(p.explanation).find("0 to 255"), std::string::npos) << p.explanation;
    } else {
      // The display name as every host keeps it: "Red - Cyan" is "red-cyan".
      EXPECT_TRUE(std::regex_match(std::string(p.name), std::regex("[a-z0-9]+(-[a-z0-9]+)*"))) << p.name;
      double value = -1;
      plugin->getParam(instance, &value, int(k));
      EXPECT_EQ(value, expected[k].type == F0R_PARAM_BOOL ? (row.start != row.min ? 1.0 : 0.0)
                                                           : Normalised(row, row.start));
      if (expected[k].type == F0R_PARAM_DOUBLE) {
        // The native range, with a real minus sign: "Brightness, −100 to 100 %".
        auto number = [](int32_t v) { return (v < 0 ? "\u2212" : "") + std::to_string(std::abs(v)); };
        const std::string range = Trimmed(row.name) + ", " + number(row.min) + " to " + number(row.max);
        EXPECT_EQ(std::string(p.explanation).rfind(range, 0), 0u) << p.explanation;
      }
    }
  }
  // What was set is what is read back, even outside [0, 1].
  for (size_t k = 0; k < expected.size(); ++k) {
    if (expected[k].type == F0R_PARAM_COLOR) {
      f0r_param_color_t set{0.25f, -0.5f, 2.0f}, got{};
      plugin->setParam(instance, &set, int(k));
      plugin->getParam(instance, &got, int(k));
      EXPECT_EQ(std::memcmp(&set, &got, sizeof set), 0);
    } else {
      double set = 1.75, got = 0;
      plugin->setParam(instance, &set, int(k));
      plugin->getParam(instance, &got, int(k));
      EXPECT_EQ(got, set);
    }
  }
  plugin->destruct(instance);
}

// Every integer value of every int row is reached by its d.
TEST_P(EveryPlugin, EveryIntegerValueRoundTrips) {
  // Calls the mapping functions from param_map.h directly, without the plug-in file. An effect
  // with only its table filled in is enough for them.
  EffectDescriptor effect{};
  effect.params = &table.def;
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const ParamRow& row = table.rows[i];
    if (row.flags & PF_FLOAT) continue;
    // Parameters are numbered from 1 in the module interface, while the rows are indexed from 0.
    const int32_t n = int32_t(i + 1);
    for (int32_t v = row.min; v <= row.max; ++v) {
      ParamValues values;
      // Goes from the native value to d and back. In a range of -100 to 100, 30 becomes 0.65 and
      // must return as exactly 30. A conversion that truncated could come back one lower after a
      // small rounding error.
      vfxfrei0r::SetRow(effect, n, vfxfrei0r::NormalisedOf(effect, n, v), values);
      ASSERT_EQ(values.Int(n), v) << row.name;
    }
  }
}

// Start values and the case's settings, on frames of odd and extreme sizes,
// opaque and with every alpha value.
TEST_P(EveryPlugin, FramesMatchTheModuleByteForByte) {
  struct Size {
    int32_t width, height;
  };
  // A single pixel, an odd width and height, and a wide but low frame. The fixed seeds below make
  // each run use the same pictures.
  for (const Size size : {Size{1, 1}, Size{317, 239}, Size{2048, 16}}) {
    for (const bool opaque : {true, false}) {
      std::vector<Pixel> a = RandomFrame(size.width, size.height, 7), b = RandomFrame(size.width, size.height, 8);
      for (size_t i = 0; i < a.size(); ++i) {
        // 37 shares no factor with 256, so any 256 pixels in a row go through every alpha value
        // once. In the 1 x 1 frame the alpha is simply 0.
        const uint32_t alpha = opaque ? 255u : uint32_t(i * 37 % 256);
        a[i] = (a[i] & 0x00ffffffu) | alpha << 24;
      }
      std::vector<Pixel> atStart;
      // Start values must come first, since the second pass compares its frame with the atStart
      // saved by the first.
      for (const bool defaults : {true, false}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + (opaque ? " opaque" : " alpha") +
                     (defaults ? " start values" : " settings"));
        const std::vector<double> settings = defaults ? std::vector<double>{} : GetParam().rowSettings;
        const std::vector<Pixel> expected =
            ModuleFrame(*module, GetParam(), table.rows, settings, size.width, size.height, a, b);
        const std::vector<Pixel> got = PluginFrame(*plugin, table.rows, settings, size.width, size.height, a, b);
        ASSERT_EQ(got.size(), expected.size());
        // Compared as a plain condition so that a mismatch does not print whole frames into the
        // log.
        EXPECT_TRUE(got == expected);
        // The settings must show in the frame, or the comparison proves little
        // (an opaque frame has no alpha edge to glow).
        if (defaults) atStart = got;
        if (!defaults && size.width == 317 && !opaque && !table.rows.empty()) {
          EXPECT_FALSE(got == atStart);
        }
      }
    }
  }
}

// The threads of this process, as the system lists them.
size_t ThreadsNow() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return size_t(std::distance(begin(tasks), end(tasks)));
}

// VFX_THREADS for the plug-ins loaded while it lives.
class ThreadCap {
 public:
  explicit ThreadCap(const char* threads) { setenv("VFX_THREADS", threads, 1); }
  ~ThreadCap() { unsetenv("VFX_THREADS"); }
  ThreadCap(const ThreadCap&) = delete;
  ThreadCap& operator=(const ThreadCap&) = delete;
};

// Frames cut into bands on any number of threads give the module's bytes:
// bands of odd sizes, two bands, tall and narrow frames. The plug-in's
// threads come with its first large frame and go when it is unloaded.
TEST_P(EveryPlugin, BandsOnAnyThreadCountMatchTheModule) {
  struct Size {
    int32_t width, height;
  };
  struct Frame {
    Size size;
    std::vector<double> settings;
    std::vector<Pixel> a, b, expected;
  };
  std::vector<Frame> frames;
  for (const Size size : {Size{317, 239}, Size{2048, 16}, Size{16, 2048}, Size{640, 360}}) {
    for (const bool defaults : {true, false}) {
      Frame f{size, defaults ? std::vector<double>{} : GetParam().rowSettings, {}, {}, {}};
      f.a = RandomFrame(size.width, size.height, 41);
      f.b = RandomFrame(size.width, size.height, 42);
      for (size_t i = 0; i < f.a.size(); ++i) f.a[i] = (f.a[i] & 0x00ffffffu) | uint32_t(i * 29 % 256) << 24;
      f.expected = ModuleFrame(*module, GetParam(), table.rows, f.settings, size.width, size.height, f.a, f.b);
      frames.push_back(std::move(f));
    }
  }
  plugin.reset();
  for (const int32_t threads : {1, 2, 3, 7}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const ThreadCap cap(std::to_string(threads).c_str());
    plugin = std::make_unique<Plugin>(GetParam().plugin);
    ASSERT_TRUE(plugin->Loaded());
    const size_t before = ThreadsNow();
    for (const Frame& f : frames) {
      SCOPED_TRACE(std::to_string(f.size.width) + "x" + std::to_string(f.size.height));
      EXPECT_TRUE(PluginFrame(*plugin, table.rows, f.settings, f.size.width, f.size.height, f.a, f.b) == f.expected);
    }
    EXPECT_EQ(ThreadsNow(), before + size_t(std::min(threads, vfxplatform::UsableCpus()) - 1));
    plugin.reset();
    EXPECT_EQ(ThreadsNow(), before);
  }
}

// A host may pass anything, including nothing.
TEST_P(EveryPlugin, ToleratesNullAndEmpty) {
  // Most calls here have no result to check. The test passes them if the plug-in returns without
  // crashing, whether the instance, the info record or the value is null or the index is out of
  // range.
  plugin->pluginInfo(nullptr);
  plugin->paramInfo(nullptr, 0);
  f0r_param_info_t p{};
  plugin->paramInfo(&p, -1);
  plugin->paramInfo(&p, 99);
  double d = 0.5;
  plugin->setParam(nullptr, &d, 0);
  plugin->getParam(nullptr, &d, 0);
  plugin->update(nullptr, 0.0, nullptr, nullptr);
  plugin->update2(nullptr, 0.0, nullptr, nullptr, nullptr, nullptr);
  plugin->destruct(nullptr);
  // A frame without pixels still has to yield a usable instance, on which the later calls are
  // made.
  f0r_instance_t empty = plugin->construct(0, 0);
  ASSERT_NE(empty, nullptr);
  Pixel in = 1, out = 2;
  plugin->update2(empty, 0.0, &in, &in, nullptr, &out);
  plugin->setParam(empty, nullptr, 0);
  plugin->setParam(empty, &d, 99);
  EXPECT_EQ(out, 2u);  // no Pixels: nothing written
  plugin->destruct(empty);
}

// frei0r does not forbid passing an input as the output: every such aliasing
// gives the bytes of separate frames, on one thread and in bands.
TEST_P(EveryPlugin, AliasedFramesGiveTheBytesOfSeparateFrames) {
  for (const auto& [width, height] : {std::pair{97, 61}, {640, 360}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    std::vector<Pixel> a = RandomFrame(width, height, 31), b = RandomFrame(width, height, 32);
    for (size_t i = 0; i < a.size(); ++i) a[i] = (a[i] & 0x00ffffffu) | uint32_t(i * 53 % 256) << 24;
    f0r_instance_t instance = plugin->construct(unsigned(width), unsigned(height));
    ASSERT_NE(instance, nullptr);
    if (!table.rows.empty()) Apply(*plugin, instance, table.rows, GetParam().rowSettings);
    auto separate = [&](const std::vector<Pixel>& first, const std::vector<Pixel>& second) {
      std::vector<Pixel> out(first.size(), 0xDEADBEEFu);
      plugin->update2(instance, 0.0, first.data(), second.data(), nullptr, out.data());
      return out;
    };
    const std::vector<Pixel> apart = separate(a, b), same = separate(a, a);
    ASSERT_NE(apart, a);  // the settings show, or the comparison proves little
    struct Case {
      const char* name;
      bool firstIsOutput, secondIsOutput, oneInput;
    } cases[] = {{"first input as output", true, false, false},
                 {"second input as output", false, true, false},
                 {"both inputs as output", true, true, true},
                 {"one frame as both inputs", false, false, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<Pixel> first = a, second = c.oneInput ? a : b, out(a.size(), 0xDEADBEEFu);
      if (c.firstIsOutput) out = first;
      if (c.secondIsOutput) out = second;
      const Pixel* in1 = c.firstIsOutput ? out.data() : first.data();
      const Pixel* in2 = c.secondIsOutput ? out.data() : c.oneInput ? in1 : second.data();
      plugin->update2(instance, 0.0, in1, in2, nullptr, out.data());
      EXPECT_TRUE(out == (c.oneInput ? same : apart));
    }
    plugin->destruct(instance);
  }
}

// Any size up to UINT32_MAX a side is served or refused with null, and an
// instance takes no frame's memory before its first frame: under an address
// space limit of 512 MiB more than the test holds, a 65536 x 65536 instance
// (16 GiB a frame) is made. Run in a child, so that a plug-in that ends its
// process fails the test instead of ending it.
TEST_P(EveryPlugin, ConstructServesOrRefusesAnySize) {
  struct Case {
    unsigned width, height;
    bool served;
  } cases[] = {
      {UINT_MAX, UINT_MAX, false}, {UINT_MAX, 1, false},        {1, UINT_MAX, false},
      {1u << 31, 1, false},        {INT_MAX, INT_MAX, false},    {65536, 65536, true},
      {INT_MAX, 1, true},          {1, INT_MAX, true},           {1u << 30, INT_MAX, true},
      {0, UINT_MAX, false},        {0, INT_MAX, true},           {1920, 1080, true},
  };
  constexpr int kExceptionEscaped = 100;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t{512} << 20);
    const rlimit space{limit, limit};
    setrlimit(RLIMIT_AS, &space);
    // The child ends here whatever happens: an exception must not run on
    // into the rest of the suite.
    try {
      for (size_t i = 0; i < std::size(cases); ++i) {
        f0r_instance_t instance = plugin->construct(cases[i].width, cases[i].height);
        if ((instance != nullptr) != cases[i].served) _exit(int(1 + i));
        double d = 0.5;
        plugin->setParam(instance, &d, 0);
        plugin->update2(instance, 0.0, nullptr, nullptr, nullptr, nullptr);
        plugin->destruct(instance);
      }
    } catch (...) {
      _exit(kExceptionEscaped);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  const int failed = WEXITSTATUS(status);
  ASSERT_NE(failed, kExceptionEscaped) << "an exception left the plug-in";
  EXPECT_EQ(failed, 0) << (failed > 0 ? std::to_string(cases[failed - 1].width) + " x " +
                                            std::to_string(cases[failed - 1].height)
                                      : "");
}

// The plug-in's name becomes the suffix of each test's name. It has to be unique and made of
// letters, digits and underscores, so a plug-in added to Cases needs such a name too.
INSTANTIATE_TEST_SUITE_P(Frei0r, EveryPlugin, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.plugin); });

// Byte 2 of each BGRA Pixel is red: taking red out moves that byte only.
TEST(Frei0rColourModel, RedIsTheThirdByte) {
  Plugin plugin("vfx_huebalance");
  ASSERT_TRUE(plugin.Loaded());
  f0r_instance_t instance = plugin.construct(1, 1);
  double toCyan = 0.0;  // Red - Cyan at -100
  plugin.setParam(instance, &toCyan, 0);
  // Written out byte by byte, so the test fixes the order in memory whatever the machine's byte
  // order.
  const uint8_t in[4] = {40, 90, 200, 255};  // blue, green, red, alpha in memory
  uint8_t out[4];
  plugin.update(instance, 0.0, reinterpret_cast<const uint32_t*>(in), reinterpret_cast<uint32_t*>(out));
  plugin.destruct(instance);
  EXPECT_LT(out[2], in[2]);
  EXPECT_EQ(out[3], in[3]);
}

// A two-input plug-in given one input leaves it as it is.
TEST(Frei0rMixer, OneInputIsCopied) {
  Plugin plugin("vfx_add");
  ASSERT_TRUE(plugin.Loaded());
  f0r_instance_t instance = plugin.construct(5, 3);
  const std::vector<Pixel> in = RandomFrame(5, 3, 3);
  std::vector<Pixel> out(in.size());
  // update carries one input only, where a mixer normally gets two through update2. No parameter
  // is set, so the copy must come out at the default setting.
  plugin.update(instance, 0.0, in.data(), out.data());
  plugin.destruct(instance);
  EXPECT_EQ(out, in);
}

// Instances on two threads at once give the bytes each gives alone: all
// working memory belongs to the instance.
TEST(Frei0rThreads, TwoInstancesAtOnceGiveTheSingleThreadBytes) {
  struct Blur {
    const char* plugin;
    int sizeParam;  // the parameter that sets the window
  };
  for (const Blur blur : {Blur{"vfx_quicksoft", 0}, Blur{"vfx_haloedge", 1}, Blur{"vfx_bellsoft", 0}}) {
    SCOPED_TRACE(blur.plugin);
    Plugin plugin(blur.plugin);
    ASSERT_TRUE(plugin.Loaded());
    struct Job {
      int32_t width, height;
      double setting;
      std::vector<Pixel> in;
    };
    // Every frame an instance renders, one after the other.
    auto render = [&](const Job& job, int frames) {
      f0r_instance_t instance = plugin.construct(unsigned(job.width), unsigned(job.height));
      // The frei0r setter takes a pointer to non-const even though it is only handed a value,
      // hence the cast.
      plugin.setParam(instance, const_cast<double*>(&job.setting), blur.sizeParam);
      std::vector<std::vector<Pixel>> outputs(frames, std::vector<Pixel>(job.in.size()));
      for (auto& out : outputs) plugin.update(instance, 0.0, job.in.data(), out.data());
      plugin.destruct(instance);
      return outputs;
    };
    // The jobs differ in width, height and window size, so a buffer shared between instances would
    // show up as wrong bytes.
    const Job jobs[2] = {{211, 97, 0.04, RandomFrame(211, 97, 20)}, {64, 301, 0.015, RandomFrame(64, 301, 21)}};
    // The reference frames are rendered one after the other, before any thread starts.
    const std::vector<Pixel> alone[2] = {render(jobs[0], 1)[0], render(jobs[1], 1)[0]};
    std::vector<std::vector<Pixel>> together[2];
    // Each thread writes only its own element of together, so no lock is needed. Six frames give
    // the two jobs time to overlap.
    std::thread first([&] { together[0] = render(jobs[0], 6); });
    std::thread second([&] { together[1] = render(jobs[1], 6); });
    // Both results may be read only after the joins.
    first.join();
    second.join();
    for (int j = 0; j < 2; ++j) {
      // Every one of the six frames is held against the single one, so leftovers from an earlier
      // frame would also be noticed.
      for (const auto& frame : together[j]) EXPECT_TRUE(frame == alone[j]) << "instance " << j;
    }
  }
}

// Discs large enough for the transform (rows and columns in bands), passes
// sharing its kept column transforms, and the same at one thread.
TEST(Frei0rThreads, DiscTransformsInBandsMatchTheModule) {
  const PluginCase cases[] = {{"vfx_discsoft", "discsoft", 1, {0.2}}, {"vfx_bellsoft", "bellsoft", 1, {0.2, 6.0 / 255}}};
  for (const PluginCase& c : cases) {
    auto module = Module::Load(c.module);
    ASSERT_NE(module, nullptr);
    const Table table = TableOf(*module, c.subEffect);
    for (const auto& [width, height] : {std::pair{317, 239}, {640, 360}}) {
      const std::vector<Pixel> a = RandomFrame(width, height, 51), b = RandomFrame(width, height, 52);
      const std::vector<Pixel> expected = ModuleFrame(*module, c, table.rows, c.rowSettings, width, height, a, b);
      for (const char* threads : {"1", "3", "7"}) {
        SCOPED_TRACE(std::string(c.plugin) + " " + std::to_string(width) + "x" + std::to_string(height) + ", " +
                     threads + " threads");
        const ThreadCap cap(threads);
        const Plugin plugin(c.plugin);
        ASSERT_TRUE(plugin.Loaded());
        EXPECT_TRUE(PluginFrame(plugin, table.rows, c.rowSettings, width, height, a, b) == expected);
      }
    }
  }
}

// Frames too small to pay for a thread stay on the caller's.
TEST(Frei0rThreads, SmallFramesStartNoThread) {
  const ThreadCap cap("4");
  Plugin plugin("vfx_rgbkeyer");
  ASSERT_TRUE(plugin.Loaded());
  const size_t before = ThreadsNow();
  for (const auto& [width, height] : {std::pair{1, 1}, {127, 128}, {16384, 1}, {1, 16384}}) {
    f0r_instance_t instance = plugin.construct(unsigned(width), unsigned(height));
    const std::vector<Pixel> in = RandomFrame(width, height, 5);
    std::vector<Pixel> out(in.size());
    plugin.update(instance, 0.0, in.data(), out.data());
    plugin.destruct(instance);
  }
  EXPECT_EQ(ThreadsNow(), before);
}

// The pool itself, as a plug-in's kernels use it: this program's own pool,
// sized to the CPUs it may use.
struct PoolRun {
  int64_t grain = 1;
  int64_t throwsAt = -1;  // the item whose part throws; -1: none
  bool nested = false;    // each part asks for bands of its own items again
  std::vector<std::atomic<int>> hits;
  std::atomic<bool> shortPart{false};

  explicit PoolRun(int64_t count) : hits(size_t(count)) {}

  static void Part(void* context, int64_t first, int64_t end) {
    auto& run = *static_cast<PoolRun*>(context);
    if (end - first < std::min<int64_t>(run.grain, int64_t(run.hits.size()))) run.shortPart = true;
    if (run.throwsAt >= first && run.throwsAt < end) throw std::runtime_error("part failed");
    if (!run.nested) {
      for (int64_t i = first; i < end; ++i) ++run.hits[size_t(i)];
      return;
    }
    struct Inner {
      PoolRun* run;
      int64_t offset;
    } inner{&run, first};
    vfxfrei0r::RunBandsOnPool(end - first, 1, &inner, [](void* context, int64_t innerFirst, int64_t innerEnd) {
      const auto& in = *static_cast<Inner*>(context);
      for (int64_t i = innerFirst; i < innerEnd; ++i) ++in.run->hits[size_t(in.offset + i)];
    });
  }

  void Go() { vfxfrei0r::RunBandsOnPool(int64_t(hits.size()), grain, this, Part); }
  bool EachItemOnce() const {
    return std::all_of(hits.begin(), hits.end(), [](const std::atomic<int>& h) { return h == 1; });
  }
};

// Every item goes to exactly one part of at least the grain, whether the
// parts ask for bands again or not.
TEST(BandPool, PartsCoverEveryItemOnce) {
  const struct {
    int64_t count, grain;
    bool nested;
  } cases[] = {{1, 1, false},    {2, 1, false},     {7, 1, false},    {1000, 1, false}, {1000, 7, false},
               {5, 3, false},    {100003, 16, false}, {1000, 1, true}, {4099, 8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " items, grain " + std::to_string(c.grain) + (c.nested ? ", nested" : ""));
    for (int repeat = 0; repeat < 3; ++repeat) {
      PoolRun run(c.count);
      run.grain = c.grain;
      run.nested = c.nested;
      run.Go();
      EXPECT_TRUE(run.EachItemOnce());
      EXPECT_FALSE(run.shortPart);
    }
  }
}

// What a part throws reaches the caller once every part has ended, the
// others' work done; the pool serves the next frame as before.
TEST(BandPool, APartsExceptionReachesTheCaller) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested" : "flat");
    PoolRun failing(5000);
    failing.throwsAt = 4321;
    failing.nested = nested;
    EXPECT_THROW(failing.Go(), std::runtime_error);
    int64_t done = 0;
    for (const auto& h : failing.hits) done += h;
    EXPECT_GT(done, 0);
    EXPECT_EQ(failing.hits[4321], 0);
    PoolRun next(5000);
    next.Go();
    EXPECT_TRUE(next.EachItemOnce());
  }
}

// Bands asked for inside a part are no second caller: the frames after them
// still go in bands, on more than one thread. Each part waits (up to a
// bound, so that a failure cannot hang) for a second thread to show up.
TEST(BandPool, NestedBandsLeaveLaterFramesInBands) {
  if (vfxfrei0r::BandThreads(std::getenv("VFX_THREADS"), vfxplatform::UsableCpus()) < 2) {
    GTEST_SKIP() << "one CPU: every frame goes on one thread";
  }
  PoolRun nested(4099);
  nested.nested = true;
  nested.Go();
  ASSERT_TRUE(nested.EachItemOnce());
  struct Seen {
    std::mutex mutex;
    std::set<std::thread::id> threads;
  } seen;
  vfxfrei0r::RunBandsOnPool(64, 1, &seen, [](void* context, int64_t, int64_t) {
    auto& s = *static_cast<Seen*>(context);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      const std::lock_guard<std::mutex> lock(s.mutex);
      s.threads.insert(std::this_thread::get_id());
      if (s.threads.size() >= 2) return;
    }
  });
  EXPECT_GE(seen.threads.size(), 2u);
}

// VFX_THREADS caps the CPUs the process may use; what is no whole number
// from 1 is ignored.
TEST(Frei0rThreads, ThreadCountIsTheCpusCappedByVfxThreads) {
  const struct {
    const char* cap;
    int32_t cpus, threads;
  } cases[] = {
      {nullptr, 8, 8}, {"1", 8, 1}, {"3", 8, 3},  {"12", 8, 8}, {"0", 8, 8},  {"-2", 8, 8},
      {"", 8, 8},      {"2x", 8, 8}, {" 2", 8, 8}, {"abc", 8, 8}, {"4", 0, 1}, {"99999999999", 8, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vfxfrei0r::BandThreads(c.cap, c.cpus), c.threads) << (c.cap ? c.cap : "unset") << ", " << c.cpus;
  }
}

TEST(HostNames, KeepLettersAndDigitsAndHyphenateTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"Red - Cyan", "red-cyan"}, {"Contrast Midpoint", "contrast-midpoint"}, {"Key Color", "key-color"},
      {"Blur Width", "blur-width"}, {" Odd  (spacing) ", "odd-spacing"}, {"Level2", "level2"},
  };
  for (const auto& [display, host] : cases) EXPECT_EQ(vfxfrei0r::HostName(display), host) << display;
}

// The Kdenlive descriptions give each plug-in its start values and show each range whole.
TEST(KdenliveDescriptions, AgreeWithTheTables) {
  for (const PluginCase& c : Cases()) {
    SCOPED_TRACE(c.plugin);
    auto module = Module::Load(c.module);
    ASSERT_NE(module, nullptr);
    const Table table = TableOf(*module, c.subEffect);
    const EffectInfo effect = DescriptionOf(*module, c.subEffect);
    const std::string folder = effect.sourceCount == 2 ? "transitions/" : "effects/";
    std::ifstream file(Frei0rDir() + "kdenlive/" + folder + c.plugin + ".xml");
    ASSERT_TRUE(file) << "no description";
    std::stringstream text;
    text << file.rdbuf();
    const std::string xml = text.str();
    EXPECT_NE(xml.find("tag=\"frei0r." + std::string(c.plugin) + "\""), std::string::npos);
    EXPECT_NE(xml.find("<name>" + std::string(effect.name) + "</name>"), std::string::npos);

    const std::vector<ExpectedParam> expected = ExpectedParams(table.rows);
    const std::regex parameter(R"re(<parameter name="(\d+)" type="(\w+)"([^>]*)>)re");
    size_t k = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), parameter); it != std::sregex_iterator(); ++it, ++k) {
      ASSERT_LT(k, expected.size());
      const std::smatch& m = *it;
      EXPECT_EQ(m[1].str(), std::to_string(k));
      const ParamRow& row = table.rows[expected[k].firstRow];
      const std::string attributes = m[3].str();
      auto attribute = [&](const char* key) {
        std::smatch a;
        const std::regex pattern(std::string(key) + R"re(="([^"]*)")re");
        return std::regex_search(attributes, a, pattern) ? a[1].str() : std::string("missing");
      };
      switch (expected[k].type) {
        case F0R_PARAM_DOUBLE: {
          EXPECT_EQ(m[2].str(), "animated");
          // Kdenlive hands `default` to the plug-in unchanged and shows
          // d × factor, ignoring any offset: the default is d itself, and a
          // range is shown from 0.
          EXPECT_EQ(std::strtod(attribute("default").c_str(), nullptr), Normalised(row, row.start));
          EXPECT_EQ(attribute("min"), "0");
          EXPECT_EQ(attribute("max"), std::to_string(row.max - row.min));
          EXPECT_EQ(attribute("factor"), std::to_string(row.max - row.min));
          EXPECT_EQ(attribute("offset"), "missing");
          // A unit only beside values shown as they are.
          if (row.min != 0) {
            EXPECT_EQ(attribute("suffix"), "missing");
          }
          break;
        }
        case F0R_PARAM_BOOL:
          EXPECT_EQ(m[2].str(), "bool");
          EXPECT_EQ(attribute("default"), row.start != row.min ? "1" : "0");
          break;
        case F0R_PARAM_COLOR: {
          EXPECT_EQ(m[2].str(), "color");
          char colour[8];
          const size_t r = expected[k].firstRow;
          std::snprintf(colour, sizeof colour, "#%02x%02x%02x", table.rows[r].start, table.rows[r + 1].start,
                        table.rows[r + 2].start);
          EXPECT_EQ(attribute("default"), colour);
          break;
        }
      }
    }
    EXPECT_EQ(k, expected.size());
  }
}

}  // namespace
