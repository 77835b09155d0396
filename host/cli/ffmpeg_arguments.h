// The argument vectors of ffmpeg as decoder (a clip into raw bgra frames)
// and as encoder (IVF frames with their times into a video file), built
// from plans and tested without running ffmpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/codec_policy.h"
#include "host/cli/probe.h"

namespace vfxcli {

// The frames of a clip a decoder hands over: `count` frames from `start`.
struct FrameSelection {
  int32_t start = 0;
  int32_t count = 0;  // 0: to the end
};
std::vector<std::string> DecoderArguments(const std::string& path, const VideoInfo& info,
                                          const FrameSelection& selection);

// What the encoder needs to know besides the frames.
struct OutputPlan {
  int32_t width = 0;
  int32_t height = 0;
  std::string timeBase = "1/25";
  std::vector<int64_t> framePts;   // of the frames written, from 0
  const VideoInfo* input = nullptr;  // the video whose colour, fields and other streams carry over
  double inputStart = 0;           // seconds into the input where the output starts
  double inputDuration = 0;        // seconds the output lasts; 0: to the end
  double outputStart = 0;          // seconds: when the first frame is shown (the clip's own start)
  bool keepOtherStreams = true;    // false with --no-audio
  std::string codec;               // --codec
  std::string fieldOrder;          // "tt" or "bb": the frames are interlaced; empty: progressive
  bool sequence = false;           // a picture sequence: pictures only, no audio or subtitles
  std::string pieceRecord;         // what a range of a clip records of itself, for vfx join
};
// The encoder's arguments for writing frames in IVF (raw bgra, with their
// timestamps) from standard input to `path`; adds one line per re-encoded
// stream and for what the output cannot keep (HDR metadata, the start
// time) to *notices, and names each stream carried along, in output order, in *carriedStreams.
std::vector<std::string> EncoderArguments(const std::string& path, const OutputPlan& plan,
                                          const VideoCodecChoice& video, std::vector<std::string>* notices,
                                          std::vector<std::string>* carriedStreams = nullptr);

// Whether a container drops metadata tags it does not know (MP4, QuickTime)
// unless told -movflags use_metadata_tags; `ext` as LowerExtension gives it.
bool KeepsOnlyKnownTags(const std::string& ext);
// The -metadata argument that stores a piece's record in a file of `ext`.
std::string PieceTag(const std::string& ext, const std::string& record);

// Seconds as ffmpeg's -ss and -t take them, and the concat list's durations.
std::string SecondsText(double seconds);

}  // namespace vfxcli
