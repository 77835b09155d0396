/*
 * Turns a frame's alpha into an edge map and then into runs of nonzero columns. EdgeMapRows holds
 * three alpha rows at a time, filled by PlaneRow, and takes the Sobel magnitude across them.
 * FindRuns reads the finished map, so it must follow EdgeMapRows for the same rows. Both write
 * only their own rows' output, which lets bands work at once if each has its own three-row buffer.
 */
#include "haloedge_edges.h"

#include <algorithm>
#include <cstdlib>

namespace {

void AlphaRow(const Pixel* sourceRow, int32_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x) row[x] = static_cast<int32_t>(AlphaOf(sourceRow[x]));
}

void PlaneRow(const AlphaPlane& plane, int32_t y, int32_t* row) {
  const size_t stride = static_cast<size_t>(plane.width);
  auto source = [&](int64_t r) { return plane.source + static_cast<size_t>(r) * stride; };
  if (plane.own < 0 || (y - plane.own) % 2 == 0) {
    AlphaRow(source(y), row, plane.width);
  } else if (y == 0) {
    // Only the odd field lacks row 0. Row 1 must exist, so fields need a height of at least 2.
    AlphaRow(source(1), row, plane.width);
  } else if (int64_t{y} + 1 < plane.height) {
    const Pixel* above = source(y - 1);
    const Pixel* below = source(int64_t{y} + 1);
    // The halved sum rounds down: 255 and 0 give 127.
    for (int32_t x = 0; x < plane.width; ++x)
      row[x] = (static_cast<int32_t>(AlphaOf(above[x])) + static_cast<int32_t>(AlphaOf(below[x]))) / 2;
  } else {
    AlphaRow(source(y - 1), row, plane.width);
  }
}

// Sobel magnitude |GY| + |GX| at column x, neighbours l and r clamped.
inline Pixel SobelAt(const int32_t* up, const int32_t* mid, const int32_t* down, int32_t l, int32_t x, int32_t r) {
  // An upright step from 0 to 255 gives gy 0 and gx -1020, so the magnitude is 1020.
  const int32_t gy = down[l] + 2 * down[x] + down[r] - up[l] - 2 * up[x] - up[r];
  const int32_t gx = up[l] + 2 * mid[l] + down[l] - up[r] - 2 * mid[r] - down[r];
  return static_cast<Pixel>(std::abs(gy) + std::abs(gx));
}

}  // namespace

void EdgeMap(const GlowChain& chain, const AlphaPlane& plane, int32_t* rows, Pixel* edges) {
  EdgeMapRows(chain, plane, rows, edges, 0, plane.height);
}

void EdgeMapRows(const GlowChain& chain, const AlphaPlane& plane, int32_t* rows, Pixel* edges, int32_t first,
                 int32_t end) {
  const int32_t height = plane.height, width = plane.width;
  if (width <= 0 || first >= end) return;
  const size_t stride = static_cast<size_t>(width);
  // Loading row y + 1 overwrites row y - 2, which is no longer needed.
  auto slot = [&](int32_t r) { return rows + static_cast<size_t>(r % 3) * stride; };
  // The plane rows above, at and below the first row; then each next row
  // below as the rows move down.
  if (first > 0) PlaneRow(plane, first - 1, slot(first - 1));
  PlaneRow(plane, first, slot(first));
  if (first + 1 < height) PlaneRow(plane, first + 1, slot(first + 1));
  for (int32_t y = first; y < end; ++y) {
    // The first row's neighbours are already loaded; the last row has none below and reuses
    // itself.
    if (y > first && y + 1 < height) PlaneRow(plane, y + 1, slot(y + 1));
    const int32_t* up = slot(std::max(y - 1, 0));
    const int32_t* mid = slot(y);
    const int32_t* down = slot(std::min(y + 1, height - 1));
    Pixel* out = edges + static_cast<size_t>(y) * stride;
    // Vector passes start at column 1, since column 0 needs a clamped neighbour; the scalar loop
    // finishes from the column they reached.
    int32_t x = chain.Run(int32_t{1}, [&](const GlowPasses& p, int32_t at) {
      return p.sobelRow(up, mid, down, at, width, out);
    });
    for (; x < width - 1; ++x) out[x] = SobelAt(up, mid, down, x - 1, x, x + 1);
    // In a frame one column wide, both neighbours are column 0 itself.
    out[0] = SobelAt(up, mid, down, 0, 0, std::min(1, width - 1));
    if (width > 1) out[width - 1] = SobelAt(up, mid, down, width - 2, width - 1, width - 1);
  }
}

void FindRuns(const Pixel* edges, int32_t width, int32_t first, int32_t end, const EdgeRuns& out) {
  for (int32_t y = first; y < end; ++y) {
    Run* const runs = out.runs + static_cast<size_t>(y) * out.perRow;
    int32_t count = 0;
    const Pixel* row = edges + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      // Most of a map is 0: eight values at a time until one is not.
      while (x + 8 <= width && (row[x] | row[x + 1] | row[x + 2] | row[x + 3] | row[x + 4] | row[x + 5] | row[x + 6] |
                                row[x + 7]) == 0)
        x += 8;
      // The skip can end exactly at width, so that test must come before row[x] is read.
      if (x == width || row[x] == 0) continue;
      // After a run ending at column 10, column 42 extends it and 43 starts a new one. Run starts
      // are thus at least 33 apart, so a width of 100 holds at most 4, as MaxRunsPerRow gives.
      if (count > 0 && x - runs[count - 1].last <= kRunGap) {
        runs[count - 1].last = x;
      } else {
        runs[count++] = {x, x};
      }
    }
    out.count[y] = count;
  }
}
