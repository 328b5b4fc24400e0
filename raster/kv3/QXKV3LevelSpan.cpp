/*
 * Works out which columns a synthesis level needs, margins and mirrored edges included, and what
 * it then asks of the next coarser level.
 */
#include "raster/kv3/QXKV3LevelSpan.h"

QXKV3LevelSpan QXKV3LevelSpan::make(int32_t start, int32_t end, int32_t width) {
  QXKV3LevelSpan s;
  s.start = start;
  s.end = end;
  s.width = width;
  s.extendedStart = (start & ~1) - 1;
  s.leftCount = s.extendedStart < 0 ? 1 : 0;
  s.extendedEnd = end + 1 + (end & 1);
  if (s.extendedEnd >= width) {
    // Width 8 gives extendedEnd 9 and rightCount 2; width 7 gives 7 and 1.
    s.extendedEnd = width + (width - 1) % 2;
    s.rightCount = (width - 1) % 2 + 1;
  }
  return s;
}

QXKV3LevelSpan QXKV3LevelSpan::coarser() const {
  const int32_t left = leftCount > 1 ? leftCount : 1;
  return make((extendedStart + left) / 2, (extendedEnd - rightCount) / 2, (width + 1) / 2);
}
