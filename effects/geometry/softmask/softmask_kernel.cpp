#include "softmask_kernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "../edge_position.h"
#include "paint_span.h"
#include "kernel_paths.h"
#include "row_loop.h"
#include "softmask_lanes.h"


namespace {

DiagonalRows DiagonalsAt(int32_t x, float slope, float mainIntercept, float antiIntercept) {
  const double along = static_cast<double>(x) * static_cast<double>(slope);
  return {static_cast<int32_t>(along + static_cast<double>(mainIntercept)),
          static_cast<int32_t>(static_cast<float>(static_cast<double>(antiIntercept) - along))};
}

// Vertical distances count in horizontal units: scaled by (R - L) / (T - B).
float VerticalScale(int32_t top, int32_t bottom, int32_t left, int32_t right) {
  return static_cast<float>(static_cast<double>(right - left) / static_cast<double>(top - bottom));
}

float ScaledDistance(int32_t rows, float scale) {
  return static_cast<float>(static_cast<double>(rows) * static_cast<double>(scale));
}

// The distance to the edge of the triangle (bottom, right, left, top) that
// holds row y; `below` and `above` are the scaled distances to the bottom and
// top edges.
float EdgeDistance(DiagonalRows d, int32_t x, int32_t y, float below, float above, int32_t left,
                   int32_t right) {
  if (y <= d.main && y <= d.anti) return below;
  if (y < d.main) return static_cast<float>(right - x);
  if (y < d.anti) return static_cast<float>(x - left);
  return above;
}

// The alpha factor for a pixel `dist` from its nearest edge: 0 .. 254 inside
// the soft band (dist is positive inside the rectangle), kNoFade beyond it.
int32_t FadeFactor(float dist, float softness) {
  if (!(softness > dist)) return kNoFade;
  return static_cast<int32_t>(static_cast<double>(dist) * 255.0 / static_cast<double>(softness));
}

void ApplyFade(Pixel* pixel, int32_t fade) {
  if (fade == kNoFade) return;
  const auto alpha = (static_cast<int32_t>(AlphaOf(*pixel)) * fade) >> 8;
  *pixel = (*pixel & 0x00ffffffu) | (static_cast<uint32_t>(alpha) << 24);
}

}  // namespace

void FadeEdgePixel(Pixel* pixel, float softness, float slope, int32_t x, int32_t y, float mainIntercept,
                   float antiIntercept, int32_t top, int32_t bottom, int32_t left, int32_t right) {
  const float scale = VerticalScale(top, bottom, left, right);
  const float dist = EdgeDistance(DiagonalsAt(x, slope, mainIntercept, antiIntercept), x, y,
                                  ScaledDistance(y - bottom, scale), ScaledDistance(top - y, scale), left, right);
  ApplyFade(pixel, FadeFactor(dist, softness));
}

namespace {

// One parameter set's rectangle, with what every inside row needs.
struct MatteRect {
  int32_t left, right, bottom, top;
  bool hasInside;  // at least one pixel strictly inside
  float softness;
  float scale;
  // Columns [plainFrom, plainTo) lie at least `softness` from both side edges.
  int32_t plainFrom, plainTo;
  // The diagonals' rows for the inside columns left + 1 .. right - 1; they
  // depend on the column only.
  std::vector<DiagonalRows> diagonals;
  // FadeFactor of the whole-column distances 0 .. right - left to a side edge.
  std::vector<int32_t> sideFade;
};

MatteRect MakeMatteRect(float left, float top, float right, float bottom, float blend, int32_t height,
                        int32_t width) {
  MatteRect m{};
  m.left = LimitToFrame(EdgePosition(left, width), width);
  m.right = LimitToFrame(EdgePosition(right, width), width);
  m.bottom = LimitToFrame(EdgePosition(bottom, height), height);
  m.top = LimitToFrame(EdgePosition(top, height), height);
  const int32_t dx = m.right - m.left;
  const int32_t dy = m.top - m.bottom;
  m.hasInside = dx >= 2 && dy >= 2;
  if (!m.hasInside) return m;  // the slope need not even be finite then

  const int32_t cx = m.left + dx / 2;
  const int32_t cy = m.bottom + dy / 2;
  const float slope = static_cast<float>(static_cast<double>(dy) / static_cast<double>(dx));
  const float mainIntercept = static_cast<float>(cy - cx * static_cast<double>(slope));
  const float antiIntercept = static_cast<float>(cy + cx * static_cast<double>(slope));
  const int64_t squares = int64_t{dx} * dx + int64_t{dy} * dy;
  m.softness = static_cast<float>(std::sqrt(static_cast<double>(squares)) * static_cast<double>(blend) * 0.01);
  m.scale = VerticalScale(m.top, m.bottom, m.left, m.right);
  m.diagonals.resize(static_cast<size_t>(dx - 1));
  for (int32_t x = m.left + 1; x < m.right; ++x) {
    m.diagonals[static_cast<size_t>(x - m.left - 1)] = DiagonalsAt(x, slope, mainIntercept, antiIntercept);
  }
  m.sideFade.resize(static_cast<size_t>(dx) + 1);
  for (int32_t k = 0; k <= dx; ++k) {
    m.sideFade[static_cast<size_t>(k)] = FadeFactor(static_cast<float>(k), m.softness);
  }

  // The fade only lowers alpha where the chosen distance is below softness;
  // the chosen distance is one of the four edge distances, so a pixel at
  // least `softness` from all four edges is never changed.
  const auto nearSide = [&m](int32_t distance) { return m.sideFade[static_cast<size_t>(distance)] != kNoFade; };
  m.plainFrom = m.left + 1;
  while (m.plainFrom < m.right && nearSide(m.plainFrom - m.left)) ++m.plainFrom;
  m.plainTo = m.right;
  while (m.plainTo > m.plainFrom && nearSide(m.right - (m.plainTo - 1))) --m.plainTo;
  return m;
}

// The triangle rule of EdgeDistance, with each distance's fade looked up:
// the side distances in the table, the bottom and top ones once per row.
// The rectangle's fields are read into locals once: the pixel stores could
// alias them, which would reload every one of them per pixel.
void FadeColumns(Pixel* row, const MatteRect& m, int32_t y, int32_t belowFade, int32_t aboveFade, int32_t from,
                 int32_t to) {
  const int32_t left = m.left, right = m.right;
  const DiagonalRows* const diagonals = m.diagonals.data();
  const int32_t* const sideFade = m.sideFade.data();
  for (int32_t x = from; x < to; ++x) {
    const DiagonalRows d = diagonals[x - left - 1];
    int32_t fade;
    if (y <= d.main && y <= d.anti) {
      fade = belowFade;
    } else if (y < d.main) {
      fade = sideFade[right - x];
    } else if (y < d.anti) {
      fade = sideFade[x - left];
    } else {
      fade = aboveFade;
    }
    ApplyFade(row + x, fade);
  }
}


PathChain<MattePasses> ActiveChain() {
#if VFX_X86_PATHS
  return ChainFor(ActiveKernelPath(), sse2::kMattePasses, avx2::kMattePasses);
#else
  return {};
#endif
}

// The fade of columns [from, to) of an inside row: the vector passes, then the plain code.
void FadeStretch(const PathChain<MattePasses>& chain, Pixel* row, const MatteRect& m, int32_t y, int32_t belowFade,
                 int32_t aboveFade, int32_t from, int32_t to) {
  const FadeColumnsOf columns{m.left, m.right, m.diagonals.data(), m.sideFade.data()};
  const int32_t done = chain.Run(from, [&](const MattePasses& lanes, int32_t at) {
    return lanes.fadeColumns(row, columns, y, belowFade, aboveFade, at, to);
  });
  FadeColumns(row, m, y, belowFade, aboveFade, done, to);
}

void MatteRow(Pixel* row, const MatteRect& m, int32_t y, int32_t width, const PathChain<MattePasses>& fade,
              const SpanPainter& paintSpan) {
  if (!m.hasInside || y <= m.bottom || y >= m.top) {
    paintSpan(row, row + width, Pixel{0});
    return;
  }
  paintSpan(row, row + m.left + 1, Pixel{0});
  paintSpan(row + m.right, row + width, Pixel{0});
  const float below = ScaledDistance(y - m.bottom, m.scale);
  const float above = ScaledDistance(m.top - y, m.scale);
  const int32_t belowFade = FadeFactor(below, m.softness);
  const int32_t aboveFade = FadeFactor(above, m.softness);
  const bool rowNearEdge = belowFade != kNoFade || aboveFade != kNoFade;
  if (rowNearEdge || m.plainFrom >= m.plainTo) {
    FadeStretch(fade, row, m, y, belowFade, aboveFade, m.left + 1, m.right);
  } else {
    FadeStretch(fade, row, m, y, belowFade, aboveFade, m.left + 1, m.plainFrom);
    FadeStretch(fade, row, m, y, belowFade, aboveFade, m.plainTo, m.right);
  }
}

}  // namespace

int32_t SoftmaskFrame(float left2, float left1, float top2, float top1, float right2, float right1,
                      float bottom2, float bottom1, int32_t fields, Pixel* image, int32_t height, int32_t width,
                      float blend2, float blend1, TestAbortFn testAbort, ProgressIndicateFn progress) {
  const MatteRect first = MakeMatteRect(left1, top1, right1, bottom1, blend1, height, width);
  const MatteRect second = MakeMatteRect(left2, top2, right2, bottom2, blend2, height, width);
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;
  const PathChain<MattePasses> fade = ActiveChain();
  const SpanPainter paintSpan;

  // An abort still reports the rows done and the frame as rendered.
  const int64_t done = RunRowBands(RowRange{0, height}, RowNumbering{0, height}, testAbort, progress, width,
                                   [&](int32_t y) {
    const MatteRect& rect = fields != 0 && y % 2 == 0 ? second : first;
    MatteRow(image + static_cast<size_t>(y) * rowLength, rect, y, static_cast<int32_t>(rowLength), fade,
             paintSpan);
  });
  ReportProgress(progress, static_cast<int32_t>(done), height);
  return 1;
}
