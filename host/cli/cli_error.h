// The one way vfx reports bad input: a one-line message and exit status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace vfxcli {

constexpr int kExitBadInput = 2;
// A render stopped by a signal ends with 128 + the signal's number.
constexpr int kExitSignalBase = 128;

class CliError : public std::runtime_error {
 public:
  explicit CliError(const std::string& message) : std::runtime_error(message) {}
};

// Thrown when Ctrl-C or another stop signal ended the work; nothing has
// been written unless the message says what was.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted; no output written") {}
  explicit Interrupted(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vfxcli
