// The row loop every kernel runs: progress before each row, then the host's
// abort test, then the row's work. A kernel says which rows it does and how it
// numbers them to the host (a field's rows, a pass of several, the inner rows
// only), so any band of a frame runs with the calls a whole frame makes there.
// What a kernel reports once every row is done stays with it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "vfx.h"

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
