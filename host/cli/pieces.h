// The pieces of a split render: what each records of itself in its file's
// metadata (the source, its range, part K of N), and the checks `vfx join`
// makes before it puts them together. Pure functions, no process or file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vfxcli {

// The metadata key of a piece's record (Matroska shows it in capitals); in
// containers that keep only the tags they know, the record is the comment,
// after this key and a blank.
inline constexpr char kPieceTag[] = "vfx_piece";

struct PieceRecord {
  std::string source;        // the clip, as an absolute path
  int64_t sourceBytes = 0;   // its size, which tells one clip from another of the same name
  int32_t sourceFrames = 0;  // its length in frames
  int32_t part = 0;          // K of --part K/N; 0: a range rendered without --part
  int32_t parts = 0;         // N
  int32_t splitStart = 0;    // the range --part split: [splitStart, splitEnd) of the clip
  int32_t splitEnd = 0;
  int32_t start = 0;         // this piece's frames of the clip: [start, end)
  int32_t end = 0;
  std::string timeBase;      // of the times below, the clip's video time base
  int64_t startPts = 0;      // when the piece's first frame is shown in the clip
  int64_t endPts = 0;        // when the frame after its last is (or would be)
  bool otherStreams = true;  // the join takes the clip's audio and subtitles (not --no-audio)
};

std::string PieceRecordText(const PieceRecord& record);
std::optional<PieceRecord> ParsePieceRecord(const std::string& text);

// What join reads of each piece: its video stream and its record.
struct PieceFacts {
  std::string name;  // as given to join
  std::string codec, pixelFormat, frameRate, timeBase;
  int32_t width = 0, height = 0;
  double start = 0;  // seconds: when its first frame is shown
  std::optional<PieceRecord> record;
};

// From ffprobe's json of the file's first video stream and its format tags.
// Throws CliError for a file without video.
PieceFacts ParsePieceProbe(const std::string& json, const std::string& name);

// Throws CliError, one line naming the first piece that does not follow on
// from the ones before it and why: another codec, size, pixel format, rate
// or time base, another source or split, out of order, overlapping, or a
// piece missing before, between or after them.
void CheckPieces(const std::vector<PieceFacts>& pieces);

}  // namespace vfxcli
