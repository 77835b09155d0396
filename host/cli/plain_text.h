// Small pieces of the sentences vfx prints: "3 effects", "\"Blur Factor\"".
#pragma once

#include <cstddef>
#include <string>

namespace vfxcli {

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

inline std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace vfxcli
