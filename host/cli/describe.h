// list, describe and about: what the modules say about themselves, printed
// for people (or as JSON) from what CMD_INIT, CMD_DESCRIBE and CMD_SETTINGS
// returned.
#pragma once

#include <string>

namespace vfxcli {

// Status 2 when a module in `dir` does not load (every module is listed still).
int ListModules(const std::string& dir);

struct DescribeOptions {
  std::string module;
  std::string pluginDir;
  bool json = false;
  std::string iconFile;  // empty: no icon written
};
int DescribeModule(const DescribeOptions& options);

int ShowAbout(const std::string& module, const std::string& pluginDir);

}  // namespace vfxcli
