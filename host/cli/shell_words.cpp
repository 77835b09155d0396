/*
 * Builds command lines as text. RenderCommand passes the effect, paths and settings through
 * ShellWord, whose quoting rules are picked per platform at compile time.
 */
#include "host/cli/shell_words.h"

#include <algorithm>
#include <string_view>

namespace vfxcli {

std::string ShellWord(const std::string& word) {
#if defined(_WIN32)
  constexpr std::string_view kPlain = "_-./:=,+@\\";  // a backslash is a path's
#else
  constexpr std::string_view kPlain = "_-./:=,+@";
#endif
  auto plain = [&](char c) {
    // Letters outside ASCII are not plain, so words with them get quoted.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kPlain.find(c) != std::string_view::npos;
  };
  // all_of is true for an empty word, which left bare would vanish from the command; it is quoted
  // instead.
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return word;
#if defined(_WIN32)
  std::string quoted = "\"";
  for (const char c : word) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  return quoted + "\"";
#else
  // Inside double quotes a POSIX shell still expands $, ` and \ (and ! in an
  // interactive bash).
  if (word.find_first_of("\"$`\\!\n\r") == std::string::npos) return "\"" + word + "\"";
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // one and reopens it: it's! becomes 'it'\''s!'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

std::string RenderCommand(const std::string& effect, const std::vector<std::string>& inputs,
                          const std::string& output, const std::vector<std::string>& settings,
                          const std::string& extraOptions) {
  std::string command = "vfx render " + ShellWord(effect);
  for (const std::string& input : inputs) command += " -i " + ShellWord(input);
  command += " -o " + ShellWord(output);
  for (const std::string& setting : settings) command += " --set " + ShellWord(setting);
  return command + extraOptions;
}

}  // namespace vfxcli
