/*
 * Turns the run of subblock records in the stream into ids, offsets and loaded slots. Records do
 * not name their ids, so each walk moves a cursor and the order object in step: read a header, act
 * on it, step past it, and take the next id from the order. The index is filled by one such walk
 * over the whole image; later walks start at an offset the index kept. All walks share the one
 * order object and the read-ahead buffer, so each must position the order before it begins.
 */
#include "raster/kv3/QXKV3SubblockReader.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXStream.h"
#include "raster/kv3/QXKV3File.h"
#include "raster/kv3/QXKV3Geometry.h"
#include "raster/kv3/QXKV3ObjectTypes.h"
#include "raster/kv3/QXKV3SubblockIndex.h"
#include "raster/kv3/QXKV3SubblockOrder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

using namespace QXKV3File;

// The value is stored low bits first: the first byte gives the lowest bits, and each later byte
// adds its bits above those already read. out is filled in before the last validity check, so its
// content counts only when the result is kOk.
int32_t QXKV3SubblockHeader::parse(const uint8_t* data, uint64_t avail, bool longForm, QXKV3SubblockHeader* out) {
  if (avail == 0) return QXError::kKV3Read;
  const uint8_t first = data[0];
  out->present = (first & kSubblockFlagA) != 0;
  out->flagB = (first & kSubblockFlagB) != 0;
  uint64_t value = first & kSubblockFirstValueMask;
  uint32_t size = 1;
  bool more = (first & kSubblockFirstMore) != 0;
  uint32_t shift = kSubblockFirstValueBits;
  const uint32_t maxBytes = longForm ? kSubblockLongBytes : kSubblockShortBytes;
  while (more) {
    // Tested before avail: readHeaderAt passes at most eight bytes, so an overlong header would
    // otherwise be reported as one that ran out of bytes.
    if (size == maxBytes) return QXError::kKV3Absent;  // the last byte of a long header continues
    if (size >= avail) return QXError::kKV3Read;
    const uint8_t b = data[size++];
    if (!longForm && size == kSubblockShortBytes) {
      // The short form's fourth byte: eight value bits, no continuation.
      value |= static_cast<uint64_t>(b) << shift;
      more = false;
      break;
    }
    value |= static_cast<uint64_t>(b & 0x7F) << shift;
    shift += 7;
    more = (b & kSubblockMore) != 0;
  }
  out->value = value;
  out->size = size;
  // A skip run of zero would cover no id, and buildIndex relies on every record moving the order
  // forward to finish its loop. A present record with value 0 is valid and means an empty
  // subblock.
  if (!out->present && (value == 0 || out->flagB)) return QXError::kKV3Read;
  return QXError::kOk;
}

QXKV3SubblockReader::QXKV3SubblockReader(const QXKV3Geometry& geometry, const QXKV3SubblockDataObject& data,
                                         QXStream* stream, bool buffered, bool hasValue16, uint8_t extraWidth)
    : geometry_(geometry),
      data_(data),
      stream_(stream),
      buffered_(buffered),
      hasValue16_(hasValue16),
      extraWidth_(extraWidth) {}

QXKV3SubblockReader::~QXKV3SubblockReader() = default;

int32_t QXKV3SubblockReader::prepare() {
  if (order_) return QXError::kOk;
  if (!stream_) return QXError::kKV3NoStream;
  // The widest case, 4 bytes plus the 16-bit value, is what the 6-byte array in readSlotAt is
  // sized for.
  if (extraWidth_ != 0 && extraWidth_ != 1 && extraWidth_ != 2 && extraWidth_ != 4) return QXError::kKV3NotSupported;
  if (data_.layoutCode != kLayoutInline && data_.layoutCode != kLayoutTable) return QXError::kKV3NotSupported;
  order_ = QXKV3SubblockOrder::create(data_.orderCode, geometry_);
  if (!order_) return QXError::kKV3NotFound;
  longForm_ = data_.tag2() == 1;
  table_ = data_.layoutCode == kLayoutTable;
  recordStart_ = data_.recordStart;
  dataStart_ = data_.payloadStart + data_.headerSize();
  dataEnd_ = data_.payloadStart + static_cast<int64_t>(data_.payloadLength);
  if (table_) {
    // Counted from the record's start (second tag byte 0) or the payload's.
    const int64_t base = longForm_ ? data_.payloadStart : recordStart_;
    // The offset is compared with the room left rather than added first, so a huge value cannot
    // overflow the sum.
    if (data_.tableOffset < 0 || data_.tableOffset > dataEnd_ - base) return QXError::kKV3Read;
    tableStart_ = base + data_.tableOffset;
    // An offset counted from the record's start can still point into the bytes before the payload.
    if (tableStart_ < data_.payloadStart) return QXError::kKV3Read;
  }
  return QXError::kOk;
}

// Takes one of three paths: a copy from the read-ahead buffer, a direct read for large or
// unbuffered requests, or a refill followed by a copy. Requests reaching outside 0 to dataEnd_ are
// refused before the stream is touched.
int32_t QXKV3SubblockReader::readBytes(int64_t at, void* out, uint64_t count) {
  if (count == 0) return QXError::kOk;
  if (at < 0 || at > dataEnd_ || count > static_cast<uint64_t>(dataEnd_ - at)) return QXError::kKV3Read;
  auto* dst = static_cast<uint8_t*>(out);
  // With bufferAt_ 1000 and bufferFill_ 400, 10 bytes at 1390 are served from the buffer, while 11
  // bytes there are not. An unbuffered reader never fills the buffer, so this stays false for it.
  const bool inBuffer = at >= bufferAt_ && static_cast<uint64_t>(at - bufferAt_) + count <= bufferFill_;
  // Large reads go straight to the destination and leave the buffer as it was, so the bytes it
  // holds can still serve later requests.
  if (!inBuffer && (!buffered_ || count > kReadAheadSize / 2)) {
    if (stream_->seek(at, QXStream::kFromStart) != 0) return QXError::kKV3Read;
    while (count > 0) {
      // The length is passed to the stream as 32 bits, so a longer request is split into pieces of
      // at most 1 GiB.
      const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(count, 1u << 30));
      if (stream_->read(dst, chunk) != chunk) return QXError::kKV3Read;
      dst += chunk;
      count -= chunk;
    }
    return QXError::kOk;
  }
  if (!inBuffer) {
    // Refill from `at`: up to the read-ahead size, never past the data.
    if (buffer_.empty()) buffer_.resize(kReadAheadSize);
    const uint64_t want = std::min<uint64_t>(kReadAheadSize, static_cast<uint64_t>(dataEnd_ - at));
    if (stream_->seek(at, QXStream::kFromStart) != 0) return QXError::kKV3Read;
    const uint32_t got = stream_->read(buffer_.data(), static_cast<uint32_t>(want));
    bufferAt_ = at;
    bufferFill_ = got;
    // A short refill is an error only if it misses the bytes asked for; what did arrive stays
    // usable through bufferFill_.
    if (got < count) return stream_->lastError() ? stream_->lastError() : QXError::kKV3Read;
  }
  std::memcpy(dst, buffer_.data() + (at - bufferAt_), count);
  return QXError::kOk;
}

int32_t QXKV3SubblockReader::readHeaderAt(QXKV3SubblockCursor& cursor) {
  const int64_t limit = dataEnd_;
  if (cursor.headerAt >= limit) return QXError::kKV3Read;
  uint8_t bytes[kSubblockLongBytes];
  // Near the end of the data fewer than eight bytes may remain; parse then fails only if the
  // header really needs more.
  const uint64_t avail = std::min<uint64_t>(sizeof bytes, static_cast<uint64_t>(limit - cursor.headerAt));
  if (int32_t status = readBytes(cursor.headerAt, bytes, avail)) return status;
  if (int32_t status = QXKV3SubblockHeader::parse(bytes, avail, longForm_, &cursor.header)) return status;
  // Overwrites dataAt for the inline layout only. With a table, dataAt is carried along by
  // stepPast, or set by the caller after this call.
  if (!table_) cursor.dataAt = cursor.headerAt + cursor.header.size;
  return QXError::kOk;
}

int32_t QXKV3SubblockReader::stepPast(QXKV3SubblockCursor& cursor, QXKV3SubblockOrder& order) {
  if (cursor.header.present) {
    // m is the whole size of the record's data, and m < value catches a wrapped sum. With a 16-bit
    // value, a 1-byte extra field and value 10, m is 13.
    const uint64_t m = extraBytes() + cursor.header.value;
    if (cursor.dataAt > dataEnd_ || m < cursor.header.value || m > static_cast<uint64_t>(dataEnd_ - cursor.dataAt))
      return QXError::kKV3Read;
    // Headers and data lie in separate runs here, so both places advance on their own; inline, the
    // next header starts where this data ends.
    if (table_) {
      cursor.headerAt += cursor.header.size;
      cursor.dataAt += static_cast<int64_t>(m);
    } else {
      cursor.headerAt = cursor.dataAt + static_cast<int64_t>(m);
    }
    order.step(1);
  } else {
    // A skip run has no data, so dataAt stays put while the order jumps over all the absent ids.
    // cursor.header still describes the old record until the next readHeaderAt.
    cursor.headerAt += cursor.header.size;
    order.step(cursor.header.value);
  }
  cursor.id = order.id();
  return QXError::kOk;
}

int32_t QXKV3SubblockReader::buildIndex(QXKV3SubblockIndex& index) {
  if (int32_t status = prepare()) return status;
  order_->reset();
  QXKV3SubblockCursor cursor;
  cursor.headerAt = table_ ? tableStart_ : dataStart_;
  cursor.dataAt = dataStart_;
  cursor.id = order_->id();
  uint64_t present = 0, absent = 0;
  const uint64_t expected = static_cast<uint64_t>(geometry_.bands()) * geometry_.partCount() * geometry_.totalBlocks();
  // Ends when the order runs out of ids, so nothing is read after the record that covers the last
  // one.
  while (!order_->done()) {
    if (int32_t status = readHeaderAt(cursor)) return status;
    if (cursor.header.present) {
      if (int32_t status = index.insert(cursor.id, static_cast<uint64_t>(cursor.dataAt - recordStart_),
                                        static_cast<uint64_t>(cursor.headerAt - recordStart_)))
        return status;
      ++present;
    } else {
      // A run longer than what is left ends the walk; the count check below
      // refuses it.
      absent = cursor.header.value > expected - absent ? expected + 1 : absent + cursor.header.value;
    }
    if (int32_t status = stepPast(cursor, *order_)) return status;
  }
  // The order also ends when a skip run overshoots it, and only the totals show that. With 12 ids
  // expected, 5 present and 3 absent so far, a run of 6 gives 5 + 9 = 14, which is refused.
  return present + absent == expected ? QXError::kOk : QXError::kKV3Read;
}

int32_t QXKV3SubblockReader::seekToId(const QXKV3SubblockId& startId, uint64_t startHeaderOffset,
                                      uint64_t startDataOffset, uint32_t boundPosition,
                                      const QXKV3SubblockId& wanted, bool* found, QXKV3SubblockId* foundId,
                                      uint64_t* dataOffset, uint64_t* headerOffset) {
  const uint64_t target = QXKV3SubblockOrder::indexOf(wanted, geometry_.bands(), geometry_.partCount());
  return scan(startId, startHeaderOffset, startDataOffset, boundPosition, wanted.subband, target, true, found,
              foundId, dataOffset, headerOffset);
}

int32_t QXKV3SubblockReader::seekToPosition(const QXKV3SubblockId& startId, uint64_t startHeaderOffset,
                                            uint64_t startDataOffset, uint32_t position, bool* found,
                                            QXKV3SubblockId* foundId, uint64_t* dataOffset,
                                            uint64_t* headerOffset) {
  QXKV3SubblockId first = startId;
  first.position = position;
  first.band = 0;
  first.part = 0;
  // The index of the position's band 0, part 0. With 3 bands and 2 parts, position 5 starts at 30,
  // and the bound on the position ends the search after 35.
  const uint64_t target = QXKV3SubblockOrder::indexOf(first, geometry_.bands(), geometry_.partCount());
  return scan(startId, startHeaderOffset, startDataOffset, position, startId.subband, target, false, found, foundId,
              dataOffset, headerOffset);
}

int32_t QXKV3SubblockReader::scan(const QXKV3SubblockId& startId, uint64_t startHeaderOffset,
                                  uint64_t startDataOffset, uint32_t boundPosition, uint8_t subband,
                                  uint64_t target, bool exact, bool* found, QXKV3SubblockId* foundId,
                                  uint64_t* dataOffset, uint64_t* headerOffset) {
  *found = false;
  *dataOffset = *headerOffset = 0;
  if (int32_t status = prepare()) return status;
  QXKV3SubblockCursor cursor;
  cursor.id = startId;
  cursor.headerAt = recordStart_ + static_cast<int64_t>(startHeaderOffset);
  // The start record's bytes, then its header.
  uint8_t probe = 0;
  if (int32_t status = readBytes(cursor.headerAt, &probe, 1)) {
    std::printf("punt 4\n");
    return status;
  }
  if (int32_t status = readHeaderAt(cursor)) {
    std::printf("punt 3\n");
    return status;
  }
  // Set after readHeaderAt, which would replace it for the inline layout and does not set it for a
  // table.
  cursor.dataAt = recordStart_ + static_cast<int64_t>(startDataOffset);
  // The loop reads its index from the order, so the order must stand on the start id first.
  order_->moveTo(startId);
  auto outside = [&] { return order_->done() || cursor.id.subband != subband || cursor.id.position > boundPosition; };
  for (;;) {
    if (outside()) return 0;
    const uint64_t at = order_->indexInSubband();
    // A skip run can jump over the target: from index 4, a run of 6 lands on 10, so target 7 is
    // not stored. That is a normal result, status 0 with found false.
    if (exact && at > target) return 0;
    if (at >= target && cursor.header.present) {
      *found = true;
      *foundId = cursor.id;
      *dataOffset = static_cast<uint64_t>(cursor.dataAt - recordStart_);
      *headerOffset = static_cast<uint64_t>(cursor.headerAt - recordStart_);
      return 0;
    }
    if (int32_t status = stepPast(cursor, *order_)) return status;
    // Tested before the next header is read, since after the last id there may be no further
    // record to read.
    if (outside()) return 0;
    if (int32_t status = readHeaderAt(cursor)) {
      std::printf("punt 2\n");
      return status;
    }
  }
}

int32_t QXKV3SubblockReader::readSlotAt(const QXKV3SubblockCursor& cursor, QXKV3SubblockSlot& slot) {
  slot.clear();
  const uint64_t length = cursor.header.value;
  // Each size is subtracted from the room left in turn, so no sum can overflow, and an impossible
  // length is refused before memory is allocated for it.
  if (cursor.dataAt > dataEnd_ || extraBytes() > static_cast<uint64_t>(dataEnd_ - cursor.dataAt) ||
      length > static_cast<uint64_t>(dataEnd_ - cursor.dataAt) - extraBytes())
    return QXError::kKV3Read;
  uint8_t fixed[6] = {};
  if (int32_t status = readBytes(cursor.dataAt, fixed, extraBytes())) return status;
  uint32_t i = 0;
  if (hasValue16_) {
    // High byte first: 0x01, 0x2C gives 300. The extra field is put together the same way.
    slot.value16 = static_cast<uint16_t>((fixed[0] << 8) | fixed[1]);
    i = 2;
  }
  for (uint32_t k = 0; k < extraWidth_; ++k) slot.extra = (slot.extra << 8) | fixed[i + k];
  if (length) {
    if (length > SIZE_MAX) return QXError::kOutOfMemory;
    slot.data = new uint8_t[static_cast<size_t>(length)];
    // Marked as owned before the read, so that the clear() on a failed read finds a buffer it has
    // to release.
    slot.flags = QXKV3SubblockSlot::kOwnsData;
    if (int32_t status = readBytes(cursor.dataAt + static_cast<int64_t>(extraBytes()), slot.data, length)) {
      slot.clear();
      return status;
    }
  }
  slot.length = length;
  slot.flags |= QXKV3SubblockSlot::kLoaded | (hasValue16_ ? QXKV3SubblockSlot::kHasValue16 : 0);
  return QXError::kOk;
}

int32_t QXKV3SubblockReader::readSubblock(QXKV3SubblockSlot& slot, uint64_t dataOffset, uint64_t headerOffset) {
  if (int32_t status = prepare()) return status;
  QXKV3SubblockCursor cursor;
  cursor.headerAt = recordStart_ + static_cast<int64_t>(headerOffset);
  if (int32_t status = readHeaderAt(cursor)) return status;
  // buildIndex hands only present records to the index, so a skip run here means the offsets do
  // not fit the data.
  if (!cursor.header.present) return QXError::kKV3Read;
  cursor.dataAt = recordStart_ + static_cast<int64_t>(dataOffset);
  return readSlotAt(cursor, slot);
}
