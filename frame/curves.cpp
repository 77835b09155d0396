// The three curve readers and the sample times. Pure arithmetic over a
// locked block; the reference host library compiles this file too, so its
// GetParamValueFloat reads exactly like ReadParamFloat.
#include <cstring>
#include <limits>

#include "params.h"

namespace {

struct Point {
  int32_t time;
  uint32_t bits;  // int32 or float, by the parameter's type
};

// A curve of the block that keeps every invariant the readers rely on.
struct Curve {
  const uint8_t* points;
  int32_t count;
  Point at(int32_t i) const {
    Point p;
    std::memcpy(&p.time, points + 8 * static_cast<size_t>(i), 4);
    std::memcpy(&p.bits, points + 8 * static_cast<size_t>(i) + 4, 4);
    return p;
  }
};

bool Int32At(ParamBlockView block, size_t offset, int32_t* value) {
  if (block.data == nullptr || offset > block.size || block.size - offset < 4) return false;
  std::memcpy(value, block.data + offset, 4);
  return true;
}

// Finds curve n inside the block. Fails for a parameter number below 1, a
// curve count below n, or any curve up to n whose points do not fit the block
// or number fewer than two; curve n must also have strictly increasing times
// ending at 1000 or later, so that every scan stops on a point.
bool FindCurve(ParamBlockView block, int32_t n, Curve* curve) {
  int32_t curveCount = 0;
  if (n < 1 || !Int32At(block, 4, &curveCount) || curveCount < n) return false;
  size_t offset = 8;
  for (int32_t i = 1;; ++i) {
    int32_t count = 0;
    if (!Int32At(block, offset, &count) || count < 2) return false;
    const size_t room = (block.size - offset - 4) / 8;
    if (static_cast<size_t>(count) > room) return false;
    if (i == n) {
      *curve = Curve{block.data + offset + 4, count};
      break;
    }
    offset += 4 + 8 * static_cast<size_t>(count);
  }
  for (int32_t i = 1; i < curve->count; ++i) {
    if (curve->at(i).time <= curve->at(i - 1).time) return false;
  }
  return curve->at(curve->count - 1).time >= 1000;
}

// t = x * 1000 truncated toward zero. Far-out times are pinned well outside
// 0..1000 first, so the conversion is always defined.
int32_t CurveTime(float x) {
  double t = static_cast<double>(x) * 1000.0;
  if (!(t > -1e9)) t = -1e9;  // also catches NaN
  if (t > 1e9) t = 1e9;
  return static_cast<int32_t>(t);
}

// The segment (prev, next) that the scan from point 1 stops on for time t.
void FindSegment(const Curve& curve, int32_t t, Point* prev, Point* next) {
  *prev = curve.at(0);
  *next = curve.at(1);
  for (int32_t i = 2; next->time < t && i < curve.count; ++i) {
    *prev = *next;
    *next = curve.at(i);
  }
}

int32_t WrappingSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

float FloatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// ((d / dt) * u) + vPrev in double precision, in exactly that order.
double IntegerSegmentValue(const Point& prev, const Point& next, int32_t t) {
  const int32_t vPrev = static_cast<int32_t>(prev.bits);
  const int32_t d = WrappingSub(static_cast<int32_t>(next.bits), vPrev);
  const int32_t dt = WrappingSub(next.time, prev.time);
  const int32_t u = WrappingSub(t, prev.time);
  return (static_cast<double>(d) / dt) * u + vPrev;
}

int32_t TruncateToInt32(double v) {
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t ClampTime(int32_t t) { return t > 1000 ? 1000 : (t < 0 ? 0 : t); }

}  // namespace

int32_t ReadParamInt(int32_t n, float x, ParamBlockView block, int32_t* result) {
  const int32_t t = CurveTime(x);
  Curve curve;
  if (!FindCurve(block, n, &curve) || t > 1000 || t < 0) return 0;
  Point prev, next;
  FindSegment(curve, t, &prev, &next);
  *result = TruncateToInt32(IntegerSegmentValue(prev, next, t));
  return 1;
}

int32_t ReadParamFloat(int32_t n, float x, ParamBlockView block, float* result) {
  const int32_t t = ClampTime(CurveTime(x));
  Curve curve;
  if (!FindCurve(block, n, &curve)) return 0;
  Point prev, next;
  FindSegment(curve, t, &prev, &next);
  const double vPrev = FloatOf(prev.bits);
  const double d = static_cast<double>(FloatOf(next.bits)) - vPrev;
  const int32_t dt = WrappingSub(next.time, prev.time);
  const int32_t u = WrappingSub(t, prev.time);
  *result = static_cast<float>((d / dt) * u + vPrev);
  return 1;
}

int32_t ReadParamIntAsFloat(int32_t n, float x, ParamBlockView block, float* result) {
  const int32_t t = ClampTime(CurveTime(x));
  Curve curve;
  if (!FindCurve(block, n, &curve)) return 0;
  Point prev, next;
  FindSegment(curve, t, &prev, &next);
  *result = static_cast<float>(IntegerSegmentValue(prev, next, t));
  return 1;
}

float FrameTime(const RenderRequest& request) {
  if (request.frameCount <= 0) return 0.0f;
  return static_cast<float>(static_cast<double>(request.frameIndex) / request.frameCount);
}

float HalfFrameLaterTime(const RenderRequest& request) {
  if (request.frameCount <= 0) return 0.0f;
  return static_cast<float>((static_cast<double>(request.frameIndex) + 0.5) / request.frameCount);
}

SampleTimes FieldSampleTimes(const RenderRequest& request) {
  const float now = FrameTime(request);
  const float later = HalfFrameLaterTime(request);
  return (request.flags & RF_FIELD_ORDER) != 0 ? SampleTimes{later, now} : SampleTimes{now, later};
}
