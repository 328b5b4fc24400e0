// The stored segments of one band of one code-block, by segment number:
// segment k carries bit-plane 31 - k of the coefficient magnitudes.
#pragma once

#include "raster/kv3/QXKV3Subblock.h"

#include <cstdint>

class QXKV3SegmentList {
 public:
  static constexpr uint8_t kCapacity = 32;

  QXKV3SegmentList() = default;
  ~QXKV3SegmentList();
  QXKV3SegmentList(const QXKV3SegmentList&) = delete;
  QXKV3SegmentList& operator=(const QXKV3SegmentList&) = delete;

  // Frees the data the list owns and empties every slot.
  void clear();

  // Copies the record into slot number (numbers of 32 and above are
  // ignored). With takeOwnership and a record that owns its data, the list's
  // copy owns it and the caller's record no longer does; otherwise the list
  // only points at the caller's bytes.
  void append(uint8_t number, QXKV3SubblockSlot& slot, bool takeOwnership);

  // Marks segment number as present without data: it counts for the first
  // segment and ends the decode of its band there.
  void markWithoutData(uint8_t number);

  // The lowest number, up to the highest present one, that is present or
  // marked; -1 when none.
  int8_t firstSegment() const;
  // The highest number whose data is present (loaded); -1 when none.
  int8_t lastPresent() const { return lastPresent_; }
  // The highest number marked present without data; -1 when none.
  int8_t lastMarked() const { return lastMarked_; }

  const QXKV3SubblockSlot& slot(uint8_t number) const { return slots_[number]; }
  bool markedWithoutData(uint8_t number) const { return ((withoutData_ >> number) & 1u) != 0; }

 private:
  QXKV3SubblockSlot slots_[kCapacity];
  uint32_t withoutData_ = 0;
  int8_t lastPresent_ = -1;
  int8_t lastMarked_ = -1;
};
