// The glow's edge map: the Sobel magnitude of alpha, per field's plane, and
// the runs of nonzero edge values along each row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "haloedge_lanes.h"

// The alpha plane is made row by row as the edge map needs it: without
// fields a row is a copy of source alpha; with them, the plane of the field
// of parity `own` has its own rows from source and the others interpolated,
// the mean of the rows around, or a copy of the only neighbour. A field's
// plane reads only rows of its own parity, which the glow of the other
// field leaves as they were.
struct AlphaPlane {
  const Pixel* source;
  int32_t height, width;
  int32_t own;  // -1: no fields
};

// The edge map of a plane: neighbours outside the frame take the nearest
// border value, rows and columns clamped independently. `rows` holds three
// plane rows, row r in slot r % 3.
void EdgeMap(const GlowChain& chain, const AlphaPlane& plane, int32_t* rows, Pixel* edges);

// Rows first .. end - 1 of the edge map alone, each as the whole map gives
// it: `rows` is filled from the band's own first rows.
void EdgeMapRows(const GlowChain& chain, const AlphaPlane& plane, int32_t* rows, Pixel* edges, int32_t first,
                 int32_t end);

// The nonzero edge values of a row lie in runs of columns [first, last];
// gaps shorter than kRunGap are kept inside a run, which bounds the number
// of runs per row.
struct Run {
  int32_t first, last;
};
constexpr int32_t kRunGap = 32;
inline size_t MaxRunsPerRow(int32_t width) { return static_cast<size_t>(width) / (kRunGap + 1) + 1; }

// The runs of every row: row y's are runs[y * perRow .. y * perRow +
// count[y]), perRow being MaxRunsPerRow(width), so that rows may be found
// in any order.
struct EdgeRuns {
  Run* runs;
  int32_t* count;  // height entries
  size_t perRow;

  const Run* RowRuns(int64_t y) const { return runs + static_cast<size_t>(y) * perRow; }
};

// The runs of rows first .. end - 1 of the edge map.
void FindRuns(const Pixel* edges, int32_t width, int32_t first, int32_t end, const EdgeRuns& out);
