// Every plug-in in GStreamer's frei0r elements -- filters as
// frei0r-filter-NAME, two-input plug-ins as frei0r-mixer-NAME over sink_0
// (sourceA) and sink_1 (sourceB) -- in gst-launch-1.0 pipelines of raw BGRA
// frames, byte for byte against the direct run, each parameter set by its
// frei0r name as a property: GStreamer must keep every name as it stands.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "host_runs.h"

namespace frei0rhosts {
namespace {

// Odd sides: nothing may pad rows on the way.
constexpr int kWidth = 317;
constexpr int kHeight = 239;
constexpr int kFrames = 3;

// The plug-in's display name and parameter names, as frei0r_run --info
// prints them from the plug-in.
struct PluginNames {
  std::string display;
  std::vector<std::string> params;
};

PluginNames NamesOf(const std::string& plugin, const std::string& folder) {
  const std::string out = folder + "/info.txt";
  const std::string run = RequiredEnvironment("VFX_FREI0R_RUN");
  const std::vector<std::string> argv = {"sh", "-c", "\"$0\" --plugin \"$1\" --info > \"$2\"", run,
                                         (PluginFolder() / (plugin + ".so")).string(), out};
  MustRun(argv);
  std::istringstream lines(ReadFile(out));
  PluginNames names;
  std::string line;
  std::getline(lines, line);
  names.display = line.substr(0, line.find(": "));
  const std::regex param(R"re(^\d+ \w+ "([^"]*)")re");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, param)) names.params.push_back(m[1].str());
  }
  return names;
}

// GStreamer's element name: the display name in lower case, each run of
// other characters a hyphen.
std::string ElementOf(const PluginCase& c, const std::string& display) {
  std::string name;
  bool gap = false;
  for (const char ch : display) {
    if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
      if (gap && !name.empty()) name += '-';
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      gap = false;
    } else {
      gap = true;
    }
  }
  return (c.mixer ? "frei0r-mixer-" : "frei0r-filter-") + name;
}

// A setting as gst-launch takes a property: a double, a boolean, or a colour
// as its NAME-r, NAME-g and NAME-b floats.
std::vector<std::string> Properties(const std::string& name, const Value& value) {
  switch (value.kind) {
    case Value::Number:
      return {name + "=" + value.number};
    case Value::Switch:
      return {name + "=" + (value.on ? "true" : "false")};
    case Value::Colour:
      return {name + "-r=" + ComponentText(value.rgb[0]), name + "-g=" + ComponentText(value.rgb[1]),
              name + "-b=" + ComponentText(value.rgb[2])};
  }
  return {};
}

std::vector<std::string> RawSource(const std::string& raw) {
  return {"filesrc", "location=" + raw, "!", "rawvideoparse", "format=bgra", "width=" + std::to_string(kWidth),
          "height=" + std::to_string(kHeight), "framerate=25/1"};
}

class GStreamerPlugins : public ::testing::TestWithParam<PluginCase> {
 protected:
  void SetUp() override {
    if (!OnPath("gst-launch-1.0")) GTEST_SKIP() << "gst-launch-1.0 is not on PATH";
  }
  Folder folder_;
};

TEST_P(GStreamerPlugins, GivesTheDirectRunsFrames) {
  const PluginCase& c = GetParam();
  std::vector<std::string> raws(c.mixer ? 2 : 1);
  for (size_t i = 0; i < raws.size(); ++i) {
    raws[i] = folder_ / (i == 0 ? "a.raw" : "b.raw");
    ASSERT_NO_FATAL_FAILURE(WriteFile(raws[i], RandomFrames(kWidth, kHeight, kFrames, 57 + i)));
  }
  PluginNames names;
  ASSERT_NO_FATAL_FAILURE(names = NamesOf(c.plugin, folder_ / ""));
  ASSERT_EQ(names.params.size(), c.values.size());

  const std::string out = folder_ / "gst.raw";
  std::vector<std::string> argv = {"gst-launch-1.0", "-q"};
  if (c.mixer) {
    argv.insert(argv.end(), {ElementOf(c, names.display), "name=mix"});
  } else {
    const std::vector<std::string> source = RawSource(raws[0]);
    argv.insert(argv.end(), source.begin(), source.end());
    argv.insert(argv.end(), {"!", ElementOf(c, names.display)});
  }
  for (size_t i = 0; i < c.values.size(); ++i) {
    const std::vector<std::string> properties = Properties(names.params[i], c.values[i]);
    argv.insert(argv.end(), properties.begin(), properties.end());
  }
  argv.insert(argv.end(), {"!", "filesink", "location=" + out});
  if (c.mixer) {
    for (size_t i = 0; i < 2; ++i) {
      const std::vector<std::string> source = RawSource(raws[i]);
      argv.insert(argv.end(), source.begin(), source.end());
      argv.insert(argv.end(), {"!", "mix.sink_" + std::to_string(i)});
    }
  }
  ASSERT_NO_FATAL_FAILURE(MustRun(argv));

  std::string expected;
  ASSERT_NO_FATAL_FAILURE(
      DirectRun(c.plugin, kWidth, kHeight, kFrames, raws, DirectSets(c), folder_ / "direct.raw", &expected));
  ExpectSameFrames(expected, ReadFile(out), kWidth, kHeight);
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, GStreamerPlugins, ::testing::ValuesIn(AllPlugins()),
                         [](const auto& info) { return std::string(info.param.plugin); });

}  // namespace
}  // namespace frei0rhosts
