/*
 * Stores segment records by number and keeps, beside them, a bit mask of marked numbers and two
 * maxima that only rise until clear.
 */
#include "raster/kv3/QXKV3SegmentList.h"

QXKV3SegmentList::~QXKV3SegmentList() { clear(); }

void QXKV3SegmentList::clear() {
  for (QXKV3SubblockSlot& s : slots_) s.clear();
  withoutData_ = 0;
  lastPresent_ = -1;
  lastMarked_ = -1;
}

void QXKV3SegmentList::append(uint8_t number, QXKV3SubblockSlot& slot, bool takeOwnership) {
  if (number >= kCapacity) return;
  QXKV3SubblockSlot& mine = slots_[number];
  mine.clear();
  mine = slot;
  // The copy starts without the owner flag and gains it only when the caller's record loses it, so
  // the bytes are not freed twice.
  mine.flags = static_cast<uint8_t>(mine.flags & ~QXKV3SubblockSlot::kOwnsData);
  if (takeOwnership && slot.ownsData()) {
    mine.flags |= QXKV3SubblockSlot::kOwnsData;
    slot.flags = static_cast<uint8_t>(slot.flags & ~QXKV3SubblockSlot::kOwnsData);
  }
  if (mine.loaded() && static_cast<int8_t>(number) > lastPresent_) lastPresent_ = static_cast<int8_t>(number);
}

void QXKV3SegmentList::markWithoutData(uint8_t number) {
  if (number >= kCapacity) return;
  withoutData_ |= 1u << number;
  if (static_cast<int8_t>(number) > lastMarked_) lastMarked_ = static_cast<int8_t>(number);
}

int8_t QXKV3SegmentList::firstSegment() const {
  // A mark at 2 with data at 5 answers 2; a mark at 2 alone answers -1.
  for (int8_t k = 0; k <= lastPresent_; ++k) {
    if (slots_[k].loaded() || markedWithoutData(static_cast<uint8_t>(k))) return k;
  }
  return -1;
}
