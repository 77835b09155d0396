// --set NAME=VALUE: constants and keyframes on the span's 0 to 1000 scale,
// checked against a module's parameter table before anything renders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/vfx.h"

namespace vfxcli {

// One row of a module's parameter table, as the host received it.
struct ParamInfo {
  std::string name;  // trailing blanks included
  int32_t minValue = 0;
  int32_t maxValue = 0;
  int32_t startValue = 0;
  int32_t endValue = 0;
  uint32_t flags = 0;
  bool isFloat() const { return (flags & PF_FLOAT) != 0; }
};

struct Keyframe {
  int32_t time;  // 0 .. 1000
  double value;
  bool operator==(const Keyframe&) const = default;
};

// A parsed --set: the table's own name and a curve whose times increase
// strictly from 0 to 1000 (values held before the first and after the last
// given keyframe).
// The row it was checked against is the row it sets: `index` counts the
// table's rows from 0 (two rows may share a name).
struct Setting {
  std::string name;
  size_t index = 0;
  std::vector<Keyframe> points;
};

std::string_view WithoutTrailingBlanks(std::string_view text);
// The parameter called `name` (trailing blanks ignored), else numbered
// `name` from 1 as `describe` lists them, else called `name` in any case and
// spacing; the first of two of one name; null if none.
const ParamInfo* FindParam(const std::vector<ParamInfo>& params, std::string_view name);

// Parses every --set against the table; throws CliError with a one-line
// message (unknown name with the valid ones, unreadable value, value outside
// the range, bad keyframe times, a name given twice).
std::vector<Setting> ParseSettings(const std::vector<std::string>& texts, const std::vector<ParamInfo>& params);

// Type of a parameter for people, from its flags: "float", "int" or
// "switch", then its role ("red", "x position", "left edge", "key colour").
std::string DescribeFlags(uint32_t flags);
// The role alone: "red", "key colour red", "left edge" ..., or "".
std::string ParamRole(uint32_t flags);

}  // namespace vfxcli
