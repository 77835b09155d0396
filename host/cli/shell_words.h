// Command lines that vfx prints for people to paste: help examples, describe's
// pointer to help, and the demo page's commands.
#pragma once

#include <string>
#include <vector>

namespace vfxcli {

// One word of a command line, quoted so that the platform's shell passes it
// on as it is: bare when it is plain; for a POSIX shell in double quotes when
// nothing in it is special there, else in single quotes; for cmd.exe in
// double quotes, with \" for a quote.
std::string ShellWord(const std::string& word);

// "vfx render EFFECT -i A [-i B] -o OUT [--set S]..." with every word a
// ShellWord, then `extraOptions` as it is (already quoted, e.g. " --frame 1/4").
std::string RenderCommand(const std::string& effect, const std::vector<std::string>& inputs,
                          const std::string& output, const std::vector<std::string>& settings,
                          const std::string& extraOptions);

}  // namespace vfxcli
