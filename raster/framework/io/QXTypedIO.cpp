/*
 * Moves fixed-width values between memory and standard streams. The public functions only fix the
 * type and pass on to readRaw or writeRaw, which reverse the bytes when asked and let checkStream
 * turn a failed stream into an exception. Callers therefore need no test of the stream after each
 * value.
 */
#include "raster/framework/io/QXTypedIO.h"

#include "raster/framework/base/QXStatusStack.h"
#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <cstring>

namespace {

// Stream failure flags stay set until cleared, so a stream that had failed before the transfer
// throws here too. A null or empty context skips the status stack but not the exception.
void checkStream(std::ios& stream, const char* context) {
  if (!stream.fail() && !stream.bad()) return;
  if (context && *context) {
    QXStatusStack::pushStatus(QXError::kTypedIOFailed);
    QXStatusStack::pushString(context);
    QXStatusStack::publish();
  }
  throw QXUtilException(QXError::kTypedIOFailed);
}

template <class T>
T readRaw(std::istream& in, const char* context, int32_t byteOrder) {
  unsigned char b[sizeof(T)] = {};
  in.read(reinterpret_cast<char*>(b), sizeof(T));
  // Checked before the bytes are used, so a value cut short by the end of the stream is never
  // returned.
  checkStream(in, context);
  // On a little-endian host the bytes 01 02 are reversed to 02 01 and load as the uint16_t 0x0102,
  // or 258.
  if (byteOrder != kQXHostOrder) std::reverse(b, b + sizeof(T));
  T value;
  std::memcpy(&value, b, sizeof(T));
  return value;
}

// T is deduced from the argument, so the parameter types of the public functions decide how many
// bytes go out. Success means that the stream accepted the bytes; a device error may show only at
// a later flush.
template <class T>
void writeRaw(std::ostream& out, T value, int32_t byteOrder) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  if (byteOrder != kQXHostOrder) std::reverse(b, b + sizeof(T));
  out.write(reinterpret_cast<const char*>(b), sizeof(T));
  checkStream(out, nullptr);
}

}  // namespace

uint8_t readUInt8(std::istream& in, const char* context, int32_t byteOrder) {
  return readRaw<uint8_t>(in, context, byteOrder);
}
uint16_t readUInt16(std::istream& in, const char* context, int32_t byteOrder) {
  return readRaw<uint16_t>(in, context, byteOrder);
}
uint32_t readUInt32(std::istream& in, const char* context, int32_t byteOrder) {
  return readRaw<uint32_t>(in, context, byteOrder);
}
float readFloat32(std::istream& in, const char* context, int32_t byteOrder) {
  return readRaw<float>(in, context, byteOrder);
}
double readFloat64(std::istream& in, const char* context, int32_t byteOrder) {
  return readRaw<double>(in, context, byteOrder);
}

// In this group *out is assigned only after readRaw has returned, so a throwing read leaves the
// caller's variable as it was.
void readUInt8(std::istream& in, uint8_t* out, int32_t byteOrder) { *out = readRaw<uint8_t>(in, "", byteOrder); }
void readUInt8(std::istream& in, int8_t* out, int32_t byteOrder) { *out = readRaw<int8_t>(in, "", byteOrder); }
void readUInt16(std::istream& in, uint16_t* out, int32_t byteOrder) { *out = readRaw<uint16_t>(in, "", byteOrder); }
void readUInt16(std::istream& in, int16_t* out, int32_t byteOrder) { *out = readRaw<int16_t>(in, "", byteOrder); }
void readUInt32(std::istream& in, uint32_t* out, int32_t byteOrder) { *out = readRaw<uint32_t>(in, "", byteOrder); }
void readUInt32(std::istream& in, int32_t* out, int32_t byteOrder) { *out = readRaw<int32_t>(in, "", byteOrder); }
void readFloat32(std::istream& in, float* out, int32_t byteOrder) { *out = readRaw<float>(in, "", byteOrder); }
void readFloat64(std::istream& in, double* out, int32_t byteOrder) { *out = readRaw<double>(in, "", byteOrder); }

// The integer writers take unsigned types; a signed value goes out as its bit pattern, so int16_t
// -2 becomes FF FE in big-endian order.
void writeUInt8(std::ostream& out, uint8_t value, int32_t byteOrder) { writeRaw(out, value, byteOrder); }
void writeUInt16(std::ostream& out, uint16_t value, int32_t byteOrder) { writeRaw(out, value, byteOrder); }
void writeUInt32(std::ostream& out, uint32_t value, int32_t byteOrder) { writeRaw(out, value, byteOrder); }
void writeFloat64(std::ostream& out, double value, int32_t byteOrder) { writeRaw(out, value, byteOrder); }

void readObject(std::istream& in, QXBinaryReader& object, int32_t byteOrder) { object.read(in, byteOrder); }
