#include "param_map.h"

#include <algorithm>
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

bool IsColourRun(const EffectDescriptor& effect, int32_t n) {
  return n + 2 <= effect.params->paramCount && (RowOf(effect, n).flags & PF_RED) != 0 &&
         (RowOf(effect, n + 1).flags & PF_GREEN) != 0 && (RowOf(effect, n + 2).flags & PF_BLUE) != 0;
}

// Written with a real minus sign, as the ranges read in an editor's panel.
std::string Number(int32_t value) {
  return value < 0 ? "\u2212" + std::to_string(-static_cast<int64_t>(value)) : std::to_string(value);
}

std::string RangeText(const Row& row, const char* unit) {
  std::string text = Number(row.min) + " to " + Number(row.max);
  if (unit != nullptr && *unit != '\0') text += std::string(" ") + unit;
  return text;
}

double Clamped(double d) { return std::isnan(d) ? 0.0 : std::clamp(d, 0.0, 1.0); }

}  // namespace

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
    if (IsColourRun(effect, n)) {
      const bool key = (row.flags & (PF_KEYCOLOR_A | PF_KEYCOLOR_B)) != 0;
      params.push_back({Kind::Colour, n, key ? "Key Color" : "Color",
                        "Red, green and blue, " + RangeText(row, nullptr) + " each"});
      n += 2;
    } else if ((row.flags & PF_SWITCH) != 0) {
      params.push_back({Kind::Switch, n, TrimmedName(row.name), TrimmedName(row.name) + ", on or off"});
    } else {
      params.push_back({Kind::Number, n, TrimmedName(row.name), TrimmedName(row.name) + ", " + RangeText(row, unit)});
    }
  }
  return params;
}

double NormalisedOf(const EffectDescriptor& effect, int32_t n, double value) {
  const Row row = RowOf(effect, n);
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
    values.SetInt(n, static_cast<int32_t>(std::lround(value)));
  }
}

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
