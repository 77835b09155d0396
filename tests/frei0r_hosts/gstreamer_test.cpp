// Every plug-in in GStreamer's frei0r elements -- filters as
// frei0r-filter-NAME, two-input plug-ins as frei0r-mixer-NAME over sink_0
// (sourceA) and sink_1 (sourceB) -- in gst-launch-1.0 pipelines of raw BGRA
// frames, byte for byte against the direct run, each parameter set by its
// frei0r name as a property: GStreamer must keep every name as it stands.
// At an odd size, through sizes changing mid-stream (filters) and on tiny
// frames of one pixel and of a few rows or columns.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "host_runs.h"

namespace frei0rhosts {
namespace {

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

// One run of raw frames of one size.
struct Segment {
  int width, height, frames;
};

std::vector<std::string> RawSource(const std::string& raw, const Segment& s) {
  return {"filesrc", "location=" + raw, "!", "rawvideoparse", "format=bgra", "width=" + std::to_string(s.width),
          "height=" + std::to_string(s.height), "framerate=25/1"};
}

void Append(std::vector<std::string>& argv, const std::vector<std::string>& more) {
  argv.insert(argv.end(), more.begin(), more.end());
}

class GStreamerPlugins : public ::testing::TestWithParam<PluginCase> {
 protected:
  void SetUp() override {
    if (!OnPath("gst-launch-1.0")) GTEST_SKIP() << "gst-launch-1.0 is not on PATH";
  }

  // The element with the case's settings as properties.
  std::vector<std::string> Element(const PluginCase& c) {
    PluginNames names;
    EXPECT_NO_FATAL_FAILURE(names = NamesOf(c.plugin, folder_ / ""));
    EXPECT_EQ(names.params.size(), c.values.size());
    std::vector<std::string> element = {ElementOf(c, names.display)};
    for (size_t i = 0; i < c.values.size() && i < names.params.size(); ++i)
      Append(element, Properties(names.params[i], c.values[i]));
    return element;
  }

  // Random frames of each segment, input `input` (0 or 1) of the case, one
  // file per segment.
  std::vector<std::string> Inputs(const std::vector<Segment>& segments, int input) {
    std::vector<std::string> raws;
    for (size_t k = 0; k < segments.size(); ++k) {
      const Segment& s = segments[k];
      raws.push_back(folder_ / ("in" + std::to_string(input) + "_" + std::to_string(k) + ".raw"));
      EXPECT_NO_FATAL_FAILURE(WriteFile(raws.back(), RandomFrames(s.width, s.height, s.frames, 57 + 10 * k + input)));
    }
    return raws;
  }

  // What the direct run gives for the segments one after another, each on an
  // instance of its own size, as GStreamer makes one at each new size.
  std::string DirectFrames(const PluginCase& c, const std::vector<Segment>& segments,
                           const std::vector<std::vector<std::string>>& inputs) {
    std::string frames;
    for (size_t k = 0; k < segments.size(); ++k) {
      std::vector<std::string> raws;
      for (const std::vector<std::string>& input : inputs) raws.push_back(input[k]);
      std::string segment;
      EXPECT_NO_FATAL_FAILURE(DirectRun(c.plugin, segments[k].width, segments[k].height, segments[k].frames, raws,
                                        DirectSets(c), folder_ / "direct.raw", &segment));
      frames += segment;
    }
    return frames;
  }

  // Byte for byte, segment by segment.
  void ExpectSameSegments(const std::string& expected, const std::string& actual,
                          const std::vector<Segment>& segments) {
    ASSERT_EQ(actual.size(), expected.size()) << "GStreamer gave another number of bytes";
    size_t at = 0;
    for (const Segment& s : segments) {
      const size_t bytes = static_cast<size_t>(s.width) * s.height * 4 * s.frames;
      SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
      ExpectSameFrames(expected.substr(at, bytes), actual.substr(at, bytes), s.width, s.height);
      at += bytes;
    }
  }

  Folder folder_;
};

// Odd sides: nothing may pad rows on the way.
TEST_P(GStreamerPlugins, GivesTheDirectRunsFrames) {
  const PluginCase& c = GetParam();
  const std::vector<Segment> frame = {{kWidth, kHeight, kFrames}};
  std::vector<std::vector<std::string>> inputs;
  for (int i = 0; i < (c.mixer ? 2 : 1); ++i) ASSERT_NO_FATAL_FAILURE(inputs.push_back(Inputs(frame, i)));
  std::vector<std::string> element;
  ASSERT_NO_FATAL_FAILURE(element = Element(c));

  const std::string out = folder_ / "gst.raw";
  std::vector<std::string> argv = {"gst-launch-1.0", "-q"};
  if (c.mixer) {
    Append(argv, element);
    Append(argv, {"name=mix", "!", "filesink", "location=" + out});
    for (size_t i = 0; i < 2; ++i) {
      Append(argv, RawSource(inputs[i][0], frame[0]));
      Append(argv, {"!", "mix.sink_" + std::to_string(i)});
    }
  } else {
    Append(argv, RawSource(inputs[0][0], frame[0]));
    argv.push_back("!");
    Append(argv, element);
    Append(argv, {"!", "filesink", "location=" + out});
  }
  ASSERT_NO_FATAL_FAILURE(MustRun(argv));
  std::string expected;
  ASSERT_NO_FATAL_FAILURE(expected = DirectFrames(c, frame, inputs));
  ExpectSameSegments(expected, ReadFile(out), frame);
}

// The sizes a filter meets in one stream: the frame shrinks to one pixel,
// to frames narrower than any vector and than a blur's window, and grows
// back. GStreamer makes a new instance at each new size and sets every
// property on it again.
const std::vector<Segment> kSizeChanges = {
    {kWidth, kHeight, 2}, {1, 1, 2}, {2, 3, 2}, {3, 2, 1}, {1, 9, 1}, {9, 1, 1}, {45, 31, 2}, {kWidth, kHeight, 1}};

class GStreamerFilters : public GStreamerPlugins {};

TEST_P(GStreamerFilters, FollowSizesChangingMidStream) {
  const PluginCase& c = GetParam();
  std::vector<std::vector<std::string>> inputs;
  ASSERT_NO_FATAL_FAILURE(inputs.push_back(Inputs(kSizeChanges, 0)));
  std::vector<std::string> element;
  ASSERT_NO_FATAL_FAILURE(element = Element(c));

  // concat hands its segments on one after another, each with its caps.
  const std::string out = folder_ / "gst.raw";
  std::vector<std::string> argv = {"gst-launch-1.0", "-q", "concat", "name=sizes", "!"};
  Append(argv, element);
  Append(argv, {"!", "filesink", "location=" + out});
  for (size_t k = 0; k < kSizeChanges.size(); ++k) {
    Append(argv, RawSource(inputs[0][k], kSizeChanges[k]));
    Append(argv, {"!", "sizes."});
  }
  ASSERT_NO_FATAL_FAILURE(MustRun(argv));
  std::string expected;
  ASSERT_NO_FATAL_FAILURE(expected = DirectFrames(c, kSizeChanges, inputs));
  ExpectSameSegments(expected, ReadFile(out), kSizeChanges);
}

// GStreamer's mixer elements refuse new caps once they have caps (the
// stream stops as not negotiated), so a mixer keeps one size per stream:
// each tiny size is a stream of its own.
class GStreamerMixers : public GStreamerPlugins {};

TEST_P(GStreamerMixers, TakeTinyFrames) {
  const PluginCase& c = GetParam();
  for (const Segment& size : {Segment{1, 1, 2}, Segment{2, 3, 2}, Segment{3, 2, 1}, Segment{1, 9, 1},
                              Segment{9, 1, 1}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const std::vector<Segment> stream = {size};
    std::vector<std::vector<std::string>> inputs;
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(inputs.push_back(Inputs(stream, i)));
    std::vector<std::string> element;
    ASSERT_NO_FATAL_FAILURE(element = Element(c));
    const std::string out = folder_ / "gst.raw";
    std::vector<std::string> argv = {"gst-launch-1.0", "-q"};
    Append(argv, element);
    Append(argv, {"name=mix", "!", "filesink", "location=" + out});
    for (size_t i = 0; i < 2; ++i) {
      Append(argv, RawSource(inputs[i][0], size));
      Append(argv, {"!", "mix.sink_" + std::to_string(i)});
    }
    ASSERT_NO_FATAL_FAILURE(MustRun(argv));
    std::string expected;
    ASSERT_NO_FATAL_FAILURE(expected = DirectFrames(c, stream, inputs));
    ExpectSameSegments(expected, ReadFile(out), stream);
  }
}

const auto kPluginName = [](const auto& info) { return std::string(info.param.plugin); };
INSTANTIATE_TEST_SUITE_P(AllPlugins, GStreamerPlugins, ::testing::ValuesIn(AllPlugins()), kPluginName);
INSTANTIATE_TEST_SUITE_P(Filters, GStreamerFilters, ::testing::ValuesIn(PluginsOfType(false)), kPluginName);
INSTANTIATE_TEST_SUITE_P(Mixers, GStreamerMixers, ::testing::ValuesIn(PluginsOfType(true)), kPluginName);

}  // namespace
}  // namespace frei0rhosts
