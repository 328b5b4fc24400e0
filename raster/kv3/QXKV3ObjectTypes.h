// The plain object types of a KV3 file and their descriptors: raw bytes
// (type 0), length-prefixed blobs (2: metadata and georeferencing), the
// subblock data of an image (4) and embedded streams (7: older-format files
// inside a mosaic). The image-info record (1) is QXKV3ImageObject.
#pragma once

#include "raster/kv3/QXKV3Object.h"

#include <cstdint>
#include <vector>

class QXKV3RawObject : public QXKV3Object {
 public:
  using QXKV3Object::QXKV3Object;
  QXKV3Object* clone() const override;
  bool sameContent(const QXKV3Object& other) const override;
  std::vector<uint8_t> bytes;
};

class QXKV3BlobObject : public QXKV3Object {
 public:
  using QXKV3Object::QXKV3Object;
  QXKV3Object* clone() const override;
  bool sameContent(const QXKV3Object& other) const override;
  // The n data bytes, without the length prefix.
  std::vector<uint8_t> bytes;
};

// The payload [start, end) of the record is an embedded file; it is not read.
class QXKV3StreamObject : public QXKV3Object {
 public:
  using QXKV3Object::QXKV3Object;
  QXKV3Object* clone() const override;
  bool sameContent(const QXKV3Object& other) const override;
  int64_t start = 0;
  int64_t end = 0;
};

class QXKV3SubblockDataObject : public QXKV3Object {
 public:
  using QXKV3Object::QXKV3Object;
  QXKV3Object* clone() const override;
  bool sameContent(const QXKV3Object& other) const override;

  // Bytes of the subblock data header: 10, 14 (layout 2, second tag byte 0)
  // or 18 (layout 2, second tag byte 1).
  uint32_t headerSize() const;

  uint8_t orderCode = 0;
  uint8_t layoutCode = 0;
  uint64_t dataLength = 0;
  // A four-byte offset is signed and widened. Counted from the record's
  // start (second tag byte 0) or from the payload's start (1).
  int64_t tableOffset = 0;
  bool startKnown = false;
  int64_t recordStart = 0;   // where the record header begins
  int64_t payloadStart = 0;  // the first byte after the record header
  uint64_t payloadLength = 0;
};

class QXKV3RawDescriptor : public QXKV3ObjectDescriptor {
 public:
  QXKV3RawDescriptor();
  QXKV3Object* createObject(const QXKV3ObjectKey& key) const override;
  QXKV3ObjectReader* createReader(QXKV3Object& object) const override;
  QXKV3ObjectWriter* createWriter(QXKV3Object& object) const override;
};

class QXKV3BlobDescriptor : public QXKV3ObjectDescriptor {
 public:
  QXKV3BlobDescriptor();
  QXKV3Object* createObject(const QXKV3ObjectKey& key) const override;
  QXKV3ObjectReader* createReader(QXKV3Object& object) const override;
  QXKV3ObjectWriter* createWriter(QXKV3Object& object) const override;
};

class QXKV3StreamDescriptor : public QXKV3ObjectDescriptor {
 public:
  QXKV3StreamDescriptor();
  QXKV3Object* createObject(const QXKV3ObjectKey& key) const override;
  QXKV3ObjectReader* createReader(QXKV3Object& object) const override;
  QXKV3ObjectWriter* createWriter(QXKV3Object& object) const override;
};

class QXKV3SubblockDataDescriptor : public QXKV3ObjectDescriptor {
 public:
  QXKV3SubblockDataDescriptor();
  QXKV3Object* createObject(const QXKV3ObjectKey& key) const override;
  QXKV3ObjectReader* createReader(QXKV3Object& object) const override;
  // Its writer answers 2014: subblock data is not written.
  QXKV3ObjectWriter* createWriter(QXKV3Object& object) const override;
};
