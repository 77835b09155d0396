// How an effect's parameter table appears to a frei0r host, and how the
// host's settings become the effect's values. Every frei0r value is a number
// d in [0, 1] (or three, for a colour) mapped linearly onto the row's native
// range, so the mapping is written once here for every effect.
#pragma once

#include <string>
#include <vector>

#include "effect.h"

namespace vfxfrei0r {

enum class Kind {
  Number,  // one row; a double
  Switch,  // one PF_SWITCH row; a bool
  Colour,  // a PF_RED, PF_GREEN, PF_BLUE run of three rows; a colour
};

struct Frei0rParam {
  Kind kind;
  int32_t row;  // the (first) table row, counted from 1
  std::string name;         // as hosts address it: "red-cyan", the same as a GStreamer property
  std::string displayName;  // as panels show it: "Red - Cyan"
  std::string explanation;  // the native range and unit, and how d in [0, 1] maps onto it
};

// What a host set: `number` for a number or switch, `colour` (red, green,
// blue) for a colour. Kept exactly as set; clamping happens on conversion.
struct Setting {
  double number = 0.0;
  float colour[3] = {0.0f, 0.0f, 0.0f};
};

// The frei0r parameters of an effect, in table order.
std::vector<Frei0rParam> ParamsOf(const EffectDescriptor& effect);

// A parameter's setting at the row's start value.
Setting DefaultSetting(const EffectDescriptor& effect, const Frei0rParam& param);

// d in [0, 1] (clamped; not a number counts as 0) onto row n's range: ints
// rounded to the nearest, PF_FLOAT rows converted to float.
void SetRow(const EffectDescriptor& effect, int32_t n, double d, ParamValues& values);

// Every row's value from the settings, one per parameter of ParamsOf.
ParamValues ValuesOf(const EffectDescriptor& effect, const std::vector<Frei0rParam>& params,
                     const std::vector<Setting>& settings);

// The d that gives row n's native value `value` (for defaults and editors).
double NormalisedOf(const EffectDescriptor& effect, int32_t n, double value);

// The shortest decimal text that reads back as exactly `value`.
std::string DecimalText(double value);

// How row n reads when shown as its distance from the minimum, for hosts
// that cannot shift a range: "0 to 200 for −100 to 100 %, the value + 100:
// 0 = −100, 100 = 0, 200 = +100".
std::string ShiftedReading(const EffectDescriptor& effect, int32_t n);

// A name every host keeps as it is: lower-case letters and digits, each run
// of anything else one hyphen ("Red - Cyan" is "red-cyan").
std::string HostName(const std::string& name);

// A table name without its trailing blanks ("Strength " is "Strength").
std::string TrimmedName(const char* name);

}  // namespace vfxfrei0r
