// The row loop every kernel runs: progress before each row, then the host's
// abort test, then the row's work. A kernel says which rows it does and how it
// numbers them to the host (a field's rows, a pass of several, the inner rows
// only), so any band of a frame runs with the calls a whole frame makes there.
// What a kernel reports once every row is done stays with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "vfx.h"

// Runs part(context, first, end) over parts that together make 0 .. count - 1,
// each of at least `grain` items, perhaps several at once on other threads;
// returns when every part is done. A host that renders without callbacks
// (the frei0r plug-ins) installs one; without one every part runs in turn on
// the caller's thread, as a .vfx module must.
using PartFn = void (*)(void* context, int64_t first, int64_t end);
using BandRunner = void (*)(int64_t count, int64_t grain, void* context, PartFn part);

#if defined(_WIN32)
// No frei0r host loads the Windows build: its rows always go in turn, and
// its kernels keep no band arithmetic.
inline constexpr bool kRowBandsBuilt = false;
inline constexpr BandRunner gBandRunner = nullptr;
#else
inline constexpr bool kRowBandsBuilt = true;
// One per shared object: hidden, so that plug-ins loaded side by side never
// share or pin each other.
__attribute__((visibility("hidden"))) inline BandRunner gBandRunner = nullptr;
#endif

// The fewest Pixels a band is given: less costs more to hand to a thread
// than it saves.
inline constexpr int64_t kBandPixels = 16384;

// Rows of `rowPixels` Pixels each that make a band worth a thread.
inline int64_t BandRows(int64_t rowPixels) {
  return std::max<int64_t>(1, kBandPixels / std::max<int64_t>(rowPixels, 1));
}

// work(first, end) over 0 .. count - 1 in parts of at least `grain` items,
// on the installed runner's threads where there is one and more than one
// part; the parts must touch nothing another part touches.
template <class PartWork>
void RunBands(int64_t count, int64_t grain, PartWork&& work) {
  if (count <= 0) return;
  if constexpr (!kRowBandsBuilt) {
    work(int64_t{0}, count);
    return;
  }
  const BandRunner runner = gBandRunner;
  if (runner == nullptr || count < 2 * grain) {
    work(int64_t{0}, count);
    return;
  }
  using Work = std::remove_reference_t<PartWork>;
  void* context = const_cast<void*>(static_cast<const void*>(&work));
  runner(count, grain, context, [](void* part, int64_t first, int64_t end) {
    (*static_cast<Work*>(part))(first, end);
  });
}

// The rows first, first + step, ... below end.
struct RowRange {
  int64_t first = 0;
  int64_t end = 0;
  int32_t step = 1;

  int64_t count() const { return end > first ? (end - first + step - 1) / step : 0; }
};

// How the host sees a range's rows: the i-th row visited is reported as
// (first + i, total).
struct RowNumbering {
  int64_t first = 0;
  int32_t total = 0;
};

// Calls rowWork(y) for each row y of `rows`, reporting its number and asking
// testAbort (may be null) before it. Returns the rows done: all of them, or
// those before the one at which the host asked to stop.
template <class RowWork>
int64_t RunRows(RowRange rows, RowNumbering numbers, TestAbortFn testAbort, ProgressIndicateFn progress,
                RowWork&& rowWork) {
  int64_t done = 0;
  for (int64_t y = rows.first; y < rows.end; y += rows.step, ++done) {
    ReportProgress(progress, static_cast<int32_t>(numbers.first + done), numbers.total);
    if (AbortRequested(testAbort)) break;
    rowWork(static_cast<int32_t>(y));
  }
  return done;
}

// Copies `pixels` Pixels between frames apart from each other, in bands
// where a runner is installed: a whole frame's copy costs what a fast
// kernel does.
inline void CopyPixelsInBands(const Pixel* from, Pixel* to, size_t pixels) {
  RunBands(static_cast<int64_t>(pixels), 4 * kBandPixels, [=](int64_t first, int64_t end) {
    std::copy(from + first, from + end, to + first);
  });
}

// RunRows for rows each worked on its own, writing nothing another row
// reads or writes, of `rowPixels` Pixels each. With a callback the rows go
// in turn on the caller's thread, since the host sees each row's calls in
// order; without one they may go in bands at once. Returns the rows done.
template <class RowWork>
int64_t RunRowBands(RowRange rows, RowNumbering numbers, TestAbortFn testAbort, ProgressIndicateFn progress,
                    int64_t rowPixels, RowWork&& rowWork) {
  if constexpr (kRowBandsBuilt) {
    if (testAbort == nullptr && progress == nullptr) {
      const int64_t count = rows.count();
      RunBands(count, BandRows(rowPixels), [&](int64_t first, int64_t end) {
        for (int64_t i = first; i < end; ++i) rowWork(static_cast<int32_t>(rows.first + i * rows.step));
      });
      return count;
    }
  }
  return RunRows(rows, numbers, testAbort, progress, rowWork);
}

// RunRows for work done on groups of up to groupSize consecutive rows of a
// range of step 1: the rows of a group get their calls in turn, then
// groupWork(first, end) does rows first .. end - 1. An abort first does the
// rows of the group before it, so the calls and the frame left behind are
// those of working one row after another. Returns the rows done.
template <class GroupWork>
int64_t RunRowGroups(RowRange rows, int64_t groupSize, RowNumbering numbers, TestAbortFn testAbort,
                     ProgressIndicateFn progress, GroupWork&& groupWork) {
  int64_t done = 0;
  for (int64_t group = rows.first; group < rows.end; group += groupSize) {
    const int64_t groupEnd = group + std::min(rows.end - group, groupSize);
    for (int64_t y = group; y < groupEnd; ++y, ++done) {
      ReportProgress(progress, static_cast<int32_t>(numbers.first + done), numbers.total);
      if (AbortRequested(testAbort)) {
        groupWork(static_cast<int32_t>(group), static_cast<int32_t>(y));
        return done;
      }
    }
    groupWork(static_cast<int32_t>(group), static_cast<int32_t>(groupEnd));
  }
  return done;
}

// Rows 0 .. height - 1, numbered as they are. Returns the rows done: height,
// or the row at which the host asked to stop (0 for a frame without rows).
template <class RowWork>
int32_t RunRows(int32_t height, TestAbortFn testAbort, ProgressIndicateFn progress, RowWork&& rowWork) {
  return static_cast<int32_t>(RunRows(RowRange{0, height}, RowNumbering{0, height}, testAbort, progress, rowWork));
}

// RunRows for a kernel that reports the whole frame done: 1 after the final
// (height, height) report, or 0 when aborted, with nothing more reported.
template <class RowWork>
int32_t RunFrameRows(int32_t height, TestAbortFn testAbort, ProgressIndicateFn progress, RowWork&& rowWork) {
  if (RunRows(height, testAbort, progress, rowWork) < height) return 0;
  ReportProgress(progress, height > 0 ? height : 0, height);
  return 1;
}

// RunFrameRows for rows each worked on its own (RunRowBands), `width`
// Pixels each.
template <class RowWork>
int32_t RunFrameRowBands(int32_t height, int32_t width, TestAbortFn testAbort, ProgressIndicateFn progress,
                         RowWork&& rowWork) {
  if (RunRowBands(RowRange{0, height}, RowNumbering{0, height}, testAbort, progress, width, rowWork) < height) return 0;
  ReportProgress(progress, height > 0 ? height : 0, height);
  return 1;
}
