// Where frames come from and go to: still images, videos through ffmpeg
// child processes, and raw bgra on standard input and output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/cli/frame_io.h"

namespace vfxcli {

struct InputSpec;
struct OutputSpec;

// A stream of the input that is not its first video: carried into a video output.
struct OtherStream {
  int32_t index = 0;  // in the input file
  std::string type;   // "audio" or "subtitle"
  std::string codec;  // ffprobe's codec_name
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
  std::vector<OtherStream> otherStreams;
  double fileStart = 0;  // seconds: where the file's earliest stream starts
};

// Argument vectors for ffprobe and ffmpeg (tested without running them).
// The first probe reads the video stream and its frames, the second lists every stream.
// A `knownFrames` count (a worker's, given by the run that started it) spares
// decoding the whole clip to count and time its frames.
std::vector<std::string> ProbeArguments(const std::string& path, const std::vector<std::string>& inputOptions = {},
                                        bool frames = true);
std::vector<std::string> StreamListArguments(const std::string& path);
VideoInfo ParseProbeOutput(const std::string& json, const std::string& path, int32_t knownFrames = 0);  // throws CliError
void ParseStreamList(const std::string& json, VideoInfo* info);

// The frames of a clip a decoder hands over: `count` frames from `start`,
// of those every `stride`-th from `offset` (a worker's share).
struct FrameSelection {
  int32_t start = 0;
  int32_t count = 0;  // 0: to the end
  int32_t stride = 1;
  int32_t offset = 0;
};
std::vector<std::string> DecoderArguments(const std::string& path, const VideoInfo& info,
                                          const FrameSelection& selection);

// What a video output is made of: the codec and pixel format ffmpeg is told.
struct VideoCodecChoice {
  std::string codec;        // empty: ffmpeg's choice
  std::string pixelFormat;  // empty: ffmpeg's choice
  std::vector<std::string> options;
  bool keepsAlpha = false;
  bool rgb = false;         // no colour matrix applies
  std::string filters;      // run last, after the pixel format
  std::string notice;       // what the choice costs, said once when the encoder starts
};
// The codec for `path`'s container: `asked` when given, else the container's
// default, one that keeps alpha when `alpha` is set. Throws CliError when the
// frames carry alpha that the codec or container cannot keep.
VideoCodecChoice ChooseVideoCodec(const std::string& path, const std::string& asked, bool alpha, int32_t width,
                                  int32_t height, const std::string& inputPixelFormat = "");

// What the encoder needs to know besides the frames.
struct OutputPlan {
  int32_t width = 0;
  int32_t height = 0;
  std::string timeBase = "1/25";
  std::vector<int64_t> framePts;   // of the frames written, from 0
  const VideoInfo* input = nullptr;  // the video whose colour, fields and other streams carry over
  double inputStart = 0;           // seconds into the input where the output starts
  double inputDuration = 0;        // seconds the output lasts; 0: to the end
  bool keepOtherStreams = true;    // false with --no-audio
  std::string codec;               // --codec
  std::string fieldOrder;          // "tt" or "bb": the frames are interlaced; empty: progressive
  bool sequence = false;           // a picture sequence: pictures only, no audio or subtitles
};
// The encoder's arguments for writing frames in IVF (raw bgra, with their
// timestamps) from standard input to `path`; adds one line per re-encoded
// stream to *notices, and names each stream carried along, in output order, in *carriedStreams.
std::vector<std::string> EncoderArguments(const std::string& path, const OutputPlan& plan,
                                          const VideoCodecChoice& video, std::vector<std::string>* notices,
                                          std::vector<std::string>* carriedStreams = nullptr);

// The size of raw frames on standard input, the span's frameCount and the rate.
struct PipeFormat {
  int32_t width = 0;   // 0: not given
  int32_t height = 0;
  int32_t frames = 0;  // 0: not given
  std::string rate;  // --rate, also of a picture sequence; empty: 25
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Reads the next frame into `frame` (width x height Pixels); false at the end.
  virtual bool Next(Pixel* frame) = 0;
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 0;  // of the whole clip; 0 for a pipe of unknown length
  std::string frameRate = "25";
  bool still = false;  // one picture; as a second input it stands for every frame
  const VideoInfo* video = nullptr;  // for a video file
};

// The frames of an input whose facts are read (ReadInputFacts); a clip's
// decoder takes `selection`. Throws CliError.
std::unique_ptr<FrameSource> OpenSource(const InputSpec& input, const FrameSelection& selection = {});
// The video file's (or picture sequence's) description, probed once per run;
// `sequenceRate` is a sequence's --rate.
const VideoInfo& ProbeVideo(const std::string& path, bool sequence, const std::string& sequenceRate = "",
                            int32_t knownFrames = 0);

class FrameSink {
 public:
  virtual ~FrameSink() = default;  // without Finish(): nothing is left behind
  virtual void Write(const Pixel* frame) = 0;
  virtual void Finish() = 0;  // makes the output appear; throws CliError
};

// The reader of standard output went away: the render ends quietly.
struct OutputClosed {};

// Refuses, before anything is probed or rendered, an output that cannot be
// written: a name without extension, a folder, a folder that takes no new
// file, a codec its container cannot hold, or a format this ffmpeg cannot
// write (tried on one small frame). Throws CliError naming the file and why.
void CheckOutput(const OutputSpec& output, const std::string& codec);
void CheckOutput(const std::string& name, const std::string& codec);

// Throws CliError.
std::unique_ptr<FrameSink> OpenSink(const OutputSpec& output, const OutputPlan& plan);

// Joins rendered pieces of one clip, in order, without re-encoding.
void JoinPieces(const std::vector<std::string>& pieces, const std::string& output);

// "NUM/DEN" or "NUM" (DEN left as it was), as ffprobe gives rates and time bases.
void ParseRational(const std::string& text, int64_t* num, int64_t* den);

// "file:" + path, so that ffmpeg never reads a name as an option or protocol.
std::string FileUrl(const std::string& path);

// The first line of `ffmpeg -version` (the ffmpeg on PATH); empty if there is none.
std::string FfmpegVersion();

}  // namespace vfxcli
