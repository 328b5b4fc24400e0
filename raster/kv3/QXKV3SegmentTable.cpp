/*
 * Adds lists only when short, then clears them all, spares included.
 */
#include "raster/kv3/QXKV3SegmentTable.h"

void QXKV3SegmentTable::reset(uint16_t bands) {
  while (lists_.size() < bands) lists_.push_back(std::make_unique<QXKV3SegmentList>());
  for (auto& l : lists_) l->clear();
  bands_ = bands;
}
