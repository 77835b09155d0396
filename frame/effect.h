// What every protocol that carries an effect knows of it: its texts, its
// parameter rows, and how one frame's plain values become a kernel call. The
// .vfx frame samples keyframe curves into values; the frei0r adapter maps its
// own parameters into the same values. Both then call `apply`, so the
// arithmetic between a value and the kernel exists once. Pure data: no
// platform header.
#pragma once

#include <array>
#include <cstdint>
#include <span>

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

// Units several effects' rows share: what a value of 1 counts.
namespace units {
inline constexpr const char* kPercent = "%";
inline constexpr const char* kFullScale = "% of full scale";
inline constexpr const char* kDiagonal = "% of the frame diagonal";
inline constexpr const char* kLevel = "channel level";
inline constexpr const char* kSwitch = "0 off, 1 on";
inline constexpr const char* kFromCentreX = "% of the frame width from the centre";
inline constexpr const char* kFromCentreY = "% of the frame height from the centre";
}  // namespace units

// One input of an effect, in words: its role ("displacement map"), the file
// name the examples give it ("map"), and what the effect does with it.
struct InputWords {
  const char* role;
  const char* file;
  const char* about;
};

// Settings worth a picture beside the start values on the demo page, where
// the start values hide what an effect does or two sub-effects look alike.
struct ShowcaseWords {
  int32_t effectIndex;  // the sub-effect it is for; 0: every one
  const char* caption;
  const char* settings[6];  // as --set takes them, null-terminated
};

// What an effect is for people beyond its parameters' words: read by
// `vfx help` and `describe`, the demo page and every host's descriptions.
struct EffectWords {
  InputWords inputs[2];  // the first and the second source; the second all null for one source
  const char* still[5];  // NAME=VALUE of --set for a still, null-terminated
  const char* animated;  // NAME=TIME:VALUE,... animating one parameter; null without parameters
  const char* animatedText;  // what `animated` does
  std::span<const ShowcaseWords> showcases;
  // What a field render does, for an effect that renders each field on its
  // own; null: the effect renders the whole frame, both fields alike.
  const char* fields = nullptr;
  // Said when a field render animates the effect, for an effect that reads
  // the field order its own way; null: it follows the frame's order.
  const char* fieldOrder = nullptr;
  // The demo's strip over the span, as --set takes them: one setting
  // keyframed from the span's start to its end (NAME=0:FROM,1000:TO), any
  // others held. Empty: the demo chooses from the table alone.
  std::span<const char* const> strip = {};
};

struct EffectDescriptor {
  const SubEffect* subEffects;
  int32_t subEffectCount;
  int32_t sourceCount;
  int32_t renderMode;  // 0: result in target; 2: result over sourceA
  // The parameter table (null: no parameters) and the rows it was made
  // from, each with its unit and sentence.
  const ParamDefTable* params;
  const ParamDef* rows;
  const EffectWords* words;
  // Runs the kernel with one frame's values.
  void (*apply)(const FrameValues& values, const KernelFrame& frame);
  // Every pixel of the result comes from the same pixel of the sources and
  // the values alone, wherever it lies and whatever the frame's size: any
  // rows of a frame render as a frame of their own, with the same bytes.
  bool pixelwise = false;
  // Optional, for a host that renders without callbacks or fields and keeps
  // its input (the frei0r adapter): apply's result in target, sourceA only
  // read, the two apart. False where its working memory cannot be had, with
  // target as it was.
  bool (*applyKeepingSource)(const FrameValues& values, const KernelFrame& frame) = nullptr;
};

// Each effect defines exactly one, in its NAME.cpp, as effects::NAME::kEffect,
// so that a program may hold every effect at once (effect_table.h). A program
// built around one effect (its module, its frei0r plug-ins, its fuzz target)
// is compiled with VFX_EFFECT_NAMESPACE=NAME and calls it kEffect.
#ifdef VFX_EFFECT_NAMESPACE
namespace effects::VFX_EFFECT_NAMESPACE {
extern const EffectDescriptor kEffect;
}
using effects::VFX_EFFECT_NAMESPACE::kEffect;
#endif
