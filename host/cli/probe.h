// What ffprobe says of a clip or picture sequence: its size, frames and
// their times, colour tags, interlace and other streams, read once per run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vfxcli {

// A stream of the input that is not its first video: carried into a video output.
struct OtherStream {
  int32_t index = 0;  // in the input file
  std::string type;   // "audio" or "subtitle"
  std::string codec;  // ffprobe's codec_name
};

// What a clip says of the display it was mastered on and of its light
// levels (HDR side data), as its container or its first frame carries it.
struct MasteringDisplay {
  bool present = false;
  double red[2] = {}, green[2] = {}, blue[2] = {}, white[2] = {};  // CIE 1931 x and y
  double minLuminance = 0, maxLuminance = 0;                       // cd/m²
};
struct ContentLight {
  bool present = false;
  int32_t maxContent = 0, maxAverage = 0;  // cd/m²: the brightest pixel and the brightest frame's average
};

struct VideoInfo {
  std::string path;
  std::vector<std::string> inputOptions;  // ffmpeg's options before -i (a sequence's -framerate)
  int32_t width = 0;   // upright: as a player shows the picture
  int32_t height = 0;
  int32_t frameCount = 0;
  std::string frameRate;          // as ffprobe gives it, e.g. "25/1"
  std::string timeBase = "1/25";  // of framePts
  std::vector<int64_t> framePts;  // every frame's timestamp, in decoding order
  std::string pixelFormat;        // the decoder's, e.g. "yuv420p"
  // ffprobe's colour tags; empty when the file does not say.
  std::string colorSpace, colorRange, colorTransfer, colorPrimaries;
  int32_t rotation = 0;           // degrees, as ffprobe reports the display matrix
  std::string fieldOrder;         // "tt" or "bb" (which field comes first) for interlaced frames, else empty
  MasteringDisplay masteringDisplay;
  ContentLight contentLight;
  std::vector<OtherStream> otherStreams;
  double fileStart = 0;  // seconds: where the file's earliest stream starts
  int64_t fileBytes = 0;  // the file's size (0 for a picture sequence)
};

// Argument vectors for ffprobe and ffmpeg (tested without running them).
// The first probe reads the video stream and its frames, the second lists every stream.
std::vector<std::string> ProbeArguments(const std::string& path, const std::vector<std::string>& inputOptions = {});
std::vector<std::string> StreamListArguments(const std::string& path);
VideoInfo ParseProbeOutput(const std::string& json, const std::string& path);  // throws CliError
void ParseStreamList(const std::string& json, VideoInfo* info);
// The HDR side data of the video stream and of its first frame (where
// HEVC and AV1 carry it); the frame's wins.
std::vector<std::string> SideDataArguments(const std::string& path);
void ParseSideData(const std::string& json, VideoInfo* info);

// The video stream's own facts (size, rate, pixel format, colour tags),
// read without decoding: what a decoder's arguments take, no frame count
// or times. Throws CliError.
std::vector<std::string> StreamFactsArguments(const std::string& path);
VideoInfo ProbeStreamFacts(const std::string& path);

// The video file's (or picture sequence's) description, probed once per run;
// `sequenceRate` is a sequence's --rate.
const VideoInfo& ProbeVideo(const std::string& path, bool sequence, const std::string& sequenceRate = "");


// "NUM/DEN" or "NUM" (DEN left as it was), as ffprobe gives rates and time bases.
void ParseRational(const std::string& text, int64_t* num, int64_t* den);

}  // namespace vfxcli
