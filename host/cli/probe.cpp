/*
 * Runs ffprobe as a child process, parses the JSON it prints and gathers the result in a
 * VideoInfo. ProbeVideo is the full path: up to three runs go side by side, the frame probe
 * creates the description, and the stream list and side data are then merged into it. Its results
 * stay in a static list, so a path is probed again only if the earlier attempt threw.
 * ProbeStreamFacts is the short path, with one run, no frame list and no caching. Building
 * arguments, running and parsing are separate functions, so the first and last work without a
 * process.
 */
#include "host/cli/probe.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "host/cli/cli_error.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/child_process.h"
#include "host/cli/files.h"
#include "host/cli/media_names.h"

namespace vfxcli {

namespace {

// Accepts a JSON integer or a string that is a whole number, since ffprobe prints some numbers
// quoted. Anything else gives 0, so a caller cannot tell a missing key from a real zero.
int32_t JsonInt(const nlohmann::json& stream, const char* key) {
  if (!stream.contains(key)) return 0;
  const nlohmann::json& value = stream[key];
  if (value.is_number_integer()) return value.get<int32_t>();
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    int32_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end check refuses partly numeric text: "12abc" parses as 12 but stops early, and so
    // gives 0.
    if (ec == std::errc() && end == text.data() + text.size()) return number;
  }
  return 0;
}

std::string JsonString(const nlohmann::json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_string()) return "";
  const std::string value = object[key].get<std::string>();
  // ffprobe's placeholders for an unset value become empty, so callers have a single test for "not
  // given".
  return value == "unknown" || value == "N/A" ? "" : value;
}

// "34000/50000" as ffprobe gives side data's numbers; 0 when it is not one.
double JsonRatio(const nlohmann::json& object, const char* key) {
  const std::string text = JsonString(object, key);
  // ParseRational leaves a part it cannot read untouched, so these defaults decide: "1000" gives
  // 1000/1 and unreadable text gives 0/1.
  int64_t num = 0, den = 1;
  if (text.empty()) return 0;
  ParseRational(text, &num, &den);
  return den != 0 ? static_cast<double>(num) / static_cast<double>(den) : 0;
}

// Overwrites what `info` already holds for each kind of entry it finds and leaves the rest alone,
// so lists read later take precedence.
void ReadSideDataList(const nlohmann::json& owner, VideoInfo* info) {
  if (!owner.contains("side_data_list") || !owner["side_data_list"].is_array()) return;
  for (const nlohmann::json& side : owner["side_data_list"]) {
    const std::string type = JsonString(side, "side_data_type");
    // An entry without max_luminance is passed over, so `present` is set only when that key was
    // there.
    if (type == "Mastering display metadata" && side.contains("max_luminance")) {
      MasteringDisplay& m = info->masteringDisplay;
      m.present = true;
      // Each pointer leads into `m`, so writing through xy fills the description itself: "red"
      // puts red_x in m.red[0] and red_y in m.red[1].
      const std::pair<double*, std::string> points[] = {
          {m.red, "red"}, {m.green, "green"}, {m.blue, "blue"}, {m.white, "white_point"}};
      for (const auto& [xy, name] : points) {
        xy[0] = JsonRatio(side, (name + "_x").c_str());
        xy[1] = JsonRatio(side, (name + "_y").c_str());
      }
      m.minLuminance = JsonRatio(side, "min_luminance");
      m.maxLuminance = JsonRatio(side, "max_luminance");
    } else if (type == "Content light level metadata") {
      info->contentLight = {true, JsonInt(side, "max_content"), JsonInt(side, "max_average")};
    }
  }
}

}  // namespace

void ParseRational(const std::string& text, int64_t* num, int64_t* den) {
  const size_t slash = text.find('/');
  // from_chars neither throws nor writes when no number is found, so the caller's initial values
  // survive as defaults. "30000/1001" sets both parts; "25" sets only `num`.
  std::from_chars(text.data(), text.data() + (slash == std::string::npos ? text.size() : slash), *num);
  if (slash != std::string::npos) std::from_chars(text.data() + slash + 1, text.data() + text.size(), *den);
}

std::vector<std::string> ProbeArguments(const std::string& path, const std::vector<std::string>& inputOptions) {
  // Reading every frame's time decodes the clip: on every core, as the decoder of the render does.
  std::vector<std::string> args = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams", "-threads", "0",
                                   "-show_entries", "frame=best_effort_timestamp,interlaced_frame,top_field_first",
                                   "-of", "json"};
  // Input options apply to the input named after them, so they have to precede the path.
  args.insert(args.end(), inputOptions.begin(), inputOptions.end());
  args.push_back(FileUrl(path));
  return args;
}

std::vector<std::string> StreamListArguments(const std::string& path) {
  // Has no stream selection, unlike the other probes, so audio and subtitles are listed too; the
  // container's start_time comes in the same run.
  return {"ffprobe", "-v", "error", "-show_entries", "stream=index,codec_type,codec_name:format=start_time", "-of",
          "json", FileUrl(path)};
}

namespace {

// The video stream's own facts, from the first stream of a probe's output.
VideoInfo ParseStream(const nlohmann::json& parsed, const std::string& path) {
  // Parsing without exceptions marks broken JSON as discarded, so it ends here in the same error
  // as an empty stream list.
  if (parsed.is_discarded() || !parsed.contains("streams") || !parsed["streams"].is_array() ||
      parsed["streams"].empty())
    throw CliError("cannot decode " + path + ": no video stream");
  const nlohmann::json& stream = parsed["streams"][0];
  VideoInfo info;
  // The stored size, exchanged below for a quarter turn: at rotation -90, (-90 + 180) % 180 is 90,
  // so 1920x1080 becomes 1080x1920.
  info.width = JsonInt(stream, "width");
  info.height = JsonInt(stream, "height");
  info.frameRate = JsonString(stream, "r_frame_rate");
  // "0/0" is ffprobe's unknown rate; 25 stands in, so later code has a usable rate.
  if (info.frameRate.empty() || info.frameRate == "0/0") info.frameRate = "25";
  if (!JsonString(stream, "time_base").empty()) info.timeBase = JsonString(stream, "time_base");
  info.pixelFormat = JsonString(stream, "pix_fmt");
  info.colorSpace = JsonString(stream, "color_space");
  info.colorRange = JsonString(stream, "color_range");
  info.colorTransfer = JsonString(stream, "color_transfer");
  info.colorPrimaries = JsonString(stream, "color_primaries");
  if (stream.contains("side_data_list") && stream["side_data_list"].is_array())
    for (const nlohmann::json& side : stream["side_data_list"])
      if (side.contains("rotation") && side["rotation"].is_number()) info.rotation = side["rotation"].get<int32_t>();
  // The decoder turns the picture upright: a quarter turn exchanges the sides.
  if (((info.rotation % 180) + 180) % 180 == 90) std::swap(info.width, info.height);
  return info;
}

// ffprobe's standard output; throws CliError with its reason.
std::string RunProbe(const std::vector<std::string>& argv, const std::string& path) {
  // Owns the file that collects the output; it is closed on return and on a throw alike.
  const std::unique_ptr<FILE, int (*)(FILE*)> output(OpenTemporaryFile(), &std::fclose);
  if (output == nullptr) throw CliError("cannot create a temporary file");
  FfmpegTool probe(argv, Stream::Inherited(), Stream::ToFile(output.get()));
  // The wait has to come before the read: only then is the output complete. A non-zero exit
  // discards whatever was printed.
  if (probe.WaitUnlessInterrupted() != 0) throw CliError("cannot decode " + path + ": " + probe.Diagnostics());
  return ReadWholeFile(output.get());
}

}  // namespace

VideoInfo ParseProbeOutput(const std::string& json, const std::string& path) {
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  // Throws on unusable JSON, so the code below can search `parsed` without checking it again.
  VideoInfo info = ParseStream(parsed, path);
  if (parsed.contains("frames") && parsed["frames"].is_array()) {
    // Starts at -1 so that a first frame without a timestamp gets 0. Later gaps count on by one
    // tick of the time base: 0, 512, missing becomes 0, 512, 513.
    int64_t previous = -1;
    for (const nlohmann::json& frame : parsed["frames"]) {
      // A frame without a timestamp follows the one before.
      int64_t pts = frame.contains("best_effort_timestamp") && frame["best_effort_timestamp"].is_number_integer()
                        ? frame["best_effort_timestamp"].get<int64_t>()
                        : previous + 1;
      info.framePts.push_back(pts);
      previous = pts;
    }
  }
  // Counted from the frames actually listed, not taken from a count the container claims.
  info.frameCount = static_cast<int32_t>(info.framePts.size());
  // Interlace as the decoder flags the frames: containers' own field order
  // tags disagree with their codecs too often to be trusted.
  if (!info.framePts.empty()) {
    // The first frame speaks for the whole clip; it exists because framePts is not empty.
    const nlohmann::json& frame = parsed["frames"][0];
    if (JsonInt(frame, "interlaced_frame") == 1) info.fieldOrder = JsonInt(frame, "top_field_first") == 1 ? "tt" : "bb";
  }
  if (info.width <= 0 || info.height <= 0 || info.frameCount <= 0)
    throw CliError("cannot decode " + path + ": no frames in its video stream");
  return info;
}

// An unusable list leaves `info` as it was instead of failing the probe, since the video can be
// described without it.
void ParseStreamList(const std::string& json, VideoInfo* info) {
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("streams") || !parsed["streams"].is_array()) return;
  // The time arrives as a decimal string; "N/A" has become empty by now and keeps fileStart at 0.
  if (parsed.contains("format") && !JsonString(parsed["format"], "start_time").empty())
    info->fileStart = std::stod(JsonString(parsed["format"], "start_time"));
  for (const nlohmann::json& stream : parsed["streams"]) {
    const std::string type = JsonString(stream, "codec_type");
    if (type == "audio" || type == "subtitle")
      info->otherStreams.push_back({JsonInt(stream, "index"), type, JsonString(stream, "codec_name")});
  }
}

std::vector<std::string> StreamFactsArguments(const std::string& path) {
  return {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams", "-of", "json", FileUrl(path)};
}

// Leaves frameCount, framePts and fieldOrder at their defaults, and does not check that the size
// is positive as ParseProbeOutput does.
VideoInfo ProbeStreamFacts(const std::string& path) {
  VideoInfo info = ParseStream(nlohmann::json::parse(RunProbe(StreamFactsArguments(path), path), nullptr, false), path);
  info.path = path;
  return info;
}

std::vector<std::string> SideDataArguments(const std::string& path) {
  // The interval "%+#1" stops ffprobe after one packet from the start, so this run stays short
  // however long the clip is.
  return {"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1", "-show_entries",
          "stream_side_data:frame_side_data", "-of", "json", FileUrl(path)};
}

void ParseSideData(const std::string& json, VideoInfo* info) {
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded()) return;
  // The order matters: the frame's values are read second and replace the stream's.
  for (const char* section : {"streams", "frames"})
    if (parsed.contains(section) && parsed[section].is_array() && !parsed[section].empty())
      ReadSideDataList(parsed[section][0], info);
}

const VideoInfo& ProbeVideo(const std::string& path, bool sequence, const std::string& sequenceRate) {
  // Holds pointers so that the references handed out stay valid when the vector grows. The path
  // alone is the key: a later call with another `sequenceRate` gets the first result.
  static std::vector<std::pair<std::string, std::unique_ptr<VideoInfo>>> probed;
  for (const auto& [name, info] : probed)
    if (name == path) return *info;
  // Passing an error code makes a missing file a plain false rather than an exception; a sequence
  // may start at 1 or 0.
  std::error_code ec;
  if (!sequence)
    CheckInputFile(path);
  else if (!std::filesystem::is_regular_file(SequenceFileName(path, 1), ec) &&
           !std::filesystem::is_regular_file(SequenceFileName(path, 0), ec))
    throw CliError("cannot open " + path + ": " + std::strerror(ENOENT) + " (no file numbered 0 or 1)");
  std::vector<std::string> inputOptions;
  if (sequence && !sequenceRate.empty()) inputOptions = {"-framerate", sequenceRate};
  // Captures `path` by reference, also for the other threads. That holds even if the frame probe
  // throws, because a future from std::async waits for its task when destroyed.
  auto run = [&](const std::vector<std::string>& argv) { return RunProbe(argv, path); };
  // The list of streams and the HDR side data are read while the frames
  // are: ffprobe runs side by side, one wait.
  std::future<std::string> streams = std::async(std::launch::async, run, StreamListArguments(path));
  // Stays without a task for a sequence, which the valid() test below relies on.
  std::future<std::string> sideData;
  if (!sequence) sideData = std::async(std::launch::async, run, SideDataArguments(path));
  // Runs on the calling thread while the others work. It must come first among the parsers, since
  // it creates the object they add to.
  auto info = std::make_unique<VideoInfo>(ParseProbeOutput(run(ProbeArguments(path, inputOptions)), path));
  info->inputOptions = inputOptions;
  // get() waits for the run and rethrows its CliError here, so a failed side run fails the whole
  // probe.
  ParseStreamList(streams.get(), info.get());
  if (sideData.valid()) ParseSideData(sideData.get(), info.get());
  info->path = path;
  if (!sequence) {
    std::error_code sized;
    info->fileBytes = static_cast<int64_t>(std::filesystem::file_size(path, sized));
  }
  // Stored only once everything has succeeded, so a failed probe leaves no half-filled entry
  // behind.
  probed.emplace_back(path, std::move(info));
  return *probed.back().second;
}

}  // namespace vfxcli
