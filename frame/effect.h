// What every protocol that carries an effect knows of it: its texts, its
// parameter rows, and how one frame's plain values become a kernel call. The
// .vfx frame samples keyframe curves into values; the frei0r adapter maps its
// own parameters into the same values. Both then call `apply`, so the
// arithmetic between a value and the kernel exists once. Pure data: no
// platform header.
#pragma once

#include <array>
#include <cstdint>

#include "vfx.h"

struct SubEffect {
  const char* name;
  const char* description;
  const char* icon;  // bitmap resource name, "_1PICON1" or "_2PICON1"
};

// The most parameter rows an effect has.
constexpr int32_t kMaxParams = 8;

// One sample of every parameter, row n at index n - 1, as the kernel call
// takes it: an int32 or a float, both held exactly in a double. A value is
// read back the way it was stored (an int row may also be read as a float).
class ParamValues {
 public:
  void SetInt(int32_t n, int32_t value) { values_[Index(n)] = value; }
  void SetFloat(int32_t n, float value) { values_[Index(n)] = value; }
  int32_t Int(int32_t n) const { return static_cast<int32_t>(values_[Index(n)]); }
  float Float(int32_t n) const { return static_cast<float>(values_[Index(n)]); }

 private:
  static constexpr size_t Index(int32_t n) { return static_cast<size_t>(n - 1); }
  std::array<double, kMaxParams> values_{};
};

// One frame's values: `first` is the frame's (and field 1's); `second` is
// field 2's, for effects that sample the two fields apart. A protocol without
// fields gives both the same values.
struct FrameValues {
  ParamValues first;
  ParamValues second;
};

// The frames and callbacks of one kernel call. Frames are `height` rows of
// `width` Pixels; a null callback is skipped.
struct KernelFrame {
  Pixel* sourceA;
  Pixel* sourceB;
  Pixel* target;
  int32_t height;
  int32_t width;
  int32_t effectIndex;  // 1 .. subEffectCount
  bool fields;          // rendered field by field (RF_FIELDS)
  TestAbortFn testAbort;
  ProgressIndicateFn progress;
};

struct EffectDescriptor {
  const SubEffect* subEffects;
  int32_t subEffectCount;
  int32_t sourceCount;
  int32_t renderMode;  // 0: result in target; 2: result over sourceA
  // The parameter table (null: no parameters), and per row the unit of its
  // native value ("%" and the like; "" for a switch or a plain number).
  const ParamDefTable* params;
  const char* const* units;
  // Runs the kernel with one frame's values.
  void (*apply)(const FrameValues& values, const KernelFrame& frame);
};

// Each effect defines exactly one, in its NAME.cpp.
extern const EffectDescriptor kEffect;
