// The columns one synthesis level works on: the requested ones and the
// margins the lifting needs, mirrored at the level's edges.
#pragma once

#include <cstdint>

struct QXKV3LevelSpan {
  int32_t extendedStart = 0;  // requested start rounded down to even, minus 1 (may be -1)
  int32_t leftCount = 0;      // columns mirrored at the left edge (1 when extendedStart < 0)
  int32_t start = 0;          // requested columns, inclusive
  int32_t end = -1;
  int32_t rightCount = 0;   // columns mirrored at the right edge
  int32_t extendedEnd = 0;  // end + 1 + end mod 2; width + (width - 1) mod 2 when that reaches the width
  int32_t width = 0;        // the level's width
  int32_t skipped = -1;     // a column that is skipped: none

  static QXKV3LevelSpan make(int32_t start, int32_t end, int32_t width);

  // The columns of the next coarser level that this one needs.
  QXKV3LevelSpan coarser() const;

  // The extended columns inside the level: what the synthesis keeps.
  int32_t low() const { return extendedStart < 0 ? 0 : extendedStart; }
  int32_t high() const { return extendedEnd > width - 1 ? width - 1 : extendedEnd; }
};
