// The row loop every kernel runs: progress before each row, then the host's
// abort test, then the row's work. Kernels differ only in what they report
// once every row is done, so that stays with them.
#pragma once

#include <cstdint>

#include "vfx.h"

// Calls rowWork(y) for y = 0 .. height - 1, reporting (y, height) and asking
// testAbort (may be null) before each row. Returns the rows done: height, or
// the row at which the host asked to stop (0 for a frame without rows).
template <class RowWork>
int32_t RunRows(int32_t height, TestAbortFn testAbort, ProgressIndicateFn progress, RowWork&& rowWork) {
  int32_t y = 0;
  for (; y < height; ++y) {
    ReportProgress(progress, y, height);
    if (AbortRequested(testAbort)) break;
    rowWork(y);
  }
  return y;
}

// RunRows for a kernel that reports the whole frame done: 1 after the final
// (height, height) report, or 0 when aborted, with nothing more reported.
template <class RowWork>
int32_t RunFrameRows(int32_t height, TestAbortFn testAbort, ProgressIndicateFn progress, RowWork&& rowWork) {
  if (RunRows(height, testAbort, progress, rowWork) < height) return 0;
  ReportProgress(progress, height > 0 ? height : 0, height);
  return 1;
}
