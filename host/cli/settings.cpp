/*
 * Turns NAME=VALUE texts into curves checked against a parameter table, and puts parameter flags
 * into words. ParseSettings hands each text to ParseSetting, which finds the row with FindParam
 * and passes every value through CheckedValue, so a returned Setting already fits its row's type
 * and range. Nothing is kept between calls. Text that cannot be used ends in a CliError, while
 * FindParam itself reports a miss as null.
 */
#include "host/cli/settings.h"

#include <charconv>
#include <cmath>

#include "host/cli/cli_error.h"
#include "host/cli/names.h"

namespace vfxcli {

namespace {

// Both ends are valid keyframe times, and every finished curve has a point at each of them.
constexpr int32_t kSpanStart = 0;
constexpr int32_t kSpanEnd = 1000;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string ValidNames(const std::vector<ParamInfo>& params) {
  if (params.empty()) return "this effect has no parameters";
  std::string list = "valid names: ";
  for (size_t i = 0; i < params.size(); ++i) list += (i ? ", " : "") + Quoted(WithoutTrailingBlanks(params[i].name));
  return list;
}

std::string FormatNumber(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// from_chars accepts no leading plus, so one is dropped first. On false, *value may still have
// been written, as with "12px".
bool ParseNumber(std::string_view text, double* value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // The number must use up the whole text, and isfinite turns away "inf" and "nan", which
  // from_chars reads as numbers.
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

// Whole numbers only: "2.5" stops at the point and fails. The range is left to the caller, which
// has its own message for it.
bool ParseTime(std::string_view text, int32_t* time) {
  text = Trim(text);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *time);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A value the parameter can hold: a number, whole unless the parameter is
// float, inside its range.
double CheckedValue(std::string_view text, const ParamInfo& param, std::string_view whole) {
  std::string name = Quoted(WithoutTrailingBlanks(param.name));
  double value;
  if (!ParseNumber(text, &value))
    throw CliError("cannot read " + Quoted(whole) + " as a value of " + name +
                   ": expected a number, or keyframes TIME:VALUE,... with times 0 to 1000");
  // The value is tested, not its spelling, so "2.0" passes for a whole-number parameter and "2.5"
  // does not.
  if (!param.isFloat() && value != std::trunc(value))
    throw CliError(name + " takes whole numbers, got " + std::string(Trim(text)));
  if (value < param.minValue || value > param.maxValue)
    throw CliError(name + " value " + FormatNumber(value) + " is outside its range " +
                   std::to_string(param.minValue) + " to " + std::to_string(param.maxValue));
  return value;
}

// The first '=' splits the text, so a parameter whose name contains one can be reached only by its
// number.
Setting ParseSetting(const std::string& text, const std::vector<ParamInfo>& params) {
  size_t equals = text.find('=');
  if (equals == std::string::npos) throw CliError("--set expects NAME=VALUE, got " + Quoted(text));
  std::string_view name = std::string_view(text).substr(0, equals);
  std::string_view value = std::string_view(text).substr(equals + 1);
  const ParamInfo* param = FindParam(params, name);
  if (param == nullptr) {
    std::vector<std::string> names;
    for (const ParamInfo& p : params) names.emplace_back(WithoutTrailingBlanks(p.name));
    throw CliError("unknown parameter " + Quoted(name) + DidYouMean(name, names) + ValidNames(params));
  }

  // The index is the distance from the table's first row, which holds because FindParam returns a
  // pointer into this same vector. The name is the table's spelling, even where the user gave a
  // number or another case.
  Setting setting{param->name, static_cast<size_t>(param - params.data()), {}};
  // Without a colon the value is a constant, a flat curve of two points: "5" becomes 0:5 and
  // 1000:5.
  if (value.find(':') == std::string_view::npos) {
    double constant = CheckedValue(value, *param, value);
    setting.points = {{kSpanStart, constant}, {kSpanEnd, constant}};
    return setting;
  }
  std::string quotedName = Quoted(WithoutTrailingBlanks(param->name));
  std::vector<Keyframe> given;
  // The <= matters for a trailing comma: in "0:1," begin reaches 4, the size, and the empty item
  // is refused as a keyframe. Without that comma begin becomes size + 1 and the loop ends.
  for (size_t begin = 0; begin <= value.size();) {
    size_t comma = value.find(',', begin);
    if (comma == std::string_view::npos) comma = value.size();
    std::string_view item = value.substr(begin, comma - begin);
    size_t colon = item.find(':');
    int32_t time = 0;
    if (colon == std::string_view::npos || !ParseTime(item.substr(0, colon), &time))
      throw CliError("cannot read keyframe " + Quoted(item) + " of " + quotedName + ": expected TIME:VALUE");
    if (time < kSpanStart || time > kSpanEnd)
      throw CliError("keyframe time " + std::to_string(time) + " of " + quotedName + " is outside 0 to 1000");
    if (!given.empty() && time <= given.back().time)
      throw CliError("keyframe times of " + quotedName + " must increase, got " + std::to_string(time) +
                     " after " + std::to_string(given.back().time));
    given.push_back({time, CheckedValue(item.substr(colon + 1), *param, item)});
    begin = comma + 1;
  }
  // The library's curves must run from 0 to 1000: hold the first and last values.
  if (given.front().time > kSpanStart) setting.points.push_back({kSpanStart, given.front().value});
  // At least one keyframe is present here, since the loop's first pass either adds one or throws.
  // For "250:1,750:3" the points become 0:1, 250:1, 750:3, 1000:3.
  setting.points.insert(setting.points.end(), given.begin(), given.end());
  if (given.back().time < kSpanEnd) setting.points.push_back({kSpanEnd, given.back().value});
  return setting;
}

}  // namespace

// Strips spaces but not tabs, unlike Trim. The result points into the caller's text and must not
// outlive it.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The result points into `params`, so it is good only while that vector lives and is not resized.
const ParamInfo* FindParam(const std::vector<ParamInfo>& params, std::string_view name) {
  // An exact name wins over a number (a parameter may be called "2"), and
  // both over a name that differs only in case or spacing.
  for (const ParamInfo& param : params)
    if (WithoutTrailingBlanks(param.name) == WithoutTrailingBlanks(name)) return &param;
  const std::string_view trimmed = Trim(name);
  // Text that is wholly an int32 number is settled here: with three rows "3" gives params[2],
  // while "0" and "4" give null without trying the looser name match. A number too large for int32
  // fails to parse and goes on to that match.
  int32_t number = 0;
  auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
  if (!trimmed.empty() && ec == std::errc() && end == trimmed.data() + trimmed.size())
    return number >= 1 && number <= static_cast<int32_t>(params.size()) ? &params[number - 1] : nullptr;
  const std::string folded = FoldName(name);
  for (const ParamInfo& param : params)
    if (FoldName(param.name) == folded) return &param;
  return nullptr;
}

// Repeats are found by row, not by name: a row set once by name and once by number is refused,
// while two rows sharing a name can both be set.
std::vector<Setting> ParseSettings(const std::vector<std::string>& texts, const std::vector<ParamInfo>& params) {
  std::vector<Setting> settings;
  for (const std::string& text : texts) {
    Setting setting = ParseSetting(text, params);
    for (const Setting& earlier : settings)
      if (earlier.index == setting.index)
        throw CliError(Quoted(WithoutTrailingBlanks(setting.name)) + " is set more than once");
    settings.push_back(std::move(setting));
  }
  return settings;
}

// PF_SWITCH is tested first, so a parameter with both type flags is called a switch.
std::string DescribeFlags(uint32_t flags) {
  const std::string role = ParamRole(flags);
  const std::string type = (flags & PF_SWITCH) ? "switch" : (flags & PF_FLOAT) ? "float" : "int";
  return role.empty() ? type : type + ", " + role;
}

std::string ParamRole(uint32_t flags) {
  struct Role {
    uint32_t bits;
    const char* text;
  };
  // Narrowest roles first: the key colour's components also carry PF_RED etc.
  static constexpr Role kRoles[] = {
      {PF_KEYCOLOR_A | PF_KEYCOLOR_B | PF_RED, "key colour red"},
      {PF_KEYCOLOR_A | PF_KEYCOLOR_B | PF_GREEN, "key colour green"},
      {PF_KEYCOLOR_A | PF_KEYCOLOR_B | PF_BLUE, "key colour blue"},
      {PF_RED, "red"},
      {PF_GREEN, "green"},
      {PF_BLUE, "blue"},
      {PF_POINT_X, "x position"},
      {PF_POINT_Y, "y position"},
      {PF_EDGE_LEFT, "left edge"},
      {PF_EDGE_TOP, "top edge"},
      {PF_EDGE_RIGHT, "right edge"},
      {PF_EDGE_BOTTOM, "bottom edge"},
  };
  // All bits of a role must be set. Testing for any shared bit would call a plain PF_RED parameter
  // "key colour red", the first row.
  for (const Role& role : kRoles)
    if ((flags & role.bits) == role.bits) return role.text;
  return "";
}

}  // namespace vfxcli
