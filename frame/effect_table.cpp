/*
 * Linear searches by name over the effect table and an effect's parameter rows. ValuesByName
 * resolves its names through RowNumber, so both match alike.
 */
#include "effect_table.h"

#include <stdexcept>
#include <string>

namespace {

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

const EffectDescriptor* FindEffect(std::string_view module) {
  for (const EffectEntry& entry : EveryEffect())
    if (module == entry.module) return entry.effect;
  return nullptr;
}

int32_t RowNumber(const EffectDescriptor& effect, std::string_view name) {
  if (effect.params == nullptr) return 0;
  // Case counts, and of two rows with equal names the lower number wins.
  for (int32_t n = 1; n <= effect.params->paramCount; ++n)
    if (WithoutTrailingBlanks(effect.rows[n - 1].name) == WithoutTrailingBlanks(name)) return n;
  return 0;
}

ParamValues ValuesByName(const EffectDescriptor& effect, std::initializer_list<NamedValue> settings) {
  ParamValues values;
  const auto set = [&](int32_t n, double value) {
    // The row's flag picks the setter: 2.7 becomes 2 in an int row.
    if ((effect.rows[n - 1].flags & PF_FLOAT) != 0) {
      values.SetFloat(n, static_cast<float>(value));
    } else {
      values.SetInt(n, static_cast<int32_t>(value));
    }
  };
  // Without a table no row is filled, and any setting throws below.
  const int32_t count = effect.params != nullptr ? effect.params->paramCount : 0;
  for (int32_t n = 1; n <= count; ++n) set(n, effect.rows[n - 1].startValue);
  // Applied after the start values so that they overwrite them; a name given twice keeps its later
  // value.
  for (const auto& [name, value] : settings) {
    const int32_t n = RowNumber(effect, name);
    if (n == 0) throw std::invalid_argument("no parameter \"" + std::string(name) + "\"");
    set(n, value);
  }
  return values;
}
