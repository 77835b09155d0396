/*
 * Turns each run of table rows into one host parameter and converts between the host's 0 to 1
 * numbers and native values. ParamsOf walks the table once and records each parameter's first row.
 * DefaultSetting, SetRow and ValuesOf then go back to the table through that row number, so a
 * parameter list must be used with the effect it was built from. Settings are matched to
 * parameters by position, while rows count from 1 and a colour takes three, so the two numberings
 * drift apart after a colour.
 */
#include "param_map.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace vfxfrei0r {

namespace {

struct Row {
  const char* name;
  int32_t min, max, start;
  uint32_t flags;
};

Row RowOf(const EffectDescriptor& effect, int32_t n) {
  const ParamDefTable& t = *effect.params;
  const size_t i = static_cast<size_t>(n - 1);
  return {t.paramNames[i], t.minValues[i], t.maxValues[i], t.startValues[i], t.paramFlags[i]};
}

// The length test comes first, so a red row near the table's end never reads past it. A red row
// without green and blue right behind it is treated as a switch or number.
bool IsColourRun(const EffectDescriptor& effect, int32_t n) {
  return n + 2 <= effect.params->paramCount && (RowOf(effect, n).flags & PF_RED) != 0 &&
         (RowOf(effect, n + 1).flags & PF_GREEN) != 0 && (RowOf(effect, n + 2).flags & PF_BLUE) != 0;
}

// Written with a real minus sign, as the ranges read in an editor's panel.
std::string Number(int32_t value) {
  // Widened before negating, because the lowest int32_t has no positive counterpart in 32 bits.
  return value < 0 ? "\u2212" + std::to_string(-static_cast<int64_t>(value)) : std::to_string(value);
}

std::string WithUnit(const std::string& number, const char* unit) {
  return unit != nullptr && *unit != '\0' ? number + " " + unit : number;
}

std::string RangeText(const Row& row, const char* unit) { return WithUnit(Number(row.min) + " to " + Number(row.max), unit); }

// A native value as the panels read it: a real minus sign, and a plus sign
// where the range also goes below 0.
std::string Signed(const Row& row, double value) {
  // The sign is taken off first because to_chars would write an ASCII hyphen; zero gets no sign.
  const std::string text = DecimalText(std::abs(value));
  if (value < 0) return "\u2212" + text;
  return row.min < 0 && value > 0 ? "+" + text : text;
}

// How a host's d in [0, 1] reads natively: "0 = −100, 0.5 = 0, 1 = +100".
std::string MappingText(const Row& row) {
  // Worked in double so that a wide range cannot overflow and an odd one keeps its half: 0 to 255
  // gives 127.5.
  const double middle = row.min + (static_cast<double>(row.max) - row.min) / 2;
  return "0 = " + Signed(row, row.min) + ", 0.5 = " + Signed(row, middle) + ", 1 = " + Signed(row, row.max);
}

// NaN needs its own test, since std::clamp would hand it back unchanged.
double Clamped(double d) { return std::isnan(d) ? 0.0 : std::clamp(d, 0.0, 1.0); }

}  // namespace

std::string DecimalText(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string ShiftedReading(const EffectDescriptor& effect, int32_t n) {
  const Row row = RowOf(effect, n);
  const char* unit = effect.rows[n - 1].unit;
  const int64_t range = static_cast<int64_t>(row.max) - row.min;
  std::string text = "0 to " + std::to_string(range) + " for " + RangeText(row, unit) + ", the value " +
                     (row.min < 0 ? "+ " + std::to_string(-static_cast<int64_t>(row.min))
                                  : "\u2212 " + std::to_string(row.min)) +
                     ": 0 = " + Signed(row, row.min);
  // Zero is listed only when strictly inside the range; at either end it is already in the text.
  if (row.min < 0 && row.max > 0) text += ", " + std::to_string(-static_cast<int64_t>(row.min)) + " = 0";
  return text + ", " + std::to_string(range) + " = " + Signed(row, row.max);
}

std::string HostName(const std::string& name) {
  std::string text;
  bool gap = false;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      // The hyphen waits for the next letter or digit, so leading and trailing runs leave none.
      if (gap && !text.empty()) text += '-';
      text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      gap = false;
    } else {
      gap = true;
    }
  }
  return text;
}

std::string TrimmedName(const char* name) {
  std::string text = name;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<Frei0rParam> ParamsOf(const EffectDescriptor& effect) {
  std::vector<Frei0rParam> params;
  if (effect.params == nullptr) return params;
  for (int32_t n = 1; n <= effect.params->paramCount; ++n) {
    const Row row = RowOf(effect, n);
    const char* unit = effect.rows[n - 1].unit;
    // Tested before the switch flag, and the text's range comes from the red row alone.
    if (IsColourRun(effect, n)) {
      const bool key = (row.flags & (PF_KEYCOLOR_A | PF_KEYCOLOR_B)) != 0;
      const std::string name = key ? "Key Color" : "Color";
      params.push_back({Kind::Colour, n, HostName(name), name,
                        "Red, green and blue, " + RangeText(row, nullptr) + " each: " + MappingText(row)});
      // With the loop's own step this passes the green and blue rows.
      n += 2;
    } else if ((row.flags & PF_SWITCH) != 0) {
      const std::string name = TrimmedName(row.name);
      params.push_back({Kind::Switch, n, HostName(name), name, name + ", on or off"});
    } else {
      const std::string name = TrimmedName(row.name);
      params.push_back({Kind::Number, n, HostName(name), name, name + ", " + RangeText(row, unit) + ": " + MappingText(row)});
    }
  }
  return params;
}

double NormalisedOf(const EffectDescriptor& effect, int32_t n, double value) {
  const Row row = RowOf(effect, n);
  // An empty range would divide by zero. Values outside a range are not clamped: 150 in −100 to
  // 100 gives 1.25.
  if (row.max == row.min) return 0.0;
  return (value - row.min) / (static_cast<double>(row.max) - row.min);
}

Setting DefaultSetting(const EffectDescriptor& effect, const Frei0rParam& param) {
  Setting setting;
  const Row row = RowOf(effect, param.row);
  switch (param.kind) {
    case Kind::Number:
      setting.number = NormalisedOf(effect, param.row, row.start);
      break;
    case Kind::Switch:
      setting.number = row.start != row.min ? 1.0 : 0.0;
      break;
    case Kind::Colour:
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t n = param.row + c;
        setting.colour[c] = static_cast<float>(NormalisedOf(effect, n, RowOf(effect, n).start));
      }
      break;
  }
  return setting;
}

void SetRow(const EffectDescriptor& effect, int32_t n, double d, ParamValues& values) {
  const Row row = RowOf(effect, n);
  const double value = row.min + Clamped(d) * (static_cast<double>(row.max) - row.min);
  if ((row.flags & PF_FLOAT) != 0) {
    values.SetFloat(n, static_cast<float>(value));
  } else {
    // Halves round away from zero: d = 0.5 on 0 to 255 is 127.5, stored as 128.
    values.SetInt(n, static_cast<int32_t>(std::lround(value)));
  }
}

// `settings` needs at least as many entries as `params`, in the same order; the sizes are not
// checked.
ParamValues ValuesOf(const EffectDescriptor& effect, const std::vector<Frei0rParam>& params,
                     const std::vector<Setting>& settings) {
  ParamValues values;
  for (size_t i = 0; i < params.size(); ++i) {
    const Frei0rParam& param = params[i];
    const Setting& setting = settings[i];
    switch (param.kind) {
      case Kind::Number:
        SetRow(effect, param.row, setting.number, values);
        break;
      case Kind::Switch:
        // Snapped to an end of the range first, so a switch row gets its minimum or maximum and
        // nothing between.
        SetRow(effect, param.row, setting.number >= 0.5 ? 1.0 : 0.0, values);
        break;
      case Kind::Colour:
        for (int32_t c = 0; c < 3; ++c) SetRow(effect, param.row + c, setting.colour[c], values);
        break;
    }
  }
  return values;
}

}  // namespace vfxfrei0r
