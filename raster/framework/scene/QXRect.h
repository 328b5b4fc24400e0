// An integer rectangle with inclusive corners; (0, 0, -1, -1) is the empty
// rectangle.
#pragma once

#include <cstdint>

struct QXRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = -1;
  int32_t y1 = -1;

  bool operator==(const QXRect&) const = default;

  // Width and height, x1 - x0 + 1 and y1 - y0 + 1, in 64 bits so that no
  // pair of corners overflows.
  int64_t width() const { return static_cast<int64_t>(x1) - x0 + 1; }
  int64_t height() const { return static_cast<int64_t>(y1) - y0 + 1; }

  // The common part of both rectangles: the larger first and the smaller
  // second corner; the empty rectangle when a side falls below 0. A result
  // of width or height 0 stays as it is.
  QXRect intersect(const QXRect& other) const {
    QXRect r{x0 > other.x0 ? x0 : other.x0, y0 > other.y0 ? y0 : other.y0, x1 < other.x1 ? x1 : other.x1,
             y1 < other.y1 ? y1 : other.y1};
    if (r.width() < 0 || r.height() < 0) return QXRect{};
    return r;
  }
};
