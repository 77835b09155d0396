// The built vfx program the cli tests run.
#pragma once

#include <string>

#include "module_harness.h"

inline std::string VfxPath() {
#if defined(_WIN32)
  return vfxtest::HostDir() + "vfx.exe";
#else
  return vfxtest::HostDir() + "vfx";
#endif
}
