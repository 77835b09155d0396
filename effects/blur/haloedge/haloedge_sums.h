// The glow's window sums: the edge map spread over the K x K window of
// weights, for one output row at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "haloedge_edges.h"
#include "haloedge_lanes.h"

// The vector sums work up to 32 columns at a time and may compute up to 31
// past a stretch's last one.
constexpr int32_t kVectorColumns = 32;

inline size_t MaxSteps(int32_t size) {
  return static_cast<size_t>(size / 2 + 1) * static_cast<size_t>(size / 2 + 1);
}

// The steps of each window row dy: steps[rowStart[dy] .. rowStart[dy + 1]),
// those of delta 1 first (up to unitEnd[dy]); rowReach[dy] is the largest
// reach of the row.
struct WindowSteps {
  Step* steps;
  int32_t* rowStart;  // half + 2
  int32_t* unitEnd;   // half + 1
  int32_t* rowReach;  // half + 1
};

// Fills the steps of every window row. While the window's corners lie within
// a distance of 85 (K up to 121), every weight is at least `box`, the least
// weight of the window's outer columns: that much of each row's outermost
// step is taken out of the rows and worked once as a box over the whole
// window. Returns box (0 for wider windows).
uint32_t FillSteps(const int32_t* weights, int32_t size, const WindowSteps& out);

// Entries of a prefix row of a frame `columns` wide for a window of `size`.
inline int64_t PrefixLength(int32_t size, int32_t columns) {
  return int64_t{columns} + 2 * (size / 2) + kVectorColumns;
}

// What a ring slot's memory holds: its row's prefix row (or anything before
// a row came), or zeros; or, for a row without runs, whose prefix row is all
// zeros, anything still: the zeros are written once a stretch reads the slot.
enum SlotState : uint8_t { kSlotPrefix = 0, kSlotZeros, kSlotZerosOwed };

// Everything the window sums of one pass work with. A prefix row holds
// P(i), the sum of the edge values in columns below i, for i = -half ..
// width + half + kVectorColumns - 1 (0 before the row, its total after it);
// `length` entries, P(i) at index half + i.
struct SumWork {
  int32_t size, half, width, height;
  size_t length;
  WindowSteps steps;
  uint32_t* ring;    // `size` prefix rows: edge row r in slot r % size
  uint8_t* slots;    // `size` SlotStates
  uint32_t* folded;  // one prefix row: rows y - dy and y + dy added
  int32_t* cover;    // width + 1, all zero between uses
  uint32_t* sums;    // width + kVectorColumns
  int64_t nextPrefix;  // the first edge row not yet in the ring
  // The box part of the weights (0: none), and the sum of the prefix rows
  // boxTop .. boxBottom, those of the window rows of the last output row.
  uint32_t box;
  uint32_t* boxRows;
  int64_t boxTop, boxBottom;
};

// Window sums of output row y into w.sums[0 .. width). Only the columns
// within reach of an edge of some window row are worked; the rest are 0.
// Output rows come in rising order within a pass. A row without runs has a
// prefix row of zeros, written only where a stretch reads it and its slot
// held other values, and never added to the box.
void WindowSumsOfRow(const GlowChain& chain, SumWork& w, const Pixel* edges, const EdgeRuns& runs, int32_t y);
