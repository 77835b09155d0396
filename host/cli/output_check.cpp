/*
 * Tests an output in order of rising cost: the name and folder first, then, for what ffmpeg has to
 * write, a real encode of one black frame to a temporary file. The first failure throws, worded
 * with the user's file name instead of the temporary one. Pipes pass at once, and pictures pass
 * after the folder check, as no ffmpeg is needed to write them.
 */
#include "host/cli/output_check.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/cli/cli_error.h"
#include "host/cli/codec_policy.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/files.h"
#include "host/cli/media_description.h"

namespace vfxcli {

void CheckOutput(const std::string& name, const std::string& codec) { CheckOutput(DescribeOutput(name), codec); }

void CheckOutput(const OutputDescription& output, const std::string& codec) {
  if (output.pipe()) return;
  const std::string& name = output.name;
  const std::string& ext = output.extension;
  std::error_code ec;
  // With the error code argument, a path that cannot be examined counts as no directory instead of
  // throwing a filesystem exception, and the later checks go on.
  if (std::filesystem::is_directory(name, ec)) throw CliError("cannot write " + name + ": " + std::strerror(EISDIR));
  // Below 2 catches both no extension and the lone dot of "out.".
  if (ext.size() < 2)
    throw CliError("cannot write " + name + ": its name has no extension to choose the format by; pictures are " +
                   PictureFormatList() + ", videos any container this ffmpeg writes (.mp4, .mkv, .mov, .webm, ...)");
  // A pattern is no real file name, so its first picture stands in: out_%04d.png is checked as
  // out_0001.png.
  CheckOutputFolder(output.sequence() ? SequenceFileName(name, 1) : name);
  if (output.picture()) return;
  // Anything else is ffmpeg's to write: one small frame shows whether this
  // ffmpeg can, before a clip is probed or a frame rendered. 64 x 64 is the
  // least some encoders take (SVT-AV1).
  const VideoCodecChoice choice = ChooseVideoCodec(name, codec, false, 64, 64);
  // The trial keeps the user's extension because ffmpeg picks the container by it, and a sequence
  // keeps a %d so that the same kind of writer is tried.
  const std::filesystem::path trialName =
      std::filesystem::temp_directory_path() / ("vfx-check" + std::string(output.sequence() ? "-%d" : "") + ext);
  // Exactly one of the two is set. Both are declared outside the branch so that the pending file
  // lives through the ffmpeg run, and neither is committed.
  std::unique_ptr<PendingOutput> single;
  std::unique_ptr<PendingSequence> numbered;
  if (output.sequence())
    numbered = std::make_unique<PendingSequence>(trialName);
  else
    single = std::make_unique<PendingOutput>(trialName);
  const std::string trial = numbered != nullptr ? numbered->path() : single->path();
  // The lavfi colour source generates the frame, so the trial needs no input file.
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=c=black:s=64x64:r=25",
                                   "-frames:v", "1"};
  // An empty codec or pixel format adds no argument and leaves the choice to ffmpeg.
  if (!choice.codec.empty()) args.insert(args.end(), {"-c:v", choice.codec});
  args.insert(args.end(), choice.options.begin(), choice.options.end());
  if (!choice.pixelFormat.empty()) args.insert(args.end(), {"-pix_fmt", choice.pixelFormat});
  args.insert(args.end(), {"-y", FileUrl(trial)});
  FfmpegTool ffmpeg(args, Stream::Inherited(), Stream::Inherited());
  if (ffmpeg.WaitUnlessInterrupted() == 0) return;
  const std::string messages = ffmpeg.Messages();
  // These tests match the wording of ffmpeg's messages. A text they do not recognise still ends in
  // the general error at the bottom, with ffmpeg's own reason.
  if (messages.find("suitable output format") != std::string::npos ||
      messages.find("choose an output format") != std::string::npos)
    throw CliError("cannot write " + name + ": this ffmpeg knows no format for " + ext + " files");
  if (messages.find("Unknown encoder") != std::string::npos)
    throw CliError("cannot write " + name + ": this ffmpeg has no encoder called " + choice.codec +
                   " (ffmpeg -encoders lists those it has)");
  // ffmpeg's reason, about the user's file rather than the trial's.
  std::string reason = ffmpeg.Diagnostics();
  // The URL goes first: replacing the bare path inside it would leave the URL's prefix in front of
  // the user's name.
  for (const std::string& shown : {FileUrl(trial), trial})
    for (size_t at; (at = reason.find(shown)) != std::string::npos;) reason.replace(at, shown.size(), name);
  throw CliError("cannot write " + name + ": this ffmpeg cannot write a " + ext + " file" +
                 (choice.codec.empty() ? std::string() : " with " + choice.codec) + " (" + reason + ")");
}

}  // namespace vfxcli
