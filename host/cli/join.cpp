#include "host/cli/join.h"

#include <cstdio>
#include <filesystem>

#include "host/cli/cli_error.h"
#include "host/cli/ffmpeg_arguments.h"
#include "host/cli/ffmpeg_tool.h"
#include "host/cli/files.h"
#include "host/cli/probe.h"

namespace vfxcli {

void JoinPieces(const std::vector<std::string>& pieces, const std::string& output) {
  if (pieces.empty()) throw CliError("join needs the pieces to join");
  std::string list = "ffconcat version 1.0\n";
  for (const std::string& piece : pieces) {
    CheckInputFile(piece);
    // A line break in a name would start a directive of its own.
    if (piece.find_first_of("\r\n") != std::string::npos) throw CliError("cannot join " + piece + ": its name has a line break");
    std::string quoted;
    for (char c : std::filesystem::absolute(piece).string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    list += "file 'file:" + quoted + "'\nduration " + SecondsText(VideoDuration(piece)) + "\n";
  }
  for (const std::string& piece : pieces)
    if (SameFile(piece, output)) throw CliError("the output " + output + " is also a piece; choose another output name");
  PendingOutput listFile(std::filesystem::path(output).parent_path() / (std::filesystem::path(output).stem().string() + ".ffconcat"));
  {
    FILE* file = std::fopen(listFile.path().c_str(), "wb");
    if (file == nullptr || std::fwrite(list.data(), 1, list.size(), file) != list.size() || std::fclose(file) != 0)
      throw CliError("cannot write the list of pieces beside " + output);
  }
  PendingOutput joined(output);
  FfmpegTool ffmpeg({"ffmpeg", "-v", "error", "-nostdin", "-f", "concat", "-safe", "0", "-i", FileUrl(listFile.path()),
                     "-map", "0", "-c", "copy", "-y", FileUrl(joined.path())},
                    Stream::Inherited(), Stream::Inherited());
  if (ffmpeg.WaitUnlessInterrupted() != 0)
    throw CliError("cannot join the pieces into " + output + ": " + ffmpeg.Diagnostics());
  joined.Commit();
}

}  // namespace vfxcli
