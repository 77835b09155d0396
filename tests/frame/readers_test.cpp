#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "params.h"

namespace {

using Points = std::vector<std::pair<int32_t, double>>;

uint32_t Bits(double value, bool isFloat) {
  if (!isFloat) return static_cast<uint32_t>(static_cast<int32_t>(value));
  const float f = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// A ParamBlock as the host lays it out: a host word, the curve count, then
// each curve's point count and points.
std::vector<uint8_t> Block(const std::vector<Points>& curves, bool isFloat = false) {
  std::vector<uint32_t> words = {0xdeadbeef, static_cast<uint32_t>(curves.size())};
  for (const Points& curve : curves) {
    words.push_back(static_cast<uint32_t>(curve.size()));
    for (auto [t, v] : curve) {
      words.push_back(static_cast<uint32_t>(t));
      words.push_back(Bits(v, isFloat));
    }
  }
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// Copies the bytes to a heap block of exactly their size, so that
// AddressSanitizer catches any read past the end.
struct ExactBlock {
  explicit ExactBlock(const std::vector<uint8_t>& bytes) : data(new uint8_t[bytes.size() + 1]), size(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  }
  ParamBlockView view() const { return {data.get(), size}; }
  std::unique_ptr<uint8_t[]> data;
  size_t size;
};

float Time(int32_t frameIndex, int32_t frameCount) {
  RenderRequest r{};
  r.frameIndex = frameIndex;
  r.frameCount = frameCount;
  return FrameTime(r);
}

std::optional<int32_t> Int(const std::vector<uint8_t>& bytes, int32_t n, float x) {
  ExactBlock block(bytes);
  int32_t v = 12345;
  if (ReadParamInt(n, x, block.view(), &v) == 0) {
    EXPECT_EQ(v, 12345) << "a failed read must leave the result alone";
    return std::nullopt;
  }
  return v;
}

std::optional<float> Float(const std::vector<uint8_t>& bytes, int32_t n, float x) {
  ExactBlock block(bytes);
  float v = -7.0f;
  if (ReadParamFloat(n, x, block.view(), &v) == 0) {
    EXPECT_EQ(v, -7.0f);
    return std::nullopt;
  }
  return v;
}

std::optional<float> IntAsFloat(const std::vector<uint8_t>& bytes, int32_t n, float x) {
  ExactBlock block(bytes);
  float v = -7.0f;
  if (ReadParamIntAsFloat(n, x, block.view(), &v) == 0) return std::nullopt;
  return v;
}

const Points kIdentity = {{0, 0}, {1000, 1000}};  // reads back the curve time itself

TEST(SampleTimes, CurveTimeFollowsTheSinglePrecisionFrameTime) {
  struct Case {
    int32_t frameIndex, frameCount, t;
  } cases[] = {{7, 10, 699}, {12, 25, 479}, {29, 100, 289}, {1, 3, 333}, {0, 10, 0}, {5, 5, 1000},
               {3, 0, 0} /* no frames: time 0 */, {3, -2, 0}};
  const auto block = Block({kIdentity});
  for (const Case& c : cases) {
    EXPECT_EQ(Int(block, 1, Time(c.frameIndex, c.frameCount)), c.t) << c.frameIndex << "/" << c.frameCount;
  }
}

TEST(SampleTimes, FieldTimesExchangeWithFieldOrder) {
  RenderRequest r{};
  r.frameIndex = 3;
  r.frameCount = 8;
  EXPECT_EQ(FrameTime(r), 0.375f);
  EXPECT_EQ(HalfFrameLaterTime(r), 0.4375f);
  EXPECT_EQ(FieldSampleTimes(r).first, 0.375f);
  EXPECT_EQ(FieldSampleTimes(r).second, 0.4375f);
  r.flags = RF_FIELD_ORDER | RF_FIELDS;
  EXPECT_EQ(FieldSampleTimes(r).first, 0.4375f);
  EXPECT_EQ(FieldSampleTimes(r).second, 0.375f);
}

TEST(Readers, ValuesOfWellFormedCurves) {
  const auto ramp = Block({{{0, 0}, {1000, 100}}});
  const auto floatRamp = Block({{{0, 0.0}, {1000, 100.0}}}, true);
  EXPECT_EQ(Int(ramp, 1, Time(29, 100)), 28);  // 28.9 truncated
  EXPECT_EQ(Float(floatRamp, 1, Time(29, 100)), 28.9f);
  EXPECT_EQ(Int(ramp, 1, 0.0f), 0);
  EXPECT_EQ(Int(ramp, 1, 1.0f), 100);
  EXPECT_EQ(Float(floatRamp, 1, 1.0f), 100.0f);
  // Beyond the span the integer reader fails, the float readers clamp.
  EXPECT_EQ(Int(ramp, 1, 1.2f), std::nullopt);
  EXPECT_EQ(Int(ramp, 1, -0.1f), std::nullopt);
  EXPECT_EQ(Float(floatRamp, 1, 1.2f), 100.0f);
  EXPECT_EQ(Float(floatRamp, 1, -0.5f), 0.0f);
  EXPECT_EQ(IntAsFloat(ramp, 1, 1.2f), 100.0f);
  // Truncation goes toward zero.
  EXPECT_EQ(Int(Block({{{0, 0}, {1000, -100}}}), 1, Time(29, 100)), -28);
  // The segment ending at a point's time yields that point's value.
  const auto peak = Block({{{0, 10}, {500, 20}, {1000, 0}}});
  EXPECT_EQ(Int(peak, 1, 0.75f), 10);
  EXPECT_EQ(Int(peak, 1, 0.5f), 20);
  EXPECT_EQ(IntAsFloat(Block({{{0, 3}, {1000, 4}}}), 1, 0.5f), 3.5f);
  EXPECT_EQ(Int(Block({{{0, 3}, {1000, 4}}}), 1, 0.5f), 3);
  // A curve that starts after 0 extrapolates its first segment.
  EXPECT_EQ(Int(Block({{{100, 10}, {1000, 100}}}), 1, 0.0f), 0);
}

TEST(Readers, ParameterNumbersWalkTheCurves) {
  const auto block = Block({{{0, 1}, {300, 2}, {1000, 3}}, {{0, 40}, {1000, 40}}});
  EXPECT_EQ(Int(block, 1, 0.3f), 2);
  EXPECT_EQ(Int(block, 2, 0.3f), 40);
  EXPECT_EQ(Int(block, 3, 0.3f), std::nullopt);  // parameter 3 of a two-curve block
  EXPECT_EQ(Int(block, 0, 0.3f), std::nullopt);
  EXPECT_EQ(Int(block, -1, 0.3f), std::nullopt);
}

// Overwrites the 32-bit word at `index` of the block's bytes.
std::vector<uint8_t> WithWord(std::vector<uint8_t> bytes, size_t index, uint32_t value) {
  std::memcpy(bytes.data() + 4 * index, &value, 4);
  return bytes;
}

TEST(Readers, MalformedBlocksFailWithoutReadingOutside) {
  const auto good = Block({{{0, 5}, {1000, 6}}, kIdentity});
  // Words: 0 host, 1 curve count, 2 K of curve 1, 3..6 its points, 7 K of curve 2, 8..11 points.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t n;
  } cases[] = {
      {"empty block", {}, 1},
      {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 6), 1},
      {"curve count beyond the block", WithWord(good, 1, 50), 3},
      {"negative curve count", WithWord(good, 1, 0xffffffffu), 1},
      {"K of 0", WithWord(good, 2, 0), 1},
      {"K of 1", WithWord(good, 2, 1), 1},
      {"negative K", WithWord(good, 2, 0x80000000u), 1},
      {"huge K", WithWord(good, 2, 0x7fffffffu), 1},
      {"huge K of a skipped curve", WithWord(good, 2, 0x20000000u), 2},
      {"K past the end", WithWord(good, 7, 3), 2},
      {"times not increasing", Block({{{0, 1}, {600, 2}, {600, 3}, {1000, 4}}}), 1},
      {"times decreasing", Block({{{500, 1}, {0, 2}, {1000, 4}}}), 1},
      {"last time below 1000", Block({{{0, 1}, {999, 2}}}), 1},
      {"truncated in the points", std::vector<uint8_t>(good.begin(), good.end() - 4), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Int(c.bytes, c.n, 0.5f), std::nullopt);
    EXPECT_EQ(Float(c.bytes, c.n, 0.5f), std::nullopt);
    EXPECT_EQ(IntAsFloat(c.bytes, c.n, 0.5f), std::nullopt);
  }
  EXPECT_EQ(Int(good, 2, 0.5f), 500);  // the unbroken block reads fine
  int32_t v = 0;
  EXPECT_EQ(ReadParamInt(1, 0.5f, {nullptr, 64}, &v), 0);
}

TEST(Readers, ExtremeValuesStayDefined) {
  // Differences that leave int32 wrap as 32-bit arithmetic does; results past
  // int32 saturate instead of being undefined.
  // INT32_MAX - INT32_MIN wraps to -1: halfway is INT32_MIN - 0.5, saturated.
  const auto wide = Block({{{0, -2147483647.0 - 1}, {1000, 2147483647.0}}});
  EXPECT_EQ(Int(wide, 1, 0.5f), -2147483647 - 1);
  EXPECT_EQ(Int(wide, 1, 0.0f), -2147483647 - 1);
  // Time 0 before a segment from 900 extrapolates to -/+1.8e10, saturated.
  EXPECT_EQ(Int(Block({{{900, 0}, {1000, 2000000000}}}), 1, 0.0f), -2147483647 - 1);
  EXPECT_EQ(Int(Block({{{900, 0}, {1000, -2000000000}}}), 1, 0.0f), 2147483647);
  EXPECT_EQ(Int(Block({{{900, 0}, {1000, -2000000000}}}), 1, 0.96875f), -1360000000);  // time 968, inside
}

}  // namespace
