// The identity of one object of a KV3 file (type, two identifiers, owner,
// two tag bytes, extra value) and the codec of its record header. In a query
// key an identifier or owner of all bits set, and a tag byte of 255, stand
// for "any".
#pragma once

#include "raster/kv3/QXKV3File.h"

#include <cstdint>

class QXBigEndianIO;

class QXKV3ObjectKey {
 public:
  // Every field 0.
  QXKV3ObjectKey() = default;
  QXKV3ObjectKey(uint32_t type, uint32_t id1, uint32_t id2, uint32_t owner, uint8_t tag1, uint8_t tag2)
      : type(type), tag1(tag1), tag2(tag2), id1(id1), id2(id2), owner(owner) {}
  QXKV3ObjectKey(const QXKV3ObjectKey&) = default;
  QXKV3ObjectKey& operator=(const QXKV3ObjectKey&) = default;
  virtual ~QXKV3ObjectKey() = default;

  // A query key of the type: any identifiers, owner and tags.
  static QXKV3ObjectKey anyOf(uint32_t type) {
    return QXKV3ObjectKey(type, QXKV3File::kAny, QXKV3File::kAny, QXKV3File::kAny, QXKV3File::kAnyTag,
                          QXKV3File::kAnyTag);
  }

  // Type, tags, identifiers and owner; extra 0; the header position and
  // size only when a header was read.
  virtual QXKV3ObjectKey* clone() const;
  // Type, id1, id2 and owner each equal, or one of the pair "any".
  virtual bool matches(const QXKV3ObjectKey& other) const;
  // Reads a record header at the stream's position; the payload length out
  // (kToEnd: to the end of the stream). 0; 2001 for a short read or a
  // negative position; 2006, after the whole header, for reserved flag bits.
  virtual int32_t readHeader(QXBigEndianIO& io, uint64_t* payloadLength);
  // Writes the eight-byte length at lengthPosition and returns to where the
  // stream stood: 2004 when the position cannot be told, a seek's status.
  virtual int32_t patchLength(QXBigEndianIO& io, int64_t lengthPosition, uint64_t length);
  // Writes the header by the writer's rule (smallest identifier widths,
  // eight-byte placeholder length) and answers where the length field lies.
  // 2002 for any failed write or tell.
  virtual int32_t writeHeader(QXBigEndianIO& io, int64_t* lengthPosition);

  // What writeHeader writes.
  uint32_t encodedSize() const;

  uint32_t type = 0;
  uint8_t tag1 = 0;
  uint8_t tag2 = 0;
  uint32_t id1 = 0;
  uint32_t id2 = 0;
  uint32_t owner = 0;
  uint32_t extra = 0;
  bool headerRead = false;
  int64_t headerStart = 0;
  int64_t headerSize = 0;
};
