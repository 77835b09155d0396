#include "softmask_kernel.h"

#include <algorithm>
#include <cmath>

#include "../edge_position.h"

namespace {

// Vertical distances count in horizontal units: scaled by (R - L) / (T - B).
float VerticalScale(int32_t top, int32_t bottom, int32_t left, int32_t right) {
  return static_cast<float>(static_cast<double>(right - left) / static_cast<double>(top - bottom));
}

float ScaledDistance(int32_t rows, float scale) {
  return static_cast<float>(static_cast<double>(rows) * static_cast<double>(scale));
}

}  // namespace

void FadeEdgePixel(Pixel* pixel, float softness, float slope, int32_t x, int32_t y, float mainIntercept,
                   float antiIntercept, int32_t top, int32_t bottom, int32_t left, int32_t right) {
  const double along = static_cast<double>(x) * static_cast<double>(slope);
  const auto mainDiagonal = static_cast<int32_t>(along + static_cast<double>(mainIntercept));
  const auto antiDiagonal =
      static_cast<int32_t>(static_cast<float>(static_cast<double>(antiIntercept) - along));
  const float scale = VerticalScale(top, bottom, left, right);

  float dist;
  if (y <= mainDiagonal && y <= antiDiagonal) {
    dist = ScaledDistance(y - bottom, scale);
  } else if (y < mainDiagonal) {
    dist = static_cast<float>(right - x);
  } else if (y < antiDiagonal) {
    dist = static_cast<float>(x - left);
  } else {
    dist = ScaledDistance(top - y, scale);
  }

  if (softness > dist) {
    // 0 .. 254 for a pixel inside the rectangle, where dist is positive.
    const auto fade = static_cast<int32_t>(static_cast<double>(dist) * 255.0 / static_cast<double>(softness));
    const auto alpha = (static_cast<int32_t>(AlphaOf(*pixel)) * fade) >> 8;
    *pixel = (*pixel & 0x00ffffffu) | (static_cast<uint32_t>(alpha) << 24);
  }
}

namespace {

struct MatteRect {
  int32_t left, right, bottom, top;
  bool hasInside;  // at least one pixel strictly inside
  float slope, mainIntercept, antiIntercept, softness;
  // Columns [plainFrom, plainTo) lie at least `softness` from both side edges.
  int32_t plainFrom, plainTo;
  float scale;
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
  m.slope = static_cast<float>(static_cast<double>(dy) / static_cast<double>(dx));
  m.mainIntercept = static_cast<float>(cy - cx * static_cast<double>(m.slope));
  m.antiIntercept = static_cast<float>(cy + cx * static_cast<double>(m.slope));
  const int64_t squares = int64_t{dx} * dx + int64_t{dy} * dy;
  m.softness = static_cast<float>(std::sqrt(static_cast<double>(squares)) * static_cast<double>(blend) * 0.01);
  m.scale = VerticalScale(m.top, m.bottom, m.left, m.right);

  // The fade only lowers alpha where the chosen distance is below softness;
  // the chosen distance is one of the four edge distances, so a pixel at
  // least `softness` from all four edges is never changed.
  m.plainFrom = m.left + 1;
  while (m.plainFrom < m.right && m.softness > static_cast<float>(m.plainFrom - m.left)) ++m.plainFrom;
  m.plainTo = m.right;
  while (m.plainTo > m.plainFrom && m.softness > static_cast<float>(m.right - (m.plainTo - 1))) --m.plainTo;
  return m;
}

void FadeColumns(Pixel* row, const MatteRect& m, int32_t y, int32_t from, int32_t to) {
  for (int32_t x = from; x < to; ++x) {
    FadeEdgePixel(row + x, m.softness, m.slope, x, y, m.mainIntercept, m.antiIntercept, m.top, m.bottom,
                  m.left, m.right);
  }
}

void MatteRow(Pixel* row, const MatteRect& m, int32_t y, int32_t width) {
  if (!m.hasInside || y <= m.bottom || y >= m.top) {
    std::fill(row, row + width, Pixel{0});
    return;
  }
  std::fill(row, row + m.left + 1, Pixel{0});
  std::fill(row + m.right, row + width, Pixel{0});
  const bool rowNearEdge =
      m.softness > ScaledDistance(y - m.bottom, m.scale) || m.softness > ScaledDistance(m.top - y, m.scale);
  if (rowNearEdge || m.plainFrom >= m.plainTo) {
    FadeColumns(row, m, y, m.left + 1, m.right);
  } else {
    FadeColumns(row, m, y, m.left + 1, m.plainFrom);
    FadeColumns(row, m, y, m.plainTo, m.right);
  }
}

}  // namespace

int32_t SoftmaskFrame(float left2, float left1, float top2, float top1, float right2, float right1,
                      float bottom2, float bottom1, int32_t fields, Pixel* image, int32_t height, int32_t width,
                      float blend2, float blend1, TestAbortFn testAbort, ProgressIndicateFn progress) {
  const MatteRect first = MakeMatteRect(left1, top1, right1, bottom1, blend1, height, width);
  const MatteRect second = MakeMatteRect(left2, top2, right2, bottom2, blend2, height, width);
  const size_t rowLength = width > 0 ? static_cast<size_t>(width) : 0;

  int32_t y = 0;
  for (; y < height; ++y) {
    ReportProgress(progress, y, height);
    if (AbortRequested(testAbort)) break;
    const MatteRect& rect = fields != 0 && y % 2 == 0 ? second : first;
    MatteRow(image + static_cast<size_t>(y) * rowLength, rect, y, static_cast<int32_t>(rowLength));
  }
  ReportProgress(progress, y, height);
  return 1;
}
