/*
 * Converts integers and doubles to and from big-endian bytes on a stream. Values wider than a byte
 * pass through a small byte array, and readExactly and writeExactly turn a missing stream or a
 * short transfer into false. The 16- and 32-bit values are built with shifts and so do not depend
 * on the host's byte order, while the 8-byte ones are reversed in memory, which suits a
 * little-endian host.
 */
#include "raster/framework/io/QXBigEndianIO.h"

#include <cstring>

void reverse8Bytes(void* value) {
  auto* b = static_cast<uint8_t*>(value);
  for (int i = 0; i < 4; ++i) {
    uint8_t t = b[i];
    b[i] = b[7 - i];
    b[7 - i] = t;
  }
}

bool QXBigEndianIO::readExactly(void* buffer, uint32_t count) {
  return stream_ && stream_->read(buffer, count) == count;
}

bool QXBigEndianIO::writeExactly(const void* buffer, uint32_t count) {
  return stream_ && stream_->write(buffer, count) == count;
}

bool QXBigEndianIO::readByte(uint8_t* out) { return readExactly(out, 1); }

bool QXBigEndianIO::readUInt16(uint16_t* out) {
  // Zeroed because out is stored even after a short read: if only the byte 0x12 arrives, out
  // becomes 0x1200 and the result is false.
  uint8_t b[2] = {0, 0};
  const bool ok = readExactly(b, 2);
  *out = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return ok;
}

bool QXBigEndianIO::readUInt32(uint32_t* out) {
  uint8_t b[4] = {0, 0, 0, 0};
  const bool ok = readExactly(b, 4);
  *out = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
  return ok;
}

bool QXBigEndianIO::read8Bytes(void* out) {
  uint8_t b[8] = {};
  const bool ok = readExactly(b, 8);
  reverse8Bytes(b);
  std::memcpy(out, b, 8);
  return ok;
}

bool QXBigEndianIO::readBytes(void* buffer, int32_t count) {
  // Without this test the cast would turn -1 into a request for 4294967295 bytes.
  if (count < 0) return false;
  return readExactly(buffer, static_cast<uint32_t>(count));
}

bool QXBigEndianIO::writeByte(uint8_t value) { return writeExactly(&value, 1); }

bool QXBigEndianIO::writeUInt16(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return writeExactly(b, 2);
}

bool QXBigEndianIO::writeUInt32(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return writeExactly(b, 4);
}

bool QXBigEndianIO::write8Bytes(uint64_t value) {
  uint8_t b[8];
  std::memcpy(b, &value, 8);
  reverse8Bytes(b);
  return writeExactly(b, 8);
}

bool QXBigEndianIO::write8Bytes(double value) {
  uint64_t bits;
  // Copies the bit pattern instead of converting the number: 1.0 is written as 3F F0 and six zero
  // bytes.
  std::memcpy(&bits, &value, 8);
  return write8Bytes(bits);
}

bool QXBigEndianIO::position(int64_t* out) {
  if (!stream_ || !out) return false;
  *out = stream_->tell();
  return *out >= 0;
}
