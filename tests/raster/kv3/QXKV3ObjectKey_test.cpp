// Signatures, record headers and object keys.
#include "raster/kv3/QXKV3ObjectKey.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/framework/io/QXMemoryStream.h"
#include "raster/framework/io/QXStreamHelpers.h"
#include "raster/kv3/QXKV3Signature.h"
#include "tests/support/kv3/KV3Writer.h"

#include <gtest/gtest.h>

using kv3test::Bytes;

namespace {

struct HeaderCase {
  const char* name;
  Bytes bytes;  // a header and a few payload bytes after it
  int32_t status;
  uint32_t type, id1, id2, owner, extra;
  uint8_t tag1, tag2;
  uint64_t length;
  int64_t size;  // header size, and where the stream stands afterwards
};

TEST(QXKV3RecordHeader, ReadsEveryFieldWidthAndForm) {
  // The first byte holds the type in its low four bits, and bit 6 announces two tag bytes. The
  // second holds two-bit codes from the top: id1 and id2 (0, 1, 2 or 4 bytes each), the presence
  // of extra and owner, and the length (1, 2, 4 or 8 bytes). In "every field", 0xEC is 11 10 11
  // 00: four bytes of id1, two of id2, extra before owner, then the tags and a one-byte length, so
  // 2 + 4 + 2 + 4 + 4 + 2 + 1 = 19.
  const HeaderCase cases[] = {
      {"no identifiers, eight-byte length", {0x02, 0x03, 0, 0, 0, 0, 0, 0, 0, 5}, 0, 2, 0, 0, 0, 0, 0, 0, 5, 10},
      {"one-byte 0xFF length is 255", {0x00, 0x00, 0xFF}, 0, 0, 0, 0, 0, 0, 0, 0, 255, 3},
      {"two-byte length", {0x04, 0x01, 0x01, 0x02}, 0, 4, 0, 0, 0, 0, 0, 0, 258, 4},
      {"four-byte length", {0x04, 0x02, 0, 1, 0, 0}, 0, 4, 0, 0, 0, 0, 0, 0, 65536, 6},
      {"eight bytes of ones: to the end",
       {0x07, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 7, 0, 0, 0, 0, 0, 0, ~0ull, 10},
      {"every field",
       {0x41, 0xEC, 0x01, 0x02, 0x03, 0x04, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x05, 0x05, 0x06,
        0x00},
       0, 1, 0x01020304, 9, 5, 7, 5, 6, 0, 19},
      {"owner and extra",
       {0x02, 0x5C, 0x07, 0x03, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x01, 0x00, 0x10}, 0, 2, 7, 3, 256, 42, 0, 0,
       16, 13},
      {"reserved bit 7: the whole header is read first", {0x82, 0x00, 0x09, 0xAA}, 2006, 2, 0, 0, 0, 0, 0, 0, 9, 3},
      {"reserved bit 5", {0x22, 0x00, 0x01}, 2006, 2, 0, 0, 0, 0, 0, 0, 1, 3},
      {"reserved bit 4", {0x12, 0x00, 0x01}, 2006, 2, 0, 0, 0, 0, 0, 0, 1, 3},
      {"short flags", {}, 2001, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"short widths", {0x02}, 2001, 2, 0, 0, 0, 0, 0, 0, 0, 1},
      {"short identifier", {0x02, 0xC0, 0x00, 0x01}, 2001, 2, 0, 0, 0, 0, 0, 0, 0, 4},
      {"short length", {0x02, 0x03, 0, 0, 0}, 2001, 2, 0, 0, 0, 0, 0, 0, 0, 5},
      {"short tags", {0x42, 0x00, 0x01}, 2001, 2, 0, 0, 0, 0, 0, 0, 0, 3},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = kv3test::openedStream(c.bytes);
    QXBigEndianIO io(stream.get());
    // The fields start at 9, so the zeros expected for absent ones show that readHeader resets
    // what the header does not carry.
    QXKV3ObjectKey key(0, 9, 9, 9, 9, 9);
    uint64_t length = 0;
    EXPECT_EQ(key.readHeader(io, &length), c.status);
    // Expected for failed reads as well, so headerRead does not tell that the fields are valid;
    // the status does.
    EXPECT_TRUE(key.headerRead);
    EXPECT_EQ(key.headerStart, 0);
    // The remaining columns are not compared for this status. Rows with 2006 do go on: reserved
    // bits are refused after the whole header is consumed, so fields and stream position must be
    // right.
    if (c.status == QXError::kKV3Read) continue;
    EXPECT_EQ(key.type, c.type);
    EXPECT_EQ(key.id1, c.id1);
    EXPECT_EQ(key.id2, c.id2);
    EXPECT_EQ(key.owner, c.owner);
    EXPECT_EQ(key.extra, c.extra);
    EXPECT_EQ(key.tag1, c.tag1);
    EXPECT_EQ(key.tag2, c.tag2);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(key.headerSize, c.size);
    EXPECT_EQ(stream->tell(), c.size);
  }
}

TEST(QXKV3RecordHeader, WriterRuleProducesTheSmallestHeaderEncodedSizeReports) {
  struct Case {
    QXKV3ObjectKey key;
    Bytes expected;
  };
  QXKV3ObjectKey withExtra(1, 70000, 255, 5, 0, 3);
  withExtra.extra = 12;
  // Identifiers take the narrowest width that holds them, and zero takes none: 300 gives 01 2C,
  // 255 fits one byte, and 70000 (0x11170) needs four, as there is no three-byte code. In the last
  // case tag1 is 0 but is still written beside the nonzero tag2.
  const Case cases[] = {
      {QXKV3ObjectKey(2, 0, 300, 0, 0, 0), {0x02, 0x23, 0x01, 0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {QXKV3ObjectKey(4, 0, 0, 0, 0, 0), {0x04, 0x03, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {withExtra,
       {0x41, 0xDF, 0x00, 0x01, 0x11, 0x70, 0xFF, 0, 0, 0, 12, 0, 0, 0, 5, 0, 3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    QXMemoryStream memory;
    ASSERT_EQ(memory.create(64), 0);
    ASSERT_EQ(memory.open(), 0);
    QXBigEndianIO io(&memory);
    // The length goes out as eight bytes of ones, which a reader takes as "to the end", until
    // patchLength fills in the real value. In the first case the header has 12 bytes, so the field
    // starts at 4.
    int64_t lengthAt = -1;
    QXKV3ObjectKey key = c.key;
    ASSERT_EQ(key.writeHeader(io, &lengthAt), 0);
    EXPECT_EQ(Bytes(memory.data(), memory.data() + memory.size()), c.expected);
    EXPECT_EQ(key.encodedSize(), c.expected.size());
    EXPECT_EQ(lengthAt, static_cast<int64_t>(c.expected.size()) - 8);
    // Patching writes the length and returns to the end.
    ASSERT_EQ(key.patchLength(io, lengthAt, 0x0102030405060708ull), 0);
    EXPECT_EQ(memory.tell(), static_cast<int64_t>(c.expected.size()));
    EXPECT_EQ(memory.data()[lengthAt], 0x01);
    EXPECT_EQ(memory.data()[lengthAt + 7], 0x08);
    // What was written reads back as the same key.
    ASSERT_EQ(memory.seek(0, QXStream::kFromStart), 0);
    QXKV3ObjectKey back;
    uint64_t length = 0;
    ASSERT_EQ(back.readHeader(io, &length), 0);
    EXPECT_TRUE(back.matches(key) && key.matches(back));
    // Compared apart from matches(), which goes by type, identifiers and owner.
    EXPECT_EQ(back.extra, key.extra);
    EXPECT_EQ(back.tag2, key.tag2);
    EXPECT_EQ(length, 0x0102030405060708ull);
  }
}

TEST(QXKV3ObjectKey, MatchesOnTypeIdentifiersAndOwnerWithAnyOnEitherSide) {
  const uint32_t any = QXKV3File::kAny;
  const QXKV3ObjectKey query(4, any, any, 7, 255, 255);
  // The tags differ here, 255 against 0 and 1, and must not affect the answer.
  EXPECT_TRUE(query.matches(QXKV3ObjectKey(4, 1, 2, 7, 0, 1)));
  EXPECT_TRUE(QXKV3ObjectKey(4, 1, 2, 7, 9, 9).matches(query));
  EXPECT_FALSE(query.matches(QXKV3ObjectKey(4, 1, 2, 8, 0, 1)));
  EXPECT_FALSE(query.matches(QXKV3ObjectKey(5, 1, 2, 7, 0, 1)));
  // Zero is an ordinary identifier, not a wildcard: id2 0 does not match id2 1.
  EXPECT_FALSE(QXKV3ObjectKey(1, 3, 0, 7, 0, 0).matches(QXKV3ObjectKey(1, 3, 1, 7, 0, 0)));
  // An identifier of all bits set in a file matches anything.
  EXPECT_TRUE(QXKV3ObjectKey(1, any, 0, 7, 0, 0).matches(QXKV3ObjectKey(1, 3, 0, 7, 0, 0)));
}

TEST(QXKV3ObjectKey, CloneDropsExtraAndKeepsHeaderPositionOnlyWhenRead) {
  QXKV3ObjectKey key(2, 1, 2, 3, 4, 5);
  key.extra = 9;
  key.headerStart = 40;
  key.headerSize = 12;
  // headerRead is still false, so the 40 and 12 set above do not count as a position and the clone
  // starts at 0. The caller owns the pointer that clone() returns.
  std::unique_ptr<QXKV3ObjectKey> plain(key.clone());
  EXPECT_EQ(plain->extra, 0u);
  EXPECT_EQ(plain->headerStart, 0);
  EXPECT_EQ(plain->tag2, 5);
  // This flag is the one change between the two clones, so it alone decides whether the position
  // is carried over.
  key.headerRead = true;
  std::unique_ptr<QXKV3ObjectKey> read(key.clone());
  EXPECT_TRUE(read->headerRead);
  EXPECT_EQ(read->headerStart, 40);
  EXPECT_EQ(read->headerSize, 12);
  EXPECT_EQ(read->extra, 0u);
}

TEST(QXKV3Signature, AcceptsByTheSignedVersionCompare) {
  struct Case {
    Bytes bytes;
    int32_t status;
    // What isCurrent() answers after the read, refused or not. A refused version is stored all the
    // same, so 114 gives false; wrong letters or a missing byte leave the fresh, current version
    // in place.
    bool current;
  };
  // Byte 3 is compared as a signed value: 113 is the highest accepted, 114 and 127 are refused,
  // and 200 passes because it reads as -56. Being current is stricter than being accepted: 112 is
  // read with status 0 but is not current.
  const Case cases[] = {
      {kv3test::signature({3, 0, 26, 113}), 0, true},
      {kv3test::signature({3, 0, 26, 112}), 0, false},
      {kv3test::signature({3, 0, 26, 0}), 0, false},
      {kv3test::signature({3, 0, 26, 200}), 0, false},  // negative as a signed byte
      {kv3test::signature({3, 0, 26, 114}), 2006, false},
      {kv3test::signature({3, 0, 26, 127}), 2006, false},
      {kv3test::signature({3, 1, 26, 113}), 2006, false},
      {kv3test::signature({3, 0, 25, 113}), 2006, false},
      {kv3test::signature({9, 0, 26, 113}), 0, false},  // byte 0 is the dispatch's concern
      {{'o', 'm', 'b', 'x', 3, 0, 26, 113}, 2006, true},  // nothing stored
      {{'o', 'm', 'b', 'l', 3, 0, 26}, 2001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    auto stream = kv3test::openedStream(c.bytes);
    QXKV3Signature s;
    EXPECT_EQ(s.read(*stream), c.status);
    EXPECT_EQ(s.isCurrent(), c.current);
  }
  QXKV3Signature fresh;
  EXPECT_TRUE(fresh.isCurrent());
  QXMemoryStream memory;
  ASSERT_EQ(memory.create(16), 0);
  ASSERT_EQ(memory.open(), 0);
  ASSERT_EQ(fresh.write(memory), 0);
  EXPECT_EQ(Bytes(memory.data(), memory.data() + memory.size()), kv3test::signature());
}

}  // namespace
