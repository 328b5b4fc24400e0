/*
 * Loads, saves, copies and compares the payloads of four object types. A descriptor makes the
 * object for a key, then a reader or writer that holds a reference to that object, so the object
 * must outlive both. A reader starts with the stream at the first payload byte and fills the
 * object's fields. Raw and blob objects take their bytes into memory, while embedded streams and
 * subblock data keep only positions, lengths and codes, and their contents stay in the file.
 */
#include "raster/kv3/QXKV3ObjectTypes.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/framework/io/QXStream.h"
#include "raster/kv3/QXKV3File.h"
#include "raster/kv3/QXKV3ObjectDatabase.h"

#include <limits>

namespace {

// Reads count bytes into a buffer allocated only once the count is known to
// fit the payload.
int32_t readBytes(QXBigEndianIO& io, uint64_t count, std::vector<uint8_t>& out) {
  // The read below takes an int32_t count, so a larger one is refused before the cast could change
  // it.
  if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return QXError::kKV3Read;
  out.resize(static_cast<size_t>(count));
  // A count of 0 succeeds without touching the stream. After a failed read the vector already has
  // its new size, so its contents count only with kOk.
  if (count && !io.readBytes(out.data(), static_cast<int32_t>(count))) return QXError::kKV3Read;
  return QXError::kOk;
}

int32_t writeBytes(QXBigEndianIO& io, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return QXError::kOk;
  // A short write counts as a failure.
  return io.stream()->write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size()
             ? QXError::kOk
             : QXError::kKV3Write;
}

// Takes the whole payload as it stands; the resolved length is the byte count.
class RawReader : public QXKV3ObjectReader {
 public:
  explicit RawReader(QXKV3RawObject& o) : o_(o) {}
  int32_t read(QXBigEndianIO& io, uint64_t length) override {
    uint64_t n = 0;
    if (resolvePayloadLength(io, length, &n)) return QXError::kKV3Read;
    return readBytes(io, n, o_.bytes);
  }
  QXKV3RawObject& o_;
};

// Writes no length of its own: only the record header tells how many bytes there are.
class RawWriter : public QXKV3ObjectWriter {
 public:
  explicit RawWriter(QXKV3RawObject& o) : o_(o) {}
  int32_t write(QXBigEndianIO& io) override { return writeBytes(io, o_.bytes); }
  QXKV3RawObject& o_;
};

class BlobReader : public QXKV3ObjectReader {
 public:
  explicit BlobReader(QXKV3BlobObject& o) : o_(o) {}
  int32_t read(QXBigEndianIO& io, uint64_t length) override {
    uint64_t payload = 0;
    // Resolved before the prefix is read, so the four prefix bytes count as part of payload.
    if (resolvePayloadLength(io, length, &payload)) return QXError::kKV3Read;
    uint32_t n = 0;
    if (!io.readUInt32(&n)) return QXError::kKV3Read;
    // The prefix and its bytes must fit the payload before anything is
    // allocated.
    if (payload < 4 || n > payload - 4) return QXError::kKV3Read;
    // Testing payload < 4 first keeps the unsigned payload - 4 from wrapping. A payload of 10
    // allows n up to 6; with n 4 the last two bytes are left unread.
    return readBytes(io, n, o_.bytes);
  }
  QXKV3BlobObject& o_;
};

class BlobWriter : public QXKV3ObjectWriter {
 public:
  explicit BlobWriter(QXKV3BlobObject& o) : o_(o) {}
  int32_t write(QXBigEndianIO& io) override {
    // The prefix counts the data alone: six bytes give a prefix of 6 and a payload of 10.
    if (!io.writeUInt32(static_cast<uint32_t>(o_.bytes.size()))) return QXError::kKV3Write;
    return writeBytes(io, o_.bytes);
  }
  QXKV3BlobObject& o_;
};

class StreamReader : public QXKV3ObjectReader {
 public:
  explicit StreamReader(QXKV3StreamObject& o) : o_(o) {}
  int32_t read(QXBigEndianIO& io, uint64_t length) override {
    int64_t start = 0;
    if (!io.position(&start)) return QXError::kKV3Read;
    // A payload that runs to the end of the stream ends there.
    uint64_t n = 0;
    if (resolvePayloadLength(io, length, &n)) return QXError::kKV3Read;
    // Keeps start + n within int64_t. A start of 100 and n of 50 give the range [100, 150).
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - start)) return QXError::kKV3Read;
    o_.start = start;
    o_.end = start + static_cast<int64_t>(n);
    return QXError::kOk;
  }
  QXKV3StreamObject& o_;
};

// Writes no bytes and answers a fixed status, which the descriptor picks: success for embedded
// streams, not supported for subblock data.
class NothingWriter : public QXKV3ObjectWriter {
 public:
  explicit NothingWriter(int32_t status) : status_(status) {}
  int32_t write(QXBigEndianIO&) override { return status_; }
  int32_t status_;
};

// Parses the small header at the front of the payload and notes where the record lies; the pixel
// data after it is not read.
class SubblockDataReader : public QXKV3ObjectReader {
 public:
  explicit SubblockDataReader(QXKV3SubblockDataObject& o) : o_(o) {}
  int32_t read(QXBigEndianIO& io, uint64_t length) override {
    // The second tag byte selects the width of the table offset below, and only 0 and 1 have a
    // meaning here. Checked first, so a refused object keeps its fields unchanged.
    if (o_.tag1() != 0 || o_.tag2() > 1) return QXError::kKV3Format;
    int64_t payload = 0;
    if (!io.position(&payload)) return QXError::kKV3Read;
    if (resolvePayloadLength(io, length, &o_.payloadLength)) return QXError::kKV3Read;
    o_.payloadStart = payload;
    // Relies on a key whose header was read: a payload at 113 after a 13-byte header gives a
    // record start of 100. With headerSize still 0 the two starts would be equal.
    o_.recordStart = payload - o_.key().headerSize;
    o_.startKnown = true;
    if (!io.readByte(&o_.orderCode) || !io.readByte(&o_.layoutCode) || !io.read8Bytes(&o_.dataLength))
      return QXError::kKV3Read;
    // Only the table layout stores an offset; for other layouts tableOffset is left as it was.
    if (o_.layoutCode == QXKV3File::kLayoutTable) {
      if (o_.tag2() == 0) {
        uint32_t offset = 0;
        if (!io.readUInt32(&offset)) return QXError::kKV3Read;
        // The cast through int32_t extends the sign: 0xFFFFFFF0 becomes -16, not 4294967280.
        o_.tableOffset = static_cast<int32_t>(offset);
      } else {
        uint64_t offset = 0;
        if (!io.read8Bytes(&offset)) return QXError::kKV3Read;
        o_.tableOffset = static_cast<int64_t>(offset);
      }
    }
    // Must follow the reads above, since headerSize() depends on the layout code just read.
    return o_.headerSize() <= o_.payloadLength ? QXError::kOk : QXError::kKV3Read;
  }
  QXKV3SubblockDataObject& o_;
};

}  // namespace

// The caller owns the copy, which has its own bytes.
QXKV3Object* QXKV3RawObject::clone() const {
  auto* c = new QXKV3RawObject(key());
  c->bytes = bytes;
  return c;
}

// An object of another class gives a null cast and so false. Keys are not compared.
bool QXKV3RawObject::sameContent(const QXKV3Object& other) const {
  auto* o = dynamic_cast<const QXKV3RawObject*>(&other);
  return o && o->bytes == bytes;
}

QXKV3Object* QXKV3BlobObject::clone() const {
  auto* c = new QXKV3BlobObject(key());
  c->bytes = bytes;
  return c;
}

bool QXKV3BlobObject::sameContent(const QXKV3Object& other) const {
  auto* o = dynamic_cast<const QXKV3BlobObject*>(&other);
  return o && o->bytes == bytes;
}

// The copy names the same range of the file; no embedded data is duplicated.
QXKV3Object* QXKV3StreamObject::clone() const {
  auto* c = new QXKV3StreamObject(key());
  c->start = start;
  c->end = end;
  return c;
}

bool QXKV3StreamObject::sameContent(const QXKV3Object& other) const {
  auto* o = dynamic_cast<const QXKV3StreamObject*>(&other);
  return o && o->start == start && o->end == end;
}

QXKV3Object* QXKV3SubblockDataObject::clone() const {
  auto* c = new QXKV3SubblockDataObject(key());
  c->orderCode = orderCode;
  c->layoutCode = layoutCode;
  c->dataLength = dataLength;
  c->tableOffset = tableOffset;
  c->startKnown = startKnown;
  c->recordStart = recordStart;
  c->payloadStart = payloadStart;
  c->payloadLength = payloadLength;
  return c;
}

// Compares the stored header fields only. Positions and payload length are left out, so equal
// headers at different places in a file count as the same content.
bool QXKV3SubblockDataObject::sameContent(const QXKV3Object& other) const {
  auto* o = dynamic_cast<const QXKV3SubblockDataObject*>(&other);
  return o && o->orderCode == orderCode && o->layoutCode == layoutCode && o->dataLength == dataLength &&
         o->tableOffset == tableOffset;
}

uint32_t QXKV3SubblockDataObject::headerSize() const {
  if (layoutCode != QXKV3File::kLayoutTable) return QXKV3File::kSubblockDataHeaderSize;
  // Must agree with the offset width that SubblockDataReader reads for the same tag.
  return QXKV3File::kSubblockDataHeaderSize + (tag2() == 0 ? 4 : 8);
}

QXKV3RawDescriptor::QXKV3RawDescriptor() : QXKV3ObjectDescriptor(QXKV3File::kTypeRaw) {}
QXKV3Object* QXKV3RawDescriptor::createObject(const QXKV3ObjectKey& key) const { return new QXKV3RawObject(key); }
// The cast is unchecked, here and in the other descriptors: the object must be of the class that
// this descriptor's createObject makes.
QXKV3ObjectReader* QXKV3RawDescriptor::createReader(QXKV3Object& o) const {
  return new RawReader(static_cast<QXKV3RawObject&>(o));
}
QXKV3ObjectWriter* QXKV3RawDescriptor::createWriter(QXKV3Object& o) const {
  return new RawWriter(static_cast<QXKV3RawObject&>(o));
}

QXKV3BlobDescriptor::QXKV3BlobDescriptor() : QXKV3ObjectDescriptor(QXKV3File::kTypeBlob) {}
QXKV3Object* QXKV3BlobDescriptor::createObject(const QXKV3ObjectKey& key) const {
  return new QXKV3BlobObject(key);
}
QXKV3ObjectReader* QXKV3BlobDescriptor::createReader(QXKV3Object& o) const {
  return new BlobReader(static_cast<QXKV3BlobObject&>(o));
}
QXKV3ObjectWriter* QXKV3BlobDescriptor::createWriter(QXKV3Object& o) const {
  return new BlobWriter(static_cast<QXKV3BlobObject&>(o));
}

QXKV3StreamDescriptor::QXKV3StreamDescriptor() : QXKV3ObjectDescriptor(QXKV3File::kTypeEmbeddedStream) {}
QXKV3Object* QXKV3StreamDescriptor::createObject(const QXKV3ObjectKey& key) const {
  return new QXKV3StreamObject(key);
}
QXKV3ObjectReader* QXKV3StreamDescriptor::createReader(QXKV3Object& o) const {
  return new StreamReader(static_cast<QXKV3StreamObject&>(o));
}
// Saving such an object succeeds but puts no payload bytes into the stream.
QXKV3ObjectWriter* QXKV3StreamDescriptor::createWriter(QXKV3Object&) const {
  return new NothingWriter(QXError::kOk);
}

QXKV3SubblockDataDescriptor::QXKV3SubblockDataDescriptor() : QXKV3ObjectDescriptor(QXKV3File::kTypeSubblockData) {}
QXKV3Object* QXKV3SubblockDataDescriptor::createObject(const QXKV3ObjectKey& key) const {
  return new QXKV3SubblockDataObject(key);
}
QXKV3ObjectReader* QXKV3SubblockDataDescriptor::createReader(QXKV3Object& o) const {
  return new SubblockDataReader(static_cast<QXKV3SubblockDataObject&>(o));
}
// Still returns a writer, never null; the refusal comes from its write().
QXKV3ObjectWriter* QXKV3SubblockDataDescriptor::createWriter(QXKV3Object&) const {
  return new NothingWriter(QXError::kKV3NotSupported);
}
