// Big-endian values over streams and typed values over standard streams.
#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/framework/io/QXMemoryStream.h"
#include "raster/framework/base/QXStatusStack.h"
#include "raster/framework/io/QXStreamHelpers.h"
#include "raster/framework/io/QXSubStream.h"
#include "raster/framework/io/QXTypedIO.h"
#include "raster/framework/base/QXUtilException.h"

#include "tests/raster/framework/QXTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The write leaves the stream at its end, so without the seek back to the start a reader would
// find nothing. The caller owns the stream, and the readers below hold just the raw pointer, so it
// has to outlive them.
std::unique_ptr<QXMemoryStream> memoryWith(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<QXMemoryStream> s(createMemoryStream());
  s->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  s->seek(0, QXStream::kFromStart);
  return s;
}

TEST(QXBigEndianIO, ReadsBigEndianValues) {
  // The 17 bytes split as 4 + 2 + 1 + 8 + 2. The first four give 0x00000102 = 258, and 3F F0
  // followed by six zeros is the IEEE double 1.0.
  auto s = memoryWith({0x00, 0x00, 0x01, 0x02, 0xAB, 0xCD, 0x7F, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x11, 0x22});
  QXBigEndianIO io(s.get());
  uint32_t u32 = 0;
  ASSERT_TRUE(io.readUInt32(&u32));
  EXPECT_EQ(u32, 258u);
  uint16_t u16 = 0;
  ASSERT_TRUE(io.readUInt16(&u16));
  EXPECT_EQ(u16, 0xABCD);
  uint8_t u8 = 0;
  ASSERT_TRUE(io.readByte(&u8));
  EXPECT_EQ(u8, 0x7F);
  double d = 0;
  ASSERT_TRUE(io.read8Bytes(&d));
  EXPECT_EQ(d, 1.0);
  int64_t at = -1;
  ASSERT_TRUE(io.position(&at));
  // 4 + 2 + 1 + 8 = 15 bytes are consumed by now, which leaves exactly the two that readBytes
  // takes next.
  EXPECT_EQ(at, 15);
  uint8_t two[2];
  ASSERT_TRUE(io.readBytes(two, 2));
  EXPECT_EQ(two[1], 0x22);
  EXPECT_FALSE(io.readBytes(two, -1));
}

TEST(QXBigEndianIO, WritesMostSignificantFirst) {
  std::unique_ptr<QXMemoryStream> s(createMemoryStream());
  QXBigEndianIO io(s.get());
  ASSERT_TRUE(io.write8Bytes(1.0));
  ASSERT_TRUE(io.writeUInt32(0x01020304u));
  ASSERT_TRUE(io.writeUInt16(0xA1B2));
  ASSERT_TRUE(io.writeByte(0xEE));
  // write8Bytes takes a 64-bit integer as well as a double; the braces fix the argument type, so
  // the integer's own bits go out, 0x11 first.
  ASSERT_TRUE(io.write8Bytes(uint64_t{0x1122334455667788}));
  const std::vector<uint8_t> expected = {0x3F, 0xF0, 0,    0,    0,    0,    0,    0,    1,    2,    3, 4,
                                         0xA1, 0xB2, 0xEE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // 8 + 4 + 2 + 1 + 8 = 23 bytes. The size has to stop the test when it differs, since memcmp
  // would otherwise read past a shorter stream.
  ASSERT_EQ(s->size(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::memcmp(s->data(), expected.data(), expected.size()), 0);

  s->close();  // a closed stream takes nothing
  EXPECT_FALSE(io.writeUInt32(1));
}

// Every reader over every prefix shorter than its value answers false, and
// the read never goes beyond the window the bytes lie in: a sentinel byte
// follows the window in the source.
TEST(QXBigEndianIO, TruncatedInputsAnswerFalseWithinTheirData) {
  struct Reader {
    const char* name;
    uint32_t width;
    std::function<bool(QXBigEndianIO&)> read;
  } readers[] = {
      {"readByte", 1, [](QXBigEndianIO& io) { uint8_t v; return io.readByte(&v); }},
      {"readUInt16", 2, [](QXBigEndianIO& io) { uint16_t v; return io.readUInt16(&v); }},
      {"readUInt32", 4, [](QXBigEndianIO& io) { uint32_t v; return io.readUInt32(&v); }},
      {"read8Bytes", 8, [](QXBigEndianIO& io) { double v; return io.read8Bytes(&v); }},
      {"readBytes(5)", 5, [](QXBigEndianIO& io) { uint8_t v[5]; return io.readBytes(v, 5); }},
  };
  for (const Reader& r : readers) {
    // The upper bound is included: for readUInt32, windows of 0 to 3 bytes must answer false and
    // the one of 4 bytes must answer true.
    for (uint32_t have = 0; have <= r.width; ++have) {
      // One byte more than the window holds, so a reader that ignores the window end would succeed
      // on the sentinel instead of failing.
      auto source = memoryWith(std::vector<uint8_t>(have + 1, 0x5A));
      QXSubStream window;
      // The window runs from 0 up to, but not including, have. The false keeps ownership with the
      // unique_ptr; the sub-stream must not delete the source.
      ASSERT_EQ(window.initialize(source.get(), 0, have, false), 0);
      ASSERT_EQ(window.open(), 0);
      QXBigEndianIO io(&window);
      EXPECT_EQ(r.read(io), have == r.width) << r.name << " over " << have << " bytes";
      // Having read the sentinel, the source would stand at have + 1.
      EXPECT_LE(source->tell(), static_cast<int64_t>(have)) << r.name;
    }
  }
  QXBigEndianIO none(nullptr);
  uint32_t v;
  EXPECT_FALSE(none.readUInt32(&v));
}

TEST(QXTypedIO, ByteOrderTwoIsHostOrder) {
  const std::string bytes("\x01\x02\x03\x04", 4);
  std::istringstream host(bytes), big(bytes);
  // The expected value presumes a little-endian host, where the first byte is the least
  // significant one.
  EXPECT_EQ(readUInt32(host, "", kQXHostOrder), 0x04030201u);
  EXPECT_EQ(readUInt32(big, "", kQXBigEndianOrder), 0x01020304u);

  std::ostringstream out;
  writeUInt16(out, 0x0102, kQXHostOrder);
  writeUInt16(out, 0x0102, kQXBigEndianOrder);
  writeUInt32(out, 7, 0);
  writeFloat64(out, 1.0, kQXBigEndianOrder);
  writeUInt8(out, 9, kQXBigEndianOrder);
  // Reading back has to repeat the sequence of widths and byte orders used for writing, because
  // the position of a value follows from the widths before it.
  std::istringstream back(out.str());
  EXPECT_EQ(readUInt16(back, "", kQXHostOrder), 0x0102);
  int16_t s16;
  readUInt16(back, &s16, kQXBigEndianOrder);
  EXPECT_EQ(s16, 0x0102);
  int32_t s32;
  readUInt32(back, &s32, 0);
  EXPECT_EQ(s32, 7);
  EXPECT_EQ(readFloat64(back, "", kQXBigEndianOrder), 1.0);
  EXPECT_EQ(readUInt8(back, "", kQXBigEndianOrder), 9);
  // The double starts at offset 2 + 2 + 4 = 8, and its two leading bytes show that the most
  // significant ones went out first.
  EXPECT_EQ(out.str().substr(8, 2), std::string("\x3F\xF0", 2));
}

TEST(QXTypedIO, ShortReadsThrow5003AndPushTheirContext) {
  const std::string three("\x01\x02\x03", 3);
  struct Case {
    const char* name;
    std::function<void(std::istream&)> read;
  } cases[] = {
      {"u8", [](std::istream& in) { readUInt8(in, "", 1); }},
      {"u16", [](std::istream& in) { uint16_t v; readUInt16(in, &v, 1); }},
      {"u32", [](std::istream& in) { readUInt32(in, "", 1); }},
      {"f32", [](std::istream& in) { float v; readFloat32(in, &v, 2); }},
      {"f64", [](std::istream& in) { readFloat64(in, "", 1); }},
  };
  for (const Case& c : cases) {
    // With two bytes, u8 succeeds twice and throws on the third call, u16 throws on the second,
    // and the wider types throw at once. Four calls are therefore enough for each case.
    for (size_t have = 0; have < 3; ++have) {
      std::istringstream in(three.substr(0, have));
      // Stays 0 if nothing is thrown, which then fails the comparison below.
      int32_t code = 0;
      try {
        c.read(in);
        // A value that fits is read; the next one must not.
        c.read(in);
        c.read(in);
        c.read(in);
      } catch (const QXUtilException& e) {
        code = e.code();
      }
      EXPECT_EQ(code, QXError::kTypedIOFailed) << c.name << " over " << have;
    }
  }

  RecordingHolder holder;
  // The holder is a local object, so the previous one must be back in place before it goes out of
  // scope. The checks in between are EXPECT, not ASSERT, so a failure still reaches that restore.
  QXStatusHolder* previous = QXStatusStack::install(&holder);
  std::istringstream empty;
  EXPECT_THROW(readUInt32(empty, "record count", 1), QXUtilException);
  std::istringstream empty2;
  EXPECT_THROW(readUInt32(empty2, "", 1), QXUtilException);  // no context: no push
  QXStatusStack::install(previous);
  // Just one group of three entries: the second throw, with an empty context, added nothing.
  EXPECT_EQ(holder.log, (std::vector<std::string>{"status 5003", "text record count", "publish"}));

  std::ostringstream failed;
  failed.setstate(std::ios::badbit);
  EXPECT_THROW(writeUInt32(failed, 1, 1), QXUtilException);
}

}  // namespace
