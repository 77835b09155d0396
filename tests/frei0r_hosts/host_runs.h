// What the host tests share: the plug-ins with the settings they are run
// with, raw BGRA frames, programs run from argument vectors, the direct run
// by frei0r_run, and a frame-by-frame byte comparison.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"

namespace frei0rhosts {

namespace fs = std::filesystem;

// One parameter's setting, written for each host as it takes it.
struct Value {
  enum Kind { Number, Switch, Colour } kind;
  std::string number;  // decimal text, parsed alike by every host
  bool on = false;
  uint8_t rgb[3] = {0, 0, 0};
};

inline Value Num(const char* text) { return {Value::Number, text}; }
inline Value On() { return {Value::Switch, "", true}; }
inline Value Off() { return {Value::Switch, "", false}; }
inline Value Rgb(uint8_t r, uint8_t g, uint8_t b) { return {Value::Colour, "", false, {r, g, b}}; }

// Every host turns an 8-bit colour component into this float (k / 255.0f),
// written so that strtof gives back the same float.
inline std::string ComponentText(uint8_t k) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(k) / 255.0f));
  return text;
}

// The setting as frei0r_run takes it: what the plug-in receives.
inline std::string DirectText(const Value& value) {
  switch (value.kind) {
    case Value::Number:
      return value.number;
    case Value::Switch:
      return value.on ? "1" : "0";
    case Value::Colour:
      return ComponentText(value.rgb[0]) + "," + ComponentText(value.rgb[1]) + "," + ComponentText(value.rgb[2]);
  }
  return {};
}

// A plug-in and a setting for each of its parameters, in index order (ffmpeg
// sets parameters by position only). Every setting differs from the default
// where that changes the picture.
struct PluginCase {
  const char* plugin;
  bool mixer;  // F0R_PLUGIN_TYPE_MIXER2: inframe1 is sourceA, inframe2 sourceB
  std::vector<Value> values;
};

inline const std::vector<PluginCase>& AllPlugins() {
  static const std::vector<PluginCase> cases = {
      {"vfx_bellsoft", false, {Num("0.05"), Num("0.05")}},
      {"vfx_border", false, {Rgb(0x33, 0x99, 0xff), Num("0.5"), Num("0.15"), Num("0.2")}},
      {"vfx_crop", false, {Num("0.1"), Num("0.85"), Num("0.6"), Num("0.3")}},
      {"vfx_discsoft", false, {Num("0.06")}},
      {"vfx_grayscale", false, {}},
      {"vfx_haloedge", false, {Rgb(0xff, 0x80, 0x00), Num("0.08"), Num("0.7")}},
      {"vfx_huebalance", false, {Num("0.2"), Num("0.9"), Num("0.35")}},
      {"vfx_lighten", false, {Num("0.7")}},
      {"vfx_quicksoft", false, {Num("0.05")}},
      {"vfx_rgbkeyer", false, {Rgb(0x80, 0x40, 0xc0), Num("0.3"), Num("0.45")}},
      {"vfx_softmask", false, {Num("0.1"), Num("0.9"), Num("0.7"), Num("0.2"), Num("0.3")}},
      {"vfx_tonecontrast", false, {On(), Off(), On(), Num("0.8"), Num("0.4"), Num("0.3"), Off()}},
      {"vfx_add", true, {Num("0.3")}},
      {"vfx_displace_repeat", true, {Num("0.1"), Num("0.2"), Num("0.7")}},
      {"vfx_displace_wrap", true, {Num("0.15"), Num("0.1"), Num("0.3")}},
      {"vfx_emboss", true, {Num("0.2"), Num("0.9"), Num("0.3"), Num("0.8"), Num("0.25"), Num("0.7")}},
      {"vfx_emboss_keep_brightness", true, {Num("0.8"), Num("0.1"), Num("0.6"), Num("0.4"), Num("0.5"), Num("0.35")}},
  };
  return cases;
}

inline void PrintTo(const PluginCase& c, std::ostream* os) { *os << c.plugin; }

inline std::vector<PluginCase> PluginsOfType(bool mixer) {
  std::vector<PluginCase> cases;
  for (const PluginCase& c : AllPlugins())
    if (c.mixer == mixer) cases.push_back(c);
  return cases;
}

inline std::string RequiredEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') ADD_FAILURE() << name << " is not set (ctest sets it)";
  return value == nullptr ? std::string() : value;
}

// The plug-in folder: both hosts search FREI0R_PATH.
inline fs::path PluginFolder() { return RequiredEnvironment("FREI0R_PATH"); }

inline bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A fresh folder for one test, removed with it.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vfx-frei0r-hosts-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << "cannot write " << path;
}

// Raw BGRA frames: random colours, and an alpha ramp shifted each frame so
// that every alpha value occurs in every frame of 256 pixels or more.
inline std::string RandomFrames(int width, int height, int frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes;
  const int pixels = width * height;
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < pixels; ++i) {
      const uint32_t bits = random();
      bytes += static_cast<char>(bits & 0xff);
      bytes += static_cast<char>((bits >> 8) & 0xff);
      bytes += static_cast<char>((bits >> 16) & 0xff);
      bytes += static_cast<char>((i * 7 + f * 45) & 0xff);
    }
  }
  return bytes;
}

struct RunResult {
  int status = -1;
  std::string errors;  // the program's standard error
};

// Runs argv[0] (found on PATH) with its standard input empty, in the C
// locale (numbers are written with a decimal point).
inline RunResult Run(const std::vector<std::string>& argv) {
  RunResult result;
  setenv("LC_ALL", "C", 1);
  FILE* in = vfxcli::OpenTemporaryFile();
  FILE* err = vfxcli::OpenTemporaryFile();
  if (in == nullptr || err == nullptr) {
    result.errors = "cannot open temporary files";
  } else {
    std::string reason;
    auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::ToFile(in), vfxcli::Stream::Inherited(),
                                             vfxcli::Stream::ToFile(err), &reason);
    if (child == nullptr) {
      result.errors = "cannot start " + argv[0] + ": " + reason;
    } else {
      result.status = child->Wait();
      result.errors = vfxcli::ReadWholeFile(err);
    }
  }
  if (in != nullptr) std::fclose(in);
  if (err != nullptr) std::fclose(err);
  return result;
}

inline std::string CommandLine(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + ("'" + arg + "'");
  return text;
}

// Runs a program that must succeed; a failure names the command and shows
// the end of what it wrote to standard error.
inline void MustRun(const std::vector<std::string>& argv) {
  const RunResult result = Run(argv);
  const size_t tail = result.errors.size() > 3000 ? result.errors.size() - 3000 : 0;
  ASSERT_EQ(result.status, 0) << CommandLine(argv) << "\n" << result.errors.substr(tail);
}

// Into *frames, what frei0r_run gives for `sets` (INDEX=VALUE[;VALUE...] each).
inline void DirectRun(const std::string& plugin, int width, int height, int frames,
                      const std::vector<std::string>& inputs, const std::vector<std::string>& sets,
                      const std::string& out, std::string* result) {
  std::vector<std::string> argv = {RequiredEnvironment("VFX_FREI0R_RUN"),
                                   "--plugin",
                                   (PluginFolder() / (plugin + ".so")).string(),
                                   "--size",
                                   std::to_string(width) + "x" + std::to_string(height),
                                   "--frames",
                                   std::to_string(frames),
                                   "--out",
                                   out};
  for (const std::string& input : inputs) argv.insert(argv.end(), {"--in", input});
  for (const std::string& set : sets) argv.insert(argv.end(), {"--set", set});
  ASSERT_NO_FATAL_FAILURE(MustRun(argv));
  *result = ReadFile(out);
}

// The case's settings as frei0r_run takes them.
inline std::vector<std::string> DirectSets(const PluginCase& c) {
  std::vector<std::string> sets;
  for (size_t i = 0; i < c.values.size(); ++i) sets.push_back(std::to_string(i) + "=" + DirectText(c.values[i]));
  return sets;
}

// Frame by frame, byte for byte; a difference names the frame, the first
// pixel that differs and how many bytes of the frame do.
inline void ExpectSameFrames(const std::string& expected, const std::string& actual, int width, int height) {
  const size_t frame_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  ASSERT_EQ(actual.size(), expected.size()) << "the host gave " << actual.size() / frame_bytes << " frames (and "
                                            << actual.size() % frame_bytes << " bytes), not "
                                            << expected.size() / frame_bytes;
  for (size_t f = 0; f * frame_bytes < expected.size(); ++f) {
    size_t first = frame_bytes, count = 0;
    for (size_t i = 0; i < frame_bytes; ++i) {
      if (expected[f * frame_bytes + i] == actual[f * frame_bytes + i]) continue;
      if (count++ == 0) first = i;
    }
    if (count == 0) continue;
    const size_t pixel = first / 4;
    auto bgra = [&](const std::string& frames) {
      std::string text;
      for (size_t c = 0; c < 4; ++c)
        text += std::to_string(static_cast<uint8_t>(frames[f * frame_bytes + pixel * 4 + c])) + (c < 3 ? "," : "");
      return text;
    };
    ADD_FAILURE() << "frame " << f << ": " << count << " bytes differ, first at pixel (" << pixel % width << ", "
                  << pixel / width << "): BGRA " << bgra(actual) << ", expected " << bgra(expected);
  }
}

}  // namespace frei0rhosts
