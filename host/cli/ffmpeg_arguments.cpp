#include "host/cli/ffmpeg_arguments.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "host/cli/ffmpeg_tool.h"
#include "host/cli/media_names.h"
#include "host/cli/pieces.h"

namespace vfxcli {

std::string SecondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6f", seconds);
  return buffer;
}

std::vector<std::string> DecoderArguments(const std::string& path, const VideoInfo& info,
                                          const FrameSelection& selection) {
  std::string filters;
  auto add = [&](const std::string& filter) { filters += (filters.empty() ? "" : ",") + filter; };
  if (selection.start > 0 || selection.count > 0)
    add("trim=start_frame=" + std::to_string(selection.start) +
        (selection.count > 0 ? ":end_frame=" + std::to_string(selection.start + selection.count) : ""));
  // Full-range bgra converted with the clip's own matrix and range, not
  // the converter's guess. Subsampled chroma is repeated over its pixels
  // here and averaged over the same pixels on the way out, so that an
  // unchanged picture comes back as it was.
  if (IsYuv(info.pixelFormat))
    add("scale=in_color_matrix=" + ScaleMatrix(ColourOf(info).space) + ":in_range=" + ColourOf(info).range +
        ":out_range=pc:flags=neighbor+accurate_rnd+full_chroma_int");
  add("format=bgra");
  // The decoder turns the picture upright as players do; every frame passes
  // once with its own timestamp.
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin"};
  args.insert(args.end(), info.inputOptions.begin(), info.inputOptions.end());
  args.insert(args.end(), {"-i", FileUrl(path), "-map", "0:v:0", "-vf", filters, "-vsync", "passthrough", "-f",
                           "rawvideo", "-pix_fmt", "bgra", "-"});
  return args;
}

bool KeepsOnlyKnownTags(const std::string& ext) { return ext == ".mp4" || ext == ".m4v" || ext == ".mov"; }

std::string PieceTag(const std::string& ext, const std::string& record) {
  // Matroska, WebM and (told so) MP4 and QuickTime keep a tag of any name;
  // AVI and the rest only the ones they know, a comment among them.
  const bool anyName = KeepsOnlyKnownTags(ext) || ext == ".mkv" || ext == ".webm" || ext == ".mka";
  return anyName ? std::string(kPieceTag) + "=" + record : "comment=" + std::string(kPieceTag) + " " + record;
}

std::vector<std::string> EncoderArguments(const std::string& path, const OutputPlan& plan,
                                          const VideoCodecChoice& video, std::vector<std::string>* notices,
                                          std::vector<std::string>* carriedStreams) {
  // -xerror: a write that fails (a full disk) ends ffmpeg with a failure; it
  // would otherwise report success over a truncated file.
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-xerror"};
  // ffmpeg learns the frame rate from the first frames' timestamps, read
  // within its probe size (5 MB): a bigger frame alone leaves the rate
  // unknown, so the encoder codes without it and the packets get no
  // durations. A few frames are read, as long as they cost little memory.
  const uint64_t frameBytes = static_cast<uint64_t>(plan.width) * static_cast<uint64_t>(plan.height) * 4 + 12;
  const uint64_t probeBytes = std::min<uint64_t>(4 * frameBytes + 32, uint64_t{256} << 20);
  if (probeBytes > 5000000) args.insert(args.end(), {"-probesize", std::to_string(probeBytes)});
  args.insert(args.end(), {"-f", "ivf", "-c:v", "rawvideo", "-i", "-"});
  const VideoInfo* input = plan.input;
  std::vector<const OtherStream*> carried;
  std::vector<std::string> streamCodecs;
  const std::string ext = LowerExtension(path);
  // A picture sequence holds pictures only.
  if (input != nullptr && plan.keepOtherStreams && !plan.sequence) {
    for (const OtherStream& stream : input->otherStreams) {
      const std::string codec = StreamCodec(ext, stream, notices);
      if (codec.empty()) continue;
      carried.push_back(&stream);
      streamCodecs.push_back(codec);
      if (carriedStreams != nullptr)
        carriedStreams->push_back("the " + stream.type + " stream " + std::to_string(stream.index) + " (" +
                                  (codec == "copy" ? stream.codec : codec) + ")");
    }
  }
  if (!carried.empty()) {
    if (plan.inputStart > 0) args.insert(args.end(), {"-ss", SecondsText(plan.inputStart)});
    if (plan.inputDuration > 0) args.insert(args.end(), {"-t", SecondsText(plan.inputDuration)});
    args.insert(args.end(), {"-i", FileUrl(input->path)});
  }
  args.insert(args.end(), {"-map", "0:v"});
  for (const OtherStream* stream : carried) args.insert(args.end(), {"-map", "1:" + std::to_string(stream->index)});
  if (!video.codec.empty()) args.insert(args.end(), {"-c:v", video.codec});
  args.insert(args.end(), video.options.begin(), video.options.end());
  if (input != nullptr) {
    std::string lost;
    const std::vector<std::string> sideData = SideDataOptions(video.codec, *input, &lost);
    args.insert(args.end(), sideData.begin(), sideData.end());
    if (!lost.empty())
      notices->push_back(SideDataLost(*input, lost, video.codec.empty() ? "ffmpeg's default codec for " + ext + " files"
                                                                        : video.codec, ext));
  }

  // Back to the input's own matrix and range as it was read (BT.709
  // limited for pictures and raw frames), tagged in full so that players
  // convert the same way, untagged input included.
  ClipColour colour = input != nullptr ? ColourOf(*input) : DefaultColour();
  FixedColourOf(video.codec, &colour.space, &colour.range);
  std::string filters;
  if (!video.rgb && (video.pixelFormat.empty() || IsYuv(video.pixelFormat))) {
    filters = "scale=out_color_matrix=" + ScaleMatrix(colour.space) + ":out_range=" + colour.range +
              ":flags=area+accurate_rnd+full_chroma_int";
    // On the frames as well: some encoders (ProRes) take their tags from the frames only.
    filters += ",setparams=colorspace=" + colour.space + ":range=" + colour.range + ":color_trc=" + colour.transfer +
               ":color_primaries=" + colour.primaries;
    args.insert(args.end(), {"-colorspace", colour.space, "-color_range", colour.range, "-color_trc", colour.transfer,
                             "-color_primaries", colour.primaries});
  }
  if (!plan.fieldOrder.empty()) {
    // Flagged as interlaced, and coded so where the codec can.
    filters = std::string(plan.fieldOrder == "tt" ? "setfield=tff" : "setfield=bff") + (filters.empty() ? "" : ",") + filters;
    args.insert(args.end(), {"-field_order", plan.fieldOrder});
  }
  // The same frames make the same file, bit for bit, whatever -j or the
  // run: no random UIDs, encoder versions or dates in container or streams.
  const bool interlacedCoding = !plan.fieldOrder.empty() && CodesInterlace(video.codec);
  args.insert(args.end(), {"-fflags", "+bitexact", "-flags:v", interlacedCoding ? "+ildct+ilme+bitexact" : "+bitexact"});
  if (!carried.empty()) args.insert(args.end(), {"-flags:a", "+bitexact"});
  if (!plan.pieceRecord.empty()) args.insert(args.end(), {"-metadata", PieceTag(ext, plan.pieceRecord)});
  if (!plan.pieceRecord.empty() && KeepsOnlyKnownTags(ext)) args.insert(args.end(), {"-movflags", "use_metadata_tags"});
  if (!video.pixelFormat.empty()) filters += (filters.empty() ? "" : ",") + std::string("format=") + video.pixelFormat;
  if (!video.filters.empty()) filters += (filters.empty() ? "" : ",") + video.filters;
  if (!filters.empty()) args.insert(args.end(), {"-vf", filters});
  for (size_t i = 0; i < carried.size(); ++i)
    args.insert(args.end(), {"-c:" + std::to_string(i + 1), streamCodecs[i]});
  // The output starts when its clip starts, as players and editors place it.
  if (plan.outputStart > 0 && !plan.sequence && input != nullptr) {
    std::vector<std::string> keep;
    if (KeepsStart(ext, &keep)) {
      args.insert(args.end(), {"-output_ts_offset", SecondsText(plan.outputStart)});
      args.insert(args.end(), keep.begin(), keep.end());
    } else {
      char start[32];
      std::snprintf(start, sizeof start, "%.3f", plan.outputStart);
      notices->push_back(input->path + " starts at " + start + " s, but a " + ext +
                         " file starts at 0: the output's frames are shown that much earlier");
    }
  }
  // A part of a clip: no audio or subtitle runs on past its video.
  if (!carried.empty() && plan.inputDuration > 0) args.insert(args.end(), {"-t", SecondsText(plan.inputDuration)});
  args.insert(args.end(), {"-vsync", "passthrough", "-y", FileUrl(path)});
  return args;
}

}  // namespace vfxcli
