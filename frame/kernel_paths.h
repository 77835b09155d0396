// Kernels with more than one implementation share one convention: the plain
// path is the straightforward code and the fallback everywhere; vector paths
// serve processors that have the instructions. The path is chosen once per
// process from the processor, capped by the environment variable
// VFX_KERNEL_PATHS ("plain" or "sse2"; unset or anything else: no cap), and
// tests force each path in turn with ScopedKernelPath.
//
// SSE2 is the baseline of both builds; wider paths are taken only when the
// processor reports them. A kernel's vector text is written once over the
// lanes of frame/lanes.h and compiled once per instruction set by the build
// (vfx_kernel_paths in cmake/vfx.cmake), each time inside the set's namespace
// (sse2::, avx2::); the text offers its passes as one constant table there,
// and the kernel runs its passes through a PathChain of them.
#pragma once

#include <cstdlib>
#include <cstring>

// Whether this build targets x86, where the SSE2 and AVX2 paths exist.
#if defined(__i386__) || defined(__x86_64__)
#define VFX_X86_PATHS 1
#else
#define VFX_X86_PATHS 0
#endif

enum class KernelPath { kPlain, kSse2, kAvx2 };

// Every path, narrowest first.
inline constexpr KernelPath kKernelPaths[] = {KernelPath::kPlain, KernelPath::kSse2, KernelPath::kAvx2};

inline const char* KernelPathName(KernelPath path) {
  switch (path) {
    case KernelPath::kSse2: return "sse2";
    case KernelPath::kAvx2: return "avx2";
    default: return "plain";
  }
}

// Whether this processor can run `path`.
inline bool ProcessorHas(KernelPath path) {
#if VFX_X86_PATHS
  __builtin_cpu_init();
  switch (path) {
    case KernelPath::kSse2: return __builtin_cpu_supports("sse2");
    case KernelPath::kAvx2: return __builtin_cpu_supports("avx2");
    default: return true;
  }
#else
  return path == KernelPath::kPlain;
#endif
}

// The widest path allowed by `cap` (the variable's value, or null) among those
// the processor has.
inline KernelPath WidestPath(const char* cap, bool hasSse2, bool hasAvx2) {
  const bool plainOnly = cap != nullptr && std::strcmp(cap, "plain") == 0;
  const bool sse2Only = cap != nullptr && std::strcmp(cap, "sse2") == 0;
  if (plainOnly || !hasSse2) return KernelPath::kPlain;
  if (sse2Only || !hasAvx2) return KernelPath::kSse2;
  return KernelPath::kAvx2;
}

namespace kernel_paths_detail {
// Set only by ScopedKernelPath (tests and benchmarks); -1 when none is forced.
inline int forced = -1;
}  // namespace kernel_paths_detail

// The path a multi-path kernel takes now. A kernel offering fewer paths takes
// its widest one not beyond this.
inline KernelPath ActiveKernelPath() {
  if (kernel_paths_detail::forced >= 0) return static_cast<KernelPath>(kernel_paths_detail::forced);
  static const KernelPath chosen = WidestPath(std::getenv("VFX_KERNEL_PATHS"), ProcessorHas(KernelPath::kSse2),
                                              ProcessorHas(KernelPath::kAvx2));
  return chosen;
}

// Forces `path` (one the processor has) for as long as it lives; not for
// concurrent use.
class ScopedKernelPath {
 public:
  explicit ScopedKernelPath(KernelPath path) : previous_(kernel_paths_detail::forced) {
    kernel_paths_detail::forced = static_cast<int>(path);
  }
  ~ScopedKernelPath() { kernel_paths_detail::forced = previous_; }
  ScopedKernelPath(const ScopedKernelPath&) = delete;
  ScopedKernelPath& operator=(const ScopedKernelPath&) = delete;

 private:
  int previous_;
};

// The tables of the vector paths a pass runs on, widest first: the active
// path's, then each narrower one, so that a pass over a row can go on where a
// wider one stopped (a vector text's passes return that place). Empty on the
// plain path.
template <class Table>
struct PathChain {
  const Table* tables[2] = {};
  int count = 0;

  bool empty() const { return count == 0; }
  // The active path's table; null on the plain path.
  const Table* widest() const { return count > 0 ? tables[0] : nullptr; }
  // pass(table, at) for each table in turn, `at` starting from `first`;
  // returns where the last one stopped.
  template <class Index, class Pass>
  Index Run(Index first, Pass&& pass) const {
    Index at = first;
    for (int i = 0; i < count; ++i) at = pass(*tables[i], at);
    return at;
  }
};

template <class Table>
PathChain<Table> ChainFor(KernelPath path, const Table& sse2, const Table& avx2) {
  PathChain<Table> chain;
  if (path == KernelPath::kAvx2) chain.tables[chain.count++] = &avx2;
  if (path != KernelPath::kPlain) chain.tables[chain.count++] = &sse2;
  return chain;
}
