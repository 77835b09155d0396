// frei0r_run: one frei0r plug-in called directly, frame by frame, on raw
// BGRA frames -- what a host should give byte for byte.
//
//   frei0r_run --plugin P.so --size WxH --frames N --in A.raw [--in B.raw]
//              --out OUT.raw [--set INDEX=VALUE[;VALUE...]]...
//   frei0r_run --plugin P.so --info
//
// VALUE is a number for a double or a bool, and "r,g,b" for a colour, parsed
// as the hosts parse them (strtod, strtof). A list of VALUEs gives one per
// frame; the last one holds for the frames after it. Parameters not set keep
// the plug-in's defaults, as in both hosts. --info prints each parameter's
// index, type, name and default.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frei0r_api.h"

namespace {

// Ends the process on the spot with status 2, so callers need no else branch and can use a value
// straight after checking it. std::exit does not unwind main: the plug-in's destruct and deinit
// are not called on this path, and an output file already opened stays behind with whatever frames
// it has.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "frei0r_run: %s\n", message.c_str());
  std::exit(2);
}

// Entry points of one loaded plug-in. After Load, update and update2 may still be null and the
// rest are not.
struct Api {
  int (*init)();
  void (*deinit)();
  void (*get_plugin_info)(f0r_plugin_info_t*);
  void (*get_param_info)(f0r_param_info_t*, int);
  f0r_instance_t (*construct)(unsigned, unsigned);
  void (*destruct)(f0r_instance_t);
  void (*set_param_value)(f0r_instance_t, f0r_param_t, int);
  void (*get_param_value)(f0r_instance_t, f0r_param_t, int);
  void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
  void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*);
};

// F is deduced from the Api member passed in, so the symbol is cast to exactly that member's type.
// The cast cannot check the plug-in's real signature; the member's declaration has to match it.
template <typename F>
void Bind(void* library, const char* name, F& function, bool required) {
  function = reinterpret_cast<F>(dlsym(library, name));
  if (function == nullptr && required) Fail(std::string("no ") + name + " in the plug-in");
}

// The library is never closed, because the returned pointers lead into it and are used until the
// process ends. RTLD_NOW makes unresolved symbols fail here instead of in the middle of a run.
Api Load(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) Fail(dlerror());
  Api api{};
  Bind(library, "f0r_init", api.init, true);
  Bind(library, "f0r_deinit", api.deinit, true);
  Bind(library, "f0r_get_plugin_info", api.get_plugin_info, true);
  Bind(library, "f0r_get_param_info", api.get_param_info, true);
  Bind(library, "f0r_construct", api.construct, true);
  Bind(library, "f0r_destruct", api.destruct, true);
  Bind(library, "f0r_set_param_value", api.set_param_value, true);
  Bind(library, "f0r_get_param_value", api.get_param_value, true);
  // Either update function may be missing here, since which one is needed depends on the plug-in
  // type, which main learns later.
  Bind(library, "f0r_update", api.update, false);
  Bind(library, "f0r_update2", api.update2, false);
  return api;
}

// One parameter's value for one frame, as the plug-in receives it.
union Value {
  // Both members start at the union's address, so a pointer to the union serves as the parameter
  // pointer for either kind. A bool travels as a double too.
  double number;
  f0r_param_color_t colour;
};

Value Parse(const std::string& text, int type) {
  Value value{};
  char* end = nullptr;
  if (type == F0R_PARAM_COLOR) {
    const char* p = text.c_str();
    float* components[] = {&value.colour.r, &value.colour.g, &value.colour.b};
    for (int c = 0; c < 3; ++c) {
      *components[c] = std::strtof(p, &end);
      // For "0.2,0.6,1" the first two numbers must stop at a comma and the third at the end of the
      // text. end == p catches an empty component, as in "1,,0".
      if (end == p || *end != (c < 2 ? ',' : '\0')) Fail("a colour is r,g,b: " + text);
      p = end + 1;
    }
  } else if (type == F0R_PARAM_DOUBLE || type == F0R_PARAM_BOOL) {
    value.number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') Fail("not a number: " + text);
  } else {
    Fail("parameter type " + std::to_string(type) + " is not supported");
  }
  return value;
}

// perFrame is never empty, because Split returns at least one part and Parse either yields a value
// or exits. The frame loop relies on this.
struct Setting {
  int index;
  std::vector<Value> perFrame;
};

// Empty parts are kept: "0.1;" gives "0.1" and "", and Parse then refuses the empty one.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) Fail("cannot read " + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const char* TypeName(int type) {
  switch (type) {
    case F0R_PARAM_BOOL:
      return "bool";
    case F0R_PARAM_DOUBLE:
      return "double";
    case F0R_PARAM_COLOR:
      return "color";
    case F0R_PARAM_POSITION:
      return "position";
    case F0R_PARAM_STRING:
      return "string";
  }
  return "unknown";
}

void PrintInfo(const Api& api, const f0r_plugin_info_t& info) {
  std::printf("%s: %s, %d parameters\n", info.name,
              info.plugin_type == F0R_PLUGIN_TYPE_MIXER2 ? "mixer2" : "filter", info.num_params);
  // This instance renders nothing. It exists so that the values read back, with none set before,
  // are the defaults.
  f0r_instance_t instance = api.construct(16, 16);
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t param{};
    api.get_param_info(&param, i);
    Value value{};
    api.get_param_value(instance, &value, i);
    // Nine significant digits identify a float exactly and seventeen a double, so a printed
    // default can be given back through --set without loss.
    if (param.type == F0R_PARAM_COLOR)
      std::printf("%d %s \"%s\" default %.9g,%.9g,%.9g\n", i, TypeName(param.type), param.name, value.colour.r,
                  value.colour.g, value.colour.b);
    else
      std::printf("%d %s \"%s\" default %.17g\n", i, TypeName(param.type), param.name, value.number);
  }
  api.destruct(instance);
}

}  // namespace

int main(int argc, char** argv) {
  std::string plugin, out;
  std::vector<std::string> inputs, sets;
  long width = 0, height = 0, frames = 0;
  bool info_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures i by reference, so taking a value also moves the argument loop past it.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--plugin") {
      plugin = next();
    } else if (arg == "--size") {
      const std::string size = next();
      if (std::sscanf(size.c_str(), "%ldx%ld", &width, &height) != 2 || width <= 0 || height <= 0)
        Fail("--size is WxH: " + size);
    } else if (arg == "--frames") {
      // Text that is not a number gives 0, which the check on frames below rejects.
      frames = std::strtol(next().c_str(), nullptr, 10);
    } else if (arg == "--in") {
      inputs.push_back(next());
    } else if (arg == "--out") {
      out = next();
    } else if (arg == "--set") {
      sets.push_back(next());
    } else if (arg == "--info") {
      info_only = true;
    } else {
      Fail("unknown argument " + arg);
    }
  }
  if (plugin.empty()) Fail("--plugin is required");

  const Api api = Load(plugin);
  if (api.init() == 0) Fail("f0r_init failed");
  f0r_plugin_info_t info{};
  api.get_plugin_info(&info);
  if (info.color_model != F0R_COLOR_MODEL_BGRA8888) Fail("the plug-in's colour model is not BGRA8888");
  // Handled before the checks on inputs, frames and output, so --info needs only --plugin.
  if (info_only) {
    PrintInfo(api, info);
    return 0;
  }

  const size_t wanted_inputs = info.plugin_type == F0R_PLUGIN_TYPE_MIXER2 ? 2 : 1;
  if (inputs.size() != wanted_inputs) Fail("this plug-in takes " + std::to_string(wanted_inputs) + " inputs");
  if (wanted_inputs == 2 ? api.update2 == nullptr : api.update == nullptr) Fail("no update function to call");
  if (frames <= 0 || out.empty()) Fail("--frames and --out are required");

  std::vector<Setting> settings;
  for (const std::string& set : sets) {
    const size_t equals = set.find('=');
    if (equals == std::string::npos) Fail("--set is INDEX=VALUE: " + set);
    Setting setting{std::atoi(set.substr(0, equals).c_str()), {}};
    if (setting.index < 0 || setting.index >= info.num_params) Fail("no parameter " + set.substr(0, equals));
    f0r_param_info_t param{};
    // The type comes from the plug-in and decides how the text after '=' is parsed.
    api.get_param_info(&param, setting.index);
    for (const std::string& text : Split(set.substr(equals + 1), ';')) setting.perFrame.push_back(Parse(text, param.type));
    settings.push_back(setting);
  }

  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t frame_bytes = pixels * sizeof(uint32_t);
  std::vector<std::string> data;
  for (const std::string& input : inputs) {
    data.push_back(Read(input));
    // Checked before any rendering so that the copies in the frame loop stay inside the data. At
    // 48x27 a frame is 1296 pixels or 5184 bytes, so four frames need 20736; bytes beyond that are
    // ignored.
    if (data.back().size() < frame_bytes * static_cast<size_t>(frames))
      Fail(input + " holds fewer than " + std::to_string(frames) + " frames");
  }

  f0r_instance_t instance = api.construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (instance == nullptr) Fail("f0r_construct failed");
  // Opening truncates the file, so it waits until the arguments and inputs have passed their
  // checks.
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) Fail("cannot write " + out);
  // Separate, aligned frames, as a host hands them.
  std::vector<uint32_t> in1(pixels), in2(pixels), result(pixels);
  for (long f = 0; f < frames; ++f) {
    // Settings go in before the update of the same frame, in command-line order, so a later --set
    // for the same index wins.
    for (Setting& setting : settings) {
      // With two values, frames 0, 1, 2 and 3 use entries 0, 1, 1 and 1.
      const size_t k = std::min(static_cast<size_t>(f), setting.perFrame.size() - 1);
      api.set_param_value(instance, &setting.perFrame[k], setting.index);
    }
    const size_t offset = frame_bytes * static_cast<size_t>(f);
    std::memcpy(in1.data(), data[0].data() + offset, frame_bytes);
    // Time is in seconds at a fixed 25 frames per second: frame 4 is at 0.16.
    const double time = static_cast<double>(f) / 25.0;
    if (wanted_inputs == 2) {
      std::memcpy(in2.data(), data[1].data() + offset, frame_bytes);
      // The order of the --in arguments matters: the first is inframe1 and the second inframe2.
      // The third input is not used.
      api.update2(instance, time, in1.data(), in2.data(), nullptr, result.data());
    } else {
      api.update(instance, time, in1.data(), result.data());
    }
    if (std::fwrite(result.data(), 1, frame_bytes, file) != frame_bytes) Fail("cannot write " + out);
  }
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  if (std::fclose(file) != 0) Fail("cannot write " + out);
  // The instance goes before deinit, which ends the use of the plug-in as a whole.
  api.destruct(instance);
  api.deinit();
  return 0;
}
