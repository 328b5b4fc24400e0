// Walks the subblock records of one image's subblock data: builds the
// subblock index in one pass, scans forward from an indexed record to an id,
// and reads a subblock's 16-bit value, extra field and data into a slot.
//
// Every length and offset taken from the file is checked against the
// subblock data before it is used: records lie inside the record's payload,
// data never reaches past it, and nothing is allocated for a length the
// payload cannot hold.
#pragma once

#include "raster/kv3/QXKV3Subblock.h"
#include "raster/kv3/QXKV3SubblockOrder.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3Geometry;
class QXKV3SubblockDataObject;
class QXKV3SubblockIndex;
class QXStream;

// One record header: flag A (a subblock follows, value = its data length)
// or a skip run (value = absent subblocks).
struct QXKV3SubblockHeader {
  bool present = false;
  bool flagB = false;
  uint64_t value = 0;
  uint32_t size = 0;  // bytes of the header

  // Parses the bytes at data (avail of them): long form up to 8 bytes, short
  // form up to 4. 0; 2001 when the bytes run out or the header is invalid
  // (neither flag A, nor a non-zero value with flag B clear); 2010 for a
  // long header whose eighth byte continues.
  static int32_t parse(const uint8_t* data, uint64_t avail, bool longForm, QXKV3SubblockHeader* out);
};

// Where one record stands while walking.
struct QXKV3SubblockCursor {
  QXKV3SubblockId id;
  int64_t headerAt = 0;  // absolute stream positions
  int64_t dataAt = 0;    // of the 16-bit value, extra field and data
  QXKV3SubblockHeader header;
};

class QXKV3SubblockReader {
 public:
  // The stream is not owned; the reader keeps its own position and seeks
  // before every read, so others may move the stream between calls.
  QXKV3SubblockReader(const QXKV3Geometry& geometry, const QXKV3SubblockDataObject& data, QXStream* stream,
                      bool buffered, bool hasValue16, uint8_t extraWidth);
  ~QXKV3SubblockReader();

  // One entry per present subblock (the index keeps what it needs): 0;
  // 2009 for an order without enumeration; 2014 for a layout other than 0
  // and 2 or an extra width other than 0, 1, 2, 4; 2001 for a record outside
  // the data, or records that do not account for every subblock.
  int32_t buildIndex(QXKV3SubblockIndex& index);

  // From the present record (startId at the offsets, relative to the
  // record's start) forward to `wanted`, stopping after `boundPosition` of
  // the same subband. found is false (offsets 0) when the walk passes the
  // wanted id without meeting a present record of it.
  int32_t seekToId(const QXKV3SubblockId& startId, uint64_t startHeaderOffset, uint64_t startDataOffset,
                   uint32_t boundPosition, const QXKV3SubblockId& wanted, bool* found, QXKV3SubblockId* foundId,
                   uint64_t* dataOffset, uint64_t* headerOffset);

  // From the present record at the offsets forward to the first present
  // record of `position` in the start's subband; found is false when the
  // position has none.
  int32_t seekToPosition(const QXKV3SubblockId& startId, uint64_t startHeaderOffset, uint64_t startDataOffset,
                         uint32_t position, bool* found, QXKV3SubblockId* foundId, uint64_t* dataOffset,
                         uint64_t* headerOffset);

  // Reads the subblock whose record is at the offsets into the slot: loaded,
  // owning its data, with the 16-bit value when the image has one.
  int32_t readSubblock(QXKV3SubblockSlot& slot, uint64_t dataOffset, uint64_t headerOffset);

  // From the present record at the offsets, every following present
  // subblock of the same position and subband: fill(id, slot) receives each
  // (the slot owns its data and passes to the callee).
  template <typename Fill>
  int32_t readRun(const QXKV3SubblockId& startId, uint64_t headerOffset, uint64_t dataOffset, Fill&& fill);

  // Bytes before the subblock records and the end of the subblock data,
  // as absolute positions.
  int64_t dataStart() const { return dataStart_; }
  int64_t dataEnd() const { return dataEnd_; }
  int64_t recordStart() const { return recordStart_; }

 private:
  int32_t prepare();
  // Reads the header at cursor.headerAt; for layout 0 the data follows it.
  int32_t readHeaderAt(QXKV3SubblockCursor& cursor);
  // Past the current record: the next record's place and id (the order
  // moves with it; nothing is read). 2001 when a present record's bytes
  // reach past the data.
  int32_t stepPast(QXKV3SubblockCursor& cursor, QXKV3SubblockOrder& order);
  int32_t readBytes(int64_t at, void* out, uint64_t count);
  // The walk of seekToId: to the present record at index `target` of the
  // subband (exact), or the first present one at or after it (not exact),
  // never past boundPosition.
  int32_t scan(const QXKV3SubblockId& startId, uint64_t startHeaderOffset, uint64_t startDataOffset,
               uint32_t boundPosition, uint8_t subband, uint64_t target, bool exact, bool* found,
               QXKV3SubblockId* foundId, uint64_t* dataOffset, uint64_t* headerOffset);
  int32_t readSlotAt(const QXKV3SubblockCursor& cursor, QXKV3SubblockSlot& slot);
  uint64_t extraBytes() const { return (hasValue16_ ? 2u : 0u) + extraWidth_; }

  const QXKV3Geometry& geometry_;
  const QXKV3SubblockDataObject& data_;
  QXStream* stream_;
  bool buffered_;
  bool hasValue16_;
  uint8_t extraWidth_;
  bool longForm_ = false;
  bool table_ = false;
  int64_t recordStart_ = 0;
  int64_t dataStart_ = 0;
  int64_t dataEnd_ = 0;
  int64_t tableStart_ = 0;
  std::unique_ptr<QXKV3SubblockOrder> order_;
  // Read-ahead: buffer_ holds the bytes from bufferAt_.
  std::vector<uint8_t> buffer_;
  int64_t bufferAt_ = 0;
  uint64_t bufferFill_ = 0;
};

template <typename Fill>
int32_t QXKV3SubblockReader::readRun(const QXKV3SubblockId& startId, uint64_t headerOffset, uint64_t dataOffset,
                                     Fill&& fill) {
  int32_t status = prepare();
  if (status) return status;
  QXKV3SubblockCursor cursor;
  cursor.id = startId;
  cursor.headerAt = recordStart_ + static_cast<int64_t>(headerOffset);
  if ((status = readHeaderAt(cursor))) return status;
  cursor.dataAt = recordStart_ + static_cast<int64_t>(dataOffset);
  order_->moveTo(startId);
  while (!order_->done() && cursor.id.subband == startId.subband && cursor.id.position == startId.position) {
    if (cursor.header.present) {
      QXKV3SubblockSlot slot;
      if ((status = readSlotAt(cursor, slot))) return status;
      fill(cursor.id, slot);
    }
    if ((status = stepPast(cursor, *order_))) return status;
    if (order_->done() || cursor.id.subband != startId.subband || cursor.id.position != startId.position) break;
    if ((status = readHeaderAt(cursor))) return status;
  }
  return 0;
}
