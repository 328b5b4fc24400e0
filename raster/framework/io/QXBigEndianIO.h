// Big-endian values over a QXStream (every integer and float of both file
// generations is big-endian). Never throws: each operation answers true only
// when the whole value was transferred; the position advances by what was.
#pragma once

#include "raster/framework/io/QXStream.h"

#include <cstdint>

// Reverses the 8 bytes at `value` in place.
void reverse8Bytes(void* value);

class QXBigEndianIO {
 public:
  explicit QXBigEndianIO(QXStream* stream) : stream_(stream) {}

  QXStream* stream() const { return stream_; }

  // The swap happens on the buffer whether or not the read was complete;
  // callers test the result.
  bool readByte(uint8_t* out);
  bool readUInt16(uint16_t* out);
  bool readUInt32(uint32_t* out);
  // Eight bytes reversed: a double or a 64-bit integer.
  bool read8Bytes(void* out);
  // Reads `count` bytes; a negative count reads nothing and answers false.
  bool readBytes(void* buffer, int32_t count);

  bool writeByte(uint8_t value);
  bool writeUInt16(uint16_t value);
  bool writeUInt32(uint32_t value);
  bool write8Bytes(uint64_t value);
  bool write8Bytes(double value);

  // The stream's tell; true when it is not negative.
  bool position(int64_t* out);

 private:
  bool readExactly(void* buffer, uint32_t count);
  bool writeExactly(const void* buffer, uint32_t count);

  QXStream* stream_;
};
