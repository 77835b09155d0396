// The one table of every effect: settings by name become the values an
// effect's call takes, and the units its words give are what the effect
// does, measured on frames through that call.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "effect_table.h"
#include "haloedge_kernel.h"

namespace {

const EffectDescriptor& Effect(const char* module) {
  const EffectDescriptor* effect = FindEffect(module);
  if (effect == nullptr) throw std::invalid_argument(std::string("no effect ") + module);
  return *effect;
}

const char* UnitOf(const char* module, const char* param) {
  const EffectDescriptor& effect = Effect(module);
  const int32_t n = RowNumber(effect, param);
  return n != 0 ? effect.rows[n - 1].unit : "(no such parameter)";
}

}  // namespace

TEST(EffectTable, HoldsEveryEffectOnceByItsModuleName) {
  std::vector<std::string> modules;
  for (const EffectEntry& entry : EveryEffect()) {
    ASSERT_NE(entry.effect, nullptr) << entry.module;
    EXPECT_EQ(FindEffect(entry.module), entry.effect);
    EXPECT_EQ(std::string(entry.folder).rfind("effects/", 0), 0u) << entry.folder;
    EXPECT_EQ(std::string(entry.folder).substr(std::string(entry.folder).rfind('/') + 1), entry.module);
    modules.push_back(entry.module);
  }
  std::sort(modules.begin(), modules.end());
  EXPECT_EQ(std::adjacent_find(modules.begin(), modules.end()), modules.end()) << "a module twice";
  EXPECT_NE(FindEffect("rgbkeyer"), nullptr);
  EXPECT_EQ(FindEffect("Lighten"), nullptr);  // callers fold the case
  EXPECT_EQ(FindEffect("nothing"), nullptr);
}

TEST(EffectTable, SettingsByNameOverTheStartValues) {
  const EffectDescriptor& border = Effect("border");
  const ParamValues start = ValuesByName(border, {});
  EXPECT_EQ(start.Int(4), 255);  // Alpha
  EXPECT_EQ(start.Float(5), 5.0f);
  // Names as --set takes them: trailing blanks ignored on either side.
  const ParamValues set = ValuesByName(border, {{"Red", 245}, {"Horizontal Width ", 12.5}});
  EXPECT_EQ(set.Int(1), 245);
  EXPECT_EQ(set.Int(2), 0);
  EXPECT_EQ(set.Float(5), 12.5f);
  EXPECT_EQ(ValuesByName(Effect("add"), {{"Strength", 30.9}}).Int(1), 30);  // "Strength " row, truncated
  EXPECT_THROW(ValuesByName(border, {{"Width", 1}}), std::invalid_argument);
  EXPECT_THROW(ValuesByName(Effect("grayscale"), {{"Red", 1}}), std::invalid_argument);
}

// Each unit as the words give it, and a measurement through the effect's own
// call: 10 % of half a 240-row frame is a band of 12 rows.
TEST(EffectWords, UnitsAreWhatTheEffectsDo) {
  static constexpr int32_t kHeight = 240, kWidth = 320;
  static constexpr Pixel kGrey = MakePixel(255, 100, 100, 100);
  // `module` with one setting over a grey frame, in place.
  const auto run = [](const char* module, const char* param, double value) {
    std::vector<Pixel> frame(static_cast<size_t>(kHeight) * kWidth, kGrey);
    FrameValues values;
    values.first = values.second = ValuesByName(Effect(module), {{param, value}});
    Effect(module).apply(values, {frame.data(), nullptr, nullptr, kHeight, kWidth, 1, false, nullptr, nullptr});
    return frame;
  };
  const auto at = [](const std::vector<Pixel>& frame, int32_t y, int32_t x) {
    return frame[static_cast<size_t>(y) * kWidth + x];
  };
  struct Case {
    const char* module;
    const char* param;
    double value;
    const char* unit;
    std::function<int32_t(const std::vector<Pixel>&)> measure;
    int32_t expected;
  };
  const Case cases[] = {
      {"border", "Horizontal Width", 10, "% of half the frame height",
       [&](const std::vector<Pixel>& f) {
         int32_t rows = 0;
         while (rows < kHeight && at(f, rows, kWidth / 2) != kGrey) ++rows;
         return rows;
       },
       12},
      {"border", "Vertical Width", 10, "% of half the frame width",
       [&](const std::vector<Pixel>& f) {
         int32_t columns = 0;
         while (columns < kWidth && at(f, kHeight / 2, columns) != kGrey) ++columns;
         return columns;
       },
       16},
      // -25 % of the width from the centre: column 160 - 80.
      {"crop", "Left", -25, "% of the frame width from the centre",
       [&](const std::vector<Pixel>& f) {
         int32_t x = 0;
         while (x < kWidth && at(f, kHeight / 2, x) != kGrey) ++x;
         return x;
       },
       80},
      // 50 % of full scale added to 100: 100 + 127.
      {"lighten", "Brightness", 50, "% of full scale",
       [&](const std::vector<Pixel>& f) { return static_cast<int32_t>(RedOf(at(f, 0, 0))); }, 227},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.param);
    EXPECT_STREQ(UnitOf(c.module, c.param), c.unit);
    EXPECT_EQ(c.measure(run(c.module, c.param, c.value)), c.expected);
  }
  // The glow's window: 10 % of half the diagonal of a 300 x 400 frame (250) is 25.
  EXPECT_STREQ(UnitOf("haloedge", "Thickness"), "% of half the frame diagonal");
  EXPECT_EQ(GlowWindowSize(10, 300, 400), 25);
}
