/*
 * Builds one ffmpeg command that strings rendered pieces together and copies their video packets
 * unchanged. Each piece is probed for the record it carries, CheckPieces is run over them all, and
 * the records then give the durations in the concat list and the range of the clip. When the
 * record says the clip has other streams, those are taken from the clip itself as a second input
 * and cut at that range. The result goes to a PendingOutput that is committed only once ffmpeg has
 * succeeded.
 */
#include "host/cli/join.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/cli/child_process.h"
#include "host/cli/cli_error.h"
#include "host/cli/codec_policy.h"
#include "host/cli/ffmpeg_arguments.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/files.h"
#include "host/cli/media_names.h"
#include "host/cli/pieces.h"
#include "host/cli/probe.h"

namespace vfxcli {

namespace {

// What join needs to know of a piece: its video stream and its record.
PieceFacts ProbePiece(const std::string& path) {
  const std::unique_ptr<FILE, int (*)(FILE*)> output(OpenTemporaryFile(), &std::fclose);
  if (output == nullptr) throw CliError("cannot create a temporary file");
  FfmpegTool probe({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
              "stream=codec_name,pix_fmt,r_frame_rate,time_base,width,height,start_time:format_tags", "-of", "json",
              FileUrl(path)},
             Stream::Inherited(), Stream::ToFile(output.get()));
  if (probe.WaitUnlessInterrupted() != 0) throw CliError("cannot decode " + path + ": " + probe.Diagnostics());
  return ParsePieceProbe(ReadWholeFile(output.get()), path);
}

}  // namespace

void JoinPieces(const std::vector<std::string>& pieces, const std::string& output) {
  if (pieces.empty()) throw CliError("join needs the pieces to join");
  for (const std::string& piece : pieces) {
    CheckInputFile(piece);
    // A line break in a name would start a directive of its own.
    if (piece.find_first_of("\r\n") != std::string::npos) throw CliError("cannot join " + piece + ": its name has a line break");
    if (SameFile(piece, output)) throw CliError("the output " + output + " is also a piece; choose another output name");
  }
  std::vector<PieceFacts> facts;
  for (const std::string& piece : pieces) facts.push_back(ProbePiece(piece));
  // The records are dereferenced from here on without a test, so this has to run first.
  CheckPieces(facts);
  const PieceRecord& first = *facts.front().record;
  const PieceRecord& last = *facts.back().record;
  int64_t num = 1, den = 1;
  ParseRational(first.timeBase, &num, &den);
  // Seconds per timestamp unit: with 1/25 it is 0.04, and a piece from startPts 100 to endPts 200
  // lasts 4 seconds.
  const double tick = static_cast<double>(num) / static_cast<double>(den);
  // Each piece lasts from its first frame's time in the clip to the next
  // piece's: what its record says, not the span of its packets (H.264's
  // carry no duration).
  std::string list = "ffconcat version 1.0\n";
  for (const PieceFacts& piece : facts) {
    std::string quoted;
    // Inside single quotes a quote is closed, escaped and reopened: it's.mkv becomes it'\''s.mkv.
    // Paths are absolute because the concat demuxer reads relative ones from the list's own
    // folder.
    for (char c : std::filesystem::absolute(piece.name).string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const PieceRecord& r = *piece.record;
    list += "file 'file:" + quoted + "'\nduration " + SecondsText(static_cast<double>(r.endPts - r.startPts) * tick) + "\n";
  }

  // The clip's audio and subtitles, cut once at the joined range's times as
  // one render of the range cuts them.
  VideoInfo source;
  source.path = first.source;
  struct {
    double inputStart = 0, inputDuration = 0;
  } streams;
  if (first.otherStreams) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(source.path, ec);
    if (ec)
      throw CliError("cannot join the pieces: their clip " + source.path + " (for its audio and subtitles) cannot be read: " +
                     ec.message() + "; give the pieces its path, or render them with --no-audio");
    if (static_cast<int64_t>(bytes) != first.sourceBytes)
      throw CliError("cannot join the pieces: their clip " + source.path + " has changed since they were rendered");
    const std::unique_ptr<FILE, int (*)(FILE*)> listed(OpenTemporaryFile(), &std::fclose);
    if (listed == nullptr) throw CliError("cannot create a temporary file");
    FfmpegTool probe(StreamListArguments(source.path), Stream::Inherited(), Stream::ToFile(listed.get()));
    if (probe.WaitUnlessInterrupted() != 0) throw CliError("cannot decode " + source.path + ": " + probe.Diagnostics());
    ParseStreamList(ReadWholeFile(listed.get()), &source);
    // ffmpeg counts an input's -ss from the start of the file, so the file's own start time comes
    // off: a range at 12 s in a clip that begins at 2 s is sought at 10 s.
    streams.inputStart = std::max(static_cast<double>(first.startPts) * tick - source.fileStart, 0.0);
    // Stays 0, meaning no limit, when the range runs to the clip's last frame, so that sound
    // lasting beyond the picture is not cut.
    if (last.end < first.sourceFrames) streams.inputDuration = static_cast<double>(last.endPts - first.startPts) * tick;
  }
  std::vector<std::string> notices;
  std::vector<const OtherStream*> carried;
  std::vector<std::string> codecs;
  if (first.otherStreams)
    for (const OtherStream& stream : source.otherStreams) {
      const std::string codec = StreamCodec(LowerExtension(output), stream, &notices);
      // An empty codec drops the stream. The two vectors grow together, since the mapping below
      // pairs them by position.
      if (codec.empty()) continue;
      carried.push_back(&stream);
      codecs.push_back(codec);
    }
  for (const std::string& notice : notices) std::fprintf(stderr, "vfx: %s\n", notice.c_str());

  // The joined file records the range it now holds, for a join of joins.
  PieceRecord joinedRecord = first;
  joinedRecord.part = joinedRecord.parts = 0;
  // Pieces 0 to 50 and 50 to 100 are recorded as 0 to 100; startPts is right already, from the
  // copy of the first record.
  joinedRecord.splitStart = joinedRecord.start = first.start;
  joinedRecord.splitEnd = joinedRecord.end = last.end;
  joinedRecord.endPts = last.endPts;

  PendingOutput listFile(std::filesystem::path(output).parent_path() / (std::filesystem::path(output).stem().string() + ".ffconcat"));
  {
    FILE* file = std::fopen(listFile.path().c_str(), "wb");
    // fclose belongs to the test because buffered bytes may fail only when flushed, and ffmpeg
    // must find the list complete.
    if (file == nullptr || std::fwrite(list.data(), 1, list.size(), file) != list.size() || std::fclose(file) != 0)
      throw CliError("cannot write the list of pieces beside " + output);
  }
  PendingOutput joined(output);
  // -safe 0 lets the list name absolute paths with a protocol prefix, which the demuxer refuses by
  // default.
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-f", "concat", "-safe", "0", "-i",
                                   FileUrl(listFile.path())};
  if (!carried.empty()) {
    if (streams.inputStart > 0) args.insert(args.end(), {"-ss", SecondsText(streams.inputStart)});
    if (streams.inputDuration > 0) args.insert(args.end(), {"-t", SecondsText(streams.inputDuration)});
    args.insert(args.end(), {"-i", FileUrl(source.path)});
  }
  args.insert(args.end(), {"-map", "0:v", "-c:v", "copy"});
  // Output stream 0 is the joined video, so the first carried stream is -c:1. Input 1 exists only
  // when something is carried.
  for (size_t i = 0; i < carried.size(); ++i)
    args.insert(args.end(), {"-map", "1:" + std::to_string(carried[i]->index), "-c:" + std::to_string(i + 1), codecs[i]});
  // Placed after the inputs, -t limits the output; the one above limits only what is read from the
  // clip.
  if (!carried.empty() && streams.inputDuration > 0) args.insert(args.end(), {"-t", SecondsText(streams.inputDuration)});
  const std::string ext = LowerExtension(output);
  // The joined file starts where its first piece does: when their clip starts.
  std::vector<std::string> keepStart;
  if (facts.front().start > 0 && KeepsStart(ext, &keepStart)) {
    args.insert(args.end(), {"-output_ts_offset", SecondsText(facts.front().start)});
    args.insert(args.end(), keepStart.begin(), keepStart.end());
  }
  args.insert(args.end(), {"-map_metadata", "-1", "-metadata", PieceTag(ext, PieceRecordText(joinedRecord))});
  // The MP4 family writes only tags it knows unless told otherwise, and the record must survive
  // for a later join.
  if (KeepsOnlyKnownTags(ext)) args.insert(args.end(), {"-movflags", "use_metadata_tags"});
  args.insert(args.end(), {"-fflags", "+bitexact", "-flags:a", "+bitexact", "-y", FileUrl(joined.path())});
  FfmpegTool ffmpeg(args, Stream::Inherited(), Stream::Inherited());
  if (ffmpeg.WaitUnlessInterrupted() != 0)
    throw CliError("cannot join the pieces into " + output + ": " + ffmpeg.Diagnostics());
  joined.Commit();
}

}  // namespace vfxcli
