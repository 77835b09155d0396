// What a plug-in module supplies to the frame: one constant descriptor. The
// frame (entry.cpp) answers every command from it, so an effect's module file
// holds its dialog table and parameter sampling, and no protocol code.
#pragma once

#include "effect.h"
#include "vfx.h"

// When CMD_RENDER ORs RF_DONE into flags.
enum class DoneTiming { BeforeSampling, AfterKernel, Never };

// What a module's render function gets for one CMD_RENDER.
struct RenderCall {
  RenderRequest& request;
  int32_t effectIndex;  // always within 1 .. subEffectCount
  TestAbortFn testAbort;         // null when the host library offers none
  ProgressIndicateFn progress;   // likewise
};

// The request's frames and the call's callbacks, as a kernel call takes them.
inline KernelFrame FrameOf(const RenderCall& call) {
  const RenderRequest& r = call.request;
  return {r.sourceA, r.sourceB,        r.target,       r.height, r.width,
          call.effectIndex, (r.flags & RF_FIELDS) != 0, call.testAbort, call.progress};
}

// How the frame samples the effect's rows before it calls the effect's apply.
enum class Sampling {
  AtFrameTime,       // every row once, at frameIndex / frameCount
  AtBothFieldTimes,  // every row at the first sample time (first) and the second (second)
  Custom,            // the module's render samples and renders
};

struct ModuleDescriptor {
  const EffectDescriptor* effect;  // texts, sources, render mode and parameter table
  int32_t effectClass;
  const char* aboutLine;
  const char* aboutCaption;
  DoneTiming done;
  Sampling sampling;
  // Per row, what a failed read (or no ParamBlock) gives; null: 0 for every row.
  const float* fallbacks = nullptr;
  // Sampling::Custom only: samples the parameters (params.h) and runs the
  // kernel, mostly through the effect's apply.
  void (*render)(const RenderCall& call) = nullptr;
};

// Each module defines exactly one.
extern const ModuleDescriptor kModule;
