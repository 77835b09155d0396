#include "haloedge_sums.h"

#include <algorithm>

// Window sums. A weight depends on the distance alone and never grows with
// it, so each window row dy is a step function of the column offset t:
// w(dy, t) = the sum over the row's steps of delta x [|t| <= reach]. A step
// adds delta times the row's edge total over columns x - reach .. x + reach,
// the difference of two prefix sums, so a window costs one term per step (a
// few hundred even at K = 171, most with delta 1) instead of K x K products.
// Rows y - dy and y + dy share their steps and are added first ("folded").
// The sums are gathered one window row at a time, so that the folded row and
// the sums of the output row stay in the first-level cache.
//
// Sums are taken modulo 2^32: a prefix may wrap, but every difference and
// every window sum (at most SW x 2040, and SW never exceeds 37303, its value
// once the window holds the whole disc of nonzero weights) lies below 2^32.

namespace {

// Rows lie in 0 .. height - 1: their slot is a 32-bit remainder.
size_t SlotOf(const SumWork& w, int64_t row) {
  return static_cast<size_t>(static_cast<uint32_t>(row) % static_cast<uint32_t>(w.size));
}

uint32_t* RingRow(const SumWork& w, int64_t row) { return w.ring + SlotOf(w, row) * w.length; }

void PrefixRow(const Pixel* edgeRow, const SumWork& w, uint32_t* row) {
  std::fill(row, row + w.half + 1, 0u);
  uint32_t* p = row + w.half;  // P(0)
  uint32_t total = 0;
  for (int32_t x = 0; x < w.width; ++x) {
    total += edgeRow[x];
    p[x + 1] = total;
  }
  std::fill(p + w.width + 1, row + w.length, total);
}

// out[i] = up[i] + down[i] for i in from .. to - 1.
void FoldRows(const GlowChain& chain, const uint32_t* up, const uint32_t* down, uint32_t* out, size_t from,
              size_t to) {
  size_t i = chain.Run(from, [&](const GlowPasses& p, size_t at) { return p.foldRows(up, down, out, at, to); });
  for (; i < to; ++i) out[i] = up[i] + down[i];
}

// sum[i] += row[i] (or -= when !add) for every entry of a prefix row.
void AddPrefixRow(const GlowChain& chain, const uint32_t* row, uint32_t* sum, size_t length, bool add) {
  size_t i = chain.Run(size_t{0}, [&](const GlowPasses& p, size_t at) { return p.addPrefixRow(row, sum, at, length, add); });
  for (; i < length; ++i) sum[i] = add ? sum[i] + row[i] : sum[i] - row[i];
}

void AddRow(const GlowChain& chain, const RowSteps& row, ptrdiff_t first, ptrdiff_t last, uint32_t* sums) {
  if (const GlowPasses* lanes = chain.widest()) return lanes->addRow(row, first, last, sums);
  for (ptrdiff_t x = first; x <= last; ++x) {
    uint32_t sum = 0;
    for (int32_t s = 0; s < row.count; ++s) {
      const Step& step = row.steps[s];
      sum += step.delta * (row.p0[x + step.reach + 1] - row.p0[x - step.reach]);
    }
    sums[x] += sum;
  }
}

// Window sums of the columns first .. last, where some window row has an
// edge within reach. The vector paths also give exact sums for the columns
// up to the end of their last group of columns.
void SumStretch(const GlowChain& chain, const SumWork& w, int32_t y, int32_t first, int32_t last) {
  const int32_t columns = chain.empty() ? 1 : chain.widest()->columnsAtOnce;
  const ptrdiff_t stop = ptrdiff_t{first} + (last - first) / columns * columns + columns - 1;
  std::fill(w.sums + first, w.sums + stop + 1, 0u);
  for (int32_t dy = 0; dy <= w.half; ++dy) {
    const int32_t reach = w.steps.rowReach[dy];
    const bool up = y >= dy, down = dy > 0 && int64_t{y} + dy < w.height;
    if (reach < 0 || !(up || down)) continue;
    const uint32_t* row = up ? RingRow(w, y - dy) : RingRow(w, int64_t{y} + dy);
    if (up && down) {
      // Only the prefixes this row's steps read: P(first - reach) .. P(stop + reach + 1).
      FoldRows(chain, row, RingRow(w, int64_t{y} + dy), w.folded, static_cast<size_t>(first - reach + w.half),
               static_cast<size_t>(stop + reach + 2 + w.half));
      row = w.folded;
    }
    const int32_t start = w.steps.rowStart[dy];
    const RowSteps steps{row + w.half, w.steps.steps + start, w.steps.unitEnd[dy] - start,
                         w.steps.rowStart[dy + 1] - start};
    AddRow(chain, steps, first, last, w.sums);
  }
  if (w.box != 0) {
    const Step step{w.half, w.box};
    AddRow(chain, RowSteps{w.boxRows + w.half, &step, w.box == 1 ? 1 : 0, 1}, first, last, w.sums);
  }
}

}  // namespace

uint32_t FillSteps(const int32_t* weights, int32_t size, const WindowSteps& out) {
  const int32_t half = size / 2;
  auto at = [&](int32_t dy, int32_t t) {
    return weights[static_cast<size_t>(half + dy) * static_cast<size_t>(size) + static_cast<size_t>(half + t)];
  };
  int32_t box = at(0, half);
  for (int32_t dy = 1; dy <= half; ++dy) box = std::min(box, at(dy, half));
  int32_t count = 0;
  for (int32_t dy = 0; dy <= half; ++dy) {
    out.rowStart[dy] = count;
    out.rowReach[dy] = -1;
    for (int32_t t = 0; t <= half; ++t) {
      const int32_t next = t < half ? at(dy, t + 1) : box;
      if (at(dy, t) > next) {
        out.steps[count++] = {t, static_cast<uint32_t>(at(dy, t) - next)};
        out.rowReach[dy] = t;
      }
    }
    Step* const first = out.steps + out.rowStart[dy];
    out.unitEnd[dy] = static_cast<int32_t>(
        std::stable_partition(first, out.steps + count, [](const Step& s) { return s.delta == 1; }) - out.steps);
  }
  out.rowStart[half + 1] = count;
  return static_cast<uint32_t>(box);
}

void WindowSumsOfRow(const GlowChain& chain, SumWork& w, const Pixel* edges, const EdgeRuns& runs, int32_t y) {
  const size_t stride = static_cast<size_t>(w.width);
  const int64_t top = std::max<int64_t>(0, int64_t{y} - w.half);
  const int64_t bottom = std::min<int64_t>(w.height - 1, int64_t{y} + w.half);
  // Rows leave the box before their ring slots take new rows.
  if (w.box != 0)
    for (; w.boxTop < top; ++w.boxTop)
      if (w.boxTop <= w.boxBottom && runs.count[w.boxTop] > 0)
        AddPrefixRow(chain, RingRow(w, w.boxTop), w.boxRows, w.length, false);
  for (; w.nextPrefix <= bottom; ++w.nextPrefix) {
    uint8_t& slot = w.slots[SlotOf(w, w.nextPrefix)];
    if (runs.count[w.nextPrefix] > 0) {
      PrefixRow(edges + static_cast<size_t>(w.nextPrefix) * stride, w, RingRow(w, w.nextPrefix));
      slot = kSlotPrefix;
    } else if (slot != kSlotZeros) {
      slot = kSlotZerosOwed;
    }
  }
  if (w.box != 0) {
    for (int64_t r = std::max(top, w.boxBottom + 1); r <= bottom; ++r)
      if (runs.count[r] > 0) AddPrefixRow(chain, RingRow(w, r), w.boxRows, w.length, true);
    w.boxTop = top;
    w.boxBottom = bottom;
  }

  // Columns within reach of some run of the window rows.
  bool anyRun = false;
  for (int64_t r = top; r <= bottom; ++r) {
    const Run* rowRuns = runs.RowRuns(r);
    for (int32_t i = 0; i < runs.count[r]; ++i) {
      ++w.cover[std::max(0, rowRuns[i].first - w.half)];
      --w.cover[std::min(int64_t{w.width}, int64_t{rowRuns[i].last} + w.half + 1)];
      anyRun = true;
    }
  }
  std::fill(w.sums, w.sums + w.width, 0u);
  if (!anyRun) return;
  for (int64_t r = top; r <= bottom; ++r) {
    uint8_t& slot = w.slots[SlotOf(w, r)];
    if (slot != kSlotZerosOwed) continue;
    std::fill(RingRow(w, r), RingRow(w, r) + w.length, 0u);
    slot = kSlotZeros;
  }
  int32_t depth = 0, first = 0;
  for (ptrdiff_t x = 0; x <= w.width; ++x) {
    const int32_t before = depth;
    depth += w.cover[x];
    w.cover[x] = 0;
    if (before == 0 && depth > 0) first = static_cast<int32_t>(x);
    if (before > 0 && depth == 0) SumStretch(chain, w, y, first, static_cast<int32_t>(x - 1));
  }
}
