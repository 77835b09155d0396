// Runs a check once on every kernel path this processor has, each forced in
// turn, so one test compares every path with the oracle.
#pragma once

#include <gtest/gtest.h>

#include "kernel_paths.h"

namespace vfxtest {

template <class Check>
void OnEveryKernelPath(Check check) {
  for (KernelPath path : kKernelPaths) {
    if (!ProcessorHas(path)) continue;
    ScopedKernelPath forced(path);
    SCOPED_TRACE(KernelPathName(path));
    check();
  }
}

}  // namespace vfxtest
