/*
 * Compares object keys and codes the record header that precedes a payload: a flags byte, a widths
 * byte, then fields whose presence and size those two bytes give. Zero fields are mostly left out
 * on writing and come back as 0 on reading. Writing takes two steps: writeHeader puts down a
 * placeholder length and tells where it lies, and patchLength overwrites it once the payload's
 * size is known. Reading also notes where the header began and how long it was, which the subblock
 * data reader uses to find the record's start.
 */
#include "raster/kv3/QXKV3ObjectKey.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXBigEndianIO.h"

namespace {

// Field widths of the widths byte: identifiers 0, 1, 2, 4; length 1, 2, 4, 8.
constexpr uint32_t kIdWidths[4] = {0, 1, 2, 4};
constexpr uint32_t kLengthWidths[4] = {1, 2, 4, 8};

// Smallest identifier width code that holds the value.
uint8_t idWidthCode(uint32_t value) {
  // The code indexes kIdWidths: 0 takes no bytes, 255 one, 256 two and 65536 four.
  if (value == 0) return 0;
  if (value < 0x100) return 1;
  if (value < 0x10000) return 2;
  return 3;
}

bool readUnsigned(QXBigEndianIO& io, uint32_t width, uint64_t* out) {
  uint8_t b8;
  uint16_t b16;
  uint32_t b32;
  uint64_t b64;
  switch (width) {
    case 0: *out = 0; return true;
    case 1: if (!io.readByte(&b8)) return false; *out = b8; return true;
    case 2: if (!io.readUInt16(&b16)) return false; *out = b16; return true;
    case 4: if (!io.readUInt32(&b32)) return false; *out = b32; return true;
    default: if (!io.read8Bytes(&b64)) return false; *out = b64; return true;
  }
}

// The casts drop high bits, so the width must come from idWidthCode for the same value.
bool writeUnsigned(QXBigEndianIO& io, uint32_t width, uint32_t value) {
  switch (width) {
    case 0: return true;
    case 1: return io.writeByte(static_cast<uint8_t>(value));
    case 2: return io.writeUInt16(static_cast<uint16_t>(value));
    default: return io.writeUInt32(value);
  }
}

bool equalOrAny(uint32_t a, uint32_t b) { return a == b || a == QXKV3File::kAny || b == QXKV3File::kAny; }

}  // namespace

QXKV3ObjectKey* QXKV3ObjectKey::clone() const {
  auto* copy = new QXKV3ObjectKey(type, id1, id2, owner, tag1, tag2);
  if (headerRead) {
    copy->headerRead = true;
    copy->headerStart = headerStart;
    copy->headerSize = headerSize;
  }
  return copy;
}

// Tags and extra take no part: keys that differ only in those match.
bool QXKV3ObjectKey::matches(const QXKV3ObjectKey& other) const {
  return equalOrAny(type, other.type) && equalOrAny(id1, other.id1) && equalOrAny(id2, other.id2) &&
         equalOrAny(owner, other.owner);
}

int32_t QXKV3ObjectKey::readHeader(QXBigEndianIO& io, uint64_t* payloadLength) {
  // Set before the first byte is read, so only the returned status tells whether the header was
  // complete.
  headerRead = true;
  if (!io.position(&headerStart)) return QXError::kKV3Read;
  uint8_t flags = 0, widths = 0;
  if (!io.readByte(&flags)) return QXError::kKV3Read;
  type = flags & QXKV3File::kTypeMask;
  // Kept for the last line, so that even a refused header leaves the stream at the payload and
  // every field filled.
  const bool reserved = (flags & QXKV3File::kReservedFlagBits) != 0;
  if (!io.readByte(&widths)) return QXError::kKV3Read;
  uint64_t value = 0;
  id1 = id2 = extra = owner = 0;
  tag1 = tag2 = 0;
  // A widths byte of 0x93 gives a two-byte id1 (code 2), a one-byte id2 (code 1) and an eight-byte
  // length (code 3).
  if (!readUnsigned(io, kIdWidths[widths >> 6], &value)) return QXError::kKV3Read;
  id1 = static_cast<uint32_t>(value);
  if (!readUnsigned(io, kIdWidths[(widths >> 4) & 3], &value)) return QXError::kKV3Read;
  id2 = static_cast<uint32_t>(value);
  if ((widths & QXKV3File::kExtraBit) && !io.readUInt32(&extra)) return QXError::kKV3Read;
  if ((widths & QXKV3File::kOwnerBit) && !io.readUInt32(&owner)) return QXError::kKV3Read;
  if (flags & QXKV3File::kTagsBit) {
    if (!io.readByte(&tag1) || !io.readByte(&tag2)) return QXError::kKV3Read;
  }
  if (!readUnsigned(io, kLengthWidths[widths & 3], &value)) return QXError::kKV3Read;
  if (payloadLength) *payloadLength = value;
  int64_t end = 0;
  if (!io.position(&end)) return QXError::kKV3Read;
  headerSize = end - headerStart;
  return reserved ? QXError::kKV3Format : QXError::kOk;
}

int32_t QXKV3ObjectKey::patchLength(QXBigEndianIO& io, int64_t lengthPosition, uint64_t length) {
  int64_t kept = 0;
  if (!io.position(&kept)) return QXError::kKV3NoStream;
  QXStream* stream = io.stream();
  if (int32_t status = stream->seek(lengthPosition, QXStream::kFromStart)) return status;
  const bool written = io.write8Bytes(length);
  // Seeks back even after a failed write; a failure of this seek is reported in place of the
  // write's.
  if (int32_t status = stream->seek(kept, QXStream::kFromStart)) return status;
  return written ? QXError::kOk : QXError::kKV3Write;
}

int32_t QXKV3ObjectKey::writeHeader(QXBigEndianIO& io, int64_t* lengthPosition) {
  const bool tags = tag1 != 0 || tag2 != 0;
  const uint8_t w1 = idWidthCode(id1), w2 = idWidthCode(id2);
  const uint8_t flags = static_cast<uint8_t>((type & QXKV3File::kTypeMask) | (tags ? QXKV3File::kTagsBit : 0));
  // The final 3 selects an eight-byte length whatever the payload, so patchLength can overwrite it
  // in place with any value.
  const uint8_t widths = static_cast<uint8_t>((w1 << 6) | (w2 << 4) | (extra ? QXKV3File::kExtraBit : 0) |
                                              (owner ? QXKV3File::kOwnerBit : 0) | 3);
  bool ok = io.writeByte(flags) && io.writeByte(widths) && writeUnsigned(io, kIdWidths[w1], id1) &&
            writeUnsigned(io, kIdWidths[w2], id2) && (!extra || io.writeUInt32(extra)) &&
            (!owner || io.writeUInt32(owner)) && (!tags || (io.writeByte(tag1) && io.writeByte(tag2)));
  int64_t position = 0;
  ok = ok && io.position(&position);
  // Meaningful only when the status is kOk.
  if (lengthPosition) *lengthPosition = position;
  ok = ok && io.write8Bytes(QXKV3File::kLengthPlaceholder);
  return ok ? QXError::kOk : QXError::kKV3Write;
}

uint32_t QXKV3ObjectKey::encodedSize() const {
  // With id1 300, id2 5 and the rest 0: 2 + 2 + 1 + 8 = 13 bytes.
  return 2 + kIdWidths[idWidthCode(id1)] + kIdWidths[idWidthCode(id2)] + (owner ? 4 : 0) + (extra ? 4 : 0) +
         ((tag1 || tag2) ? 2 : 0) + 8;
}
