// What a plug-in module supplies to the frame: one constant descriptor. The
// frame (entry.cpp) answers every command from it, so an effect's folder
// holds texts, a table, parameter sampling and a kernel, and no protocol code.
#pragma once

#include "vfx.h"

struct SubEffect {
  const char* name;
  const char* description;
  const char* icon;  // bitmap resource name, "_1PICON1" or "_2PICON1"
};

// When CMD_RENDER ORs RF_DONE into flags.
enum class DoneTiming { BeforeSampling, AfterKernel, Never };

// What a module's render function gets for one CMD_RENDER.
struct RenderCall {
  RenderRequest& request;
  int32_t effectIndex;  // always within 1 .. subEffectCount
  TestAbortFn testAbort;         // null when the host library offers none
  ProgressIndicateFn progress;   // likewise
};

struct ModuleDescriptor {
  int32_t effectClass;
  int32_t sourceCount;
  int32_t renderMode;  // 0: result in target; 2: result over sourceA
  const SubEffect* subEffects;
  int32_t subEffectCount;
  const char* aboutLine;
  const char* aboutCaption;
  const ParamDefTable* params;  // null: no dialog, CMD_SETTINGS returns 1 at once
  DoneTiming done;
  // Samples the parameters (params.h) and runs the kernel.
  void (*render)(const RenderCall& call);
};

// Each module defines exactly one.
extern const ModuleDescriptor kModule;
