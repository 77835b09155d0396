// The output's trial: before anything is probed or rendered, whether the
// output can be written at all.
#pragma once

#include <string>

namespace vfxcli {

struct OutputDescription;

// Refuses, before anything is probed or rendered, an output that cannot be
// written: a name without extension, a folder, a folder that takes no new
// file, a codec its container cannot hold, or a format this ffmpeg cannot
// write (tried on one small frame). Throws CliError naming the file and why.
void CheckOutput(const OutputDescription& output, const std::string& codec);
// The same for a name, described here.
void CheckOutput(const std::string& name, const std::string& codec);

}  // namespace vfxcli
