// A band runner for kernel tests: while one lives, RunBands cuts its items
// into parts of uneven sizes (grain, 2 x grain, 3 x grain, ..., the last
// taking the rest) and runs them all at once, each on a thread of its own,
// so a band that reads another's rows or shares its memory shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "row_loop.h"

namespace vfxtest {

class ScopedUnevenBands {
 public:
#if defined(_WIN32)
  // The Windows build has no band runner: its rows always go in turn.
  ScopedUnevenBands() = default;
#else
  ScopedUnevenBands() : previous_(gBandRunner) { gBandRunner = Run; }
  ~ScopedUnevenBands() { gBandRunner = previous_; }
#endif
  ScopedUnevenBands(const ScopedUnevenBands&) = delete;
  ScopedUnevenBands& operator=(const ScopedUnevenBands&) = delete;

 private:
#if !defined(_WIN32)
  static void Run(int64_t count, int64_t grain, void* context, PartFn part) {
    grain = std::max<int64_t>(grain, 1);
    std::vector<std::pair<int64_t, int64_t>> parts;
    for (int64_t first = 0, size = grain; first < count; first += size, size += grain) {
      // A remainder shorter than the grain joins the part before it.
      const int64_t end = count - (first + size) < grain ? count : first + size;
      parts.emplace_back(first, end);
      size = end - first;
    }
    std::vector<std::thread> threads;
    for (const auto& [first, end] : parts) threads.emplace_back([=] { part(context, first, end); });
    for (std::thread& thread : threads) thread.join();
  }

  BandRunner previous_;
#endif
};

}  // namespace vfxtest
