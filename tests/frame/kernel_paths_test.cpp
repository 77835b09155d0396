/*
 * Checks how the kernel path is chosen and overridden. WidestPath is tried as a pure function of a
 * cap and two processor features, while ActiveKernelPath holds the choice of the running process.
 * ScopedKernelPath replaces that choice until its scope ends, so scopes must nest.
 */
#include <gtest/gtest.h>

#include "kernel_paths.h"

TEST(KernelPaths, WidestPathHonoursTheProcessorAndTheCap) {
  struct Case {
    const char* cap;
    bool sse2, avx2;
    KernelPath path;
  } cases[] = {
      {nullptr, true, true, KernelPath::kAvx2},  {nullptr, true, false, KernelPath::kSse2},
      {nullptr, false, false, KernelPath::kPlain}, {"plain", true, true, KernelPath::kPlain},
      {"sse2", true, true, KernelPath::kSse2},   {"sse2", false, false, KernelPath::kPlain},
      {"avx2", true, false, KernelPath::kSse2},  {"", true, true, KernelPath::kAvx2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WidestPath(c.cap, c.sse2, c.avx2), c.path) << (c.cap ? c.cap : "unset") << c.sse2 << c.avx2;
  }
}

TEST(KernelPaths, ScopedPathForcesAndRestores) {
  const KernelPath chosen = ActiveKernelPath();
  EXPECT_TRUE(ProcessorHas(chosen));
  {
    ScopedKernelPath plain(KernelPath::kPlain);
    EXPECT_EQ(ActiveKernelPath(), KernelPath::kPlain);
    {
      // No kernel runs in this scope, so forcing SSE2 needs no processor support here.
      ScopedKernelPath sse2(KernelPath::kSse2);
      EXPECT_EQ(ActiveKernelPath(), KernelPath::kSse2);
    }
    EXPECT_EQ(ActiveKernelPath(), KernelPath::kPlain);
  }
  EXPECT_EQ(ActiveKernelPath(), chosen);
}

// The variable is read once, at the first kernel call: this process starts
// with it set when ctest runs the test under VFX_KERNEL_PATHS=plain.
TEST(KernelPaths, TheVariableCapsTheChoice) {
  const char* cap = std::getenv("VFX_KERNEL_PATHS");
  if (cap == nullptr) GTEST_SKIP() << "VFX_KERNEL_PATHS is not set";
  EXPECT_EQ(ActiveKernelPath(), WidestPath(cap, ProcessorHas(KernelPath::kSse2), ProcessorHas(KernelPath::kAvx2)));
}
