// The --set parser over any texts, against a table with an int, a float, a
// switch and a name with trailing blanks: it parses or refuses with CliError.
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/cli_error.h"
#include "host/cli/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<vfxcli::ParamInfo> params = {
      {"Brightness", -100, 100, 0, 0, 0},
      {"Blur Factor", 0, 100, 2, 2, PF_FLOAT},
      {"Keep", 0, 1, 0, 0, PF_SWITCH},
      {"Thickness ", -2147483647 - 1, 2147483647, 10, 10, PF_FLOAT},
  };
  std::vector<std::string> texts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      texts.emplace_back();
    } else {
      texts.back() += static_cast<char>(data[i]);
    }
  }
  try {
    vfxcli::ParseSettings(texts, params);
  } catch (const vfxcli::CliError&) {
  }
  return 0;
}
