// Typed binary values on standard streams (binary use), for the
// serialisation of metadata values and records. Byte order 2 transfers the
// value in host order; any other value means big-endian (the bytes are
// reversed). After each transfer a failed or bad stream throws
// QXUtilException 5003.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

// Host order; any other value is big-endian.
inline constexpr int32_t kQXHostOrder = 2;
inline constexpr int32_t kQXBigEndianOrder = 1;

// An object that serialises itself.
class QXBinaryWriter {
 public:
  virtual void write(std::ostream& out, int32_t byteOrder) const = 0;

 protected:
  ~QXBinaryWriter() = default;
};

class QXBinaryReader {
 public:
  virtual void read(std::istream& in, int32_t byteOrder) = 0;

 protected:
  ~QXBinaryReader() = default;
};

// Reads answer the value. A failing read with a non-empty context text first
// pushes 5003 and the text on the status stack.
uint8_t readUInt8(std::istream& in, const char* context, int32_t byteOrder);
uint16_t readUInt16(std::istream& in, const char* context, int32_t byteOrder);
uint32_t readUInt32(std::istream& in, const char* context, int32_t byteOrder);
float readFloat32(std::istream& in, const char* context, int32_t byteOrder);
double readFloat64(std::istream& in, const char* context, int32_t byteOrder);

// The twins store into an out-parameter of the same width.
void readUInt8(std::istream& in, uint8_t* out, int32_t byteOrder);
void readUInt8(std::istream& in, int8_t* out, int32_t byteOrder);
void readUInt16(std::istream& in, uint16_t* out, int32_t byteOrder);
void readUInt16(std::istream& in, int16_t* out, int32_t byteOrder);
void readUInt32(std::istream& in, uint32_t* out, int32_t byteOrder);
void readUInt32(std::istream& in, int32_t* out, int32_t byteOrder);
void readFloat32(std::istream& in, float* out, int32_t byteOrder);
void readFloat64(std::istream& in, double* out, int32_t byteOrder);

void writeUInt8(std::ostream& out, uint8_t value, int32_t byteOrder);
void writeUInt16(std::ostream& out, uint16_t value, int32_t byteOrder);
void writeUInt32(std::ostream& out, uint32_t value, int32_t byteOrder);
void writeFloat64(std::ostream& out, double value, int32_t byteOrder);

// Calls the object's read operation.
void readObject(std::istream& in, QXBinaryReader& object, int32_t byteOrder);
