/*
 * Writes small KV2 files in memory, some deliberately damaged, and checks what the metadata reader
 * makes of them. Constructing a reader on an open stream loads the whole block and closes the
 * stream, so lookups afterwards work from the loaded records. Damaged or absent metadata leaves a
 * constructed reader with no records, whereas the static locate reports the same kind of trouble
 * as an error code. The layout filled in by the writer tells the tests which bytes to change.
 */
#include "raster/kv2/QXKV2MetadataReader.h"

#include "raster/framework/metadata/QXTagTable.h"
#include "raster/framework/base/QXUtilException.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using kv2test::TestStream;

using kv2test::codeOf;

// The framework's own tag table supplies the entries the writer stores.
std::vector<kv2test::MetadataEntry> sampleEntries() {
  QXTagTable table;
  const int32_t one[] = {1};
  const int32_t two[] = {2};
  const uint32_t scheme = 3;
  const double origin[] = {1000.5, -20.25};
  const char* name[] = {"a grey test image"};
  tagTableAdd(table.table(), "IMAGE::COLOR_SCHEME", 3, 1, one, &scheme);
  tagTableAdd(table.table(), "IMAGE::XY_ORIGIN", 7, 1, two, origin);
  tagTableAdd(table.table(), "IMAGE::DESCRIPTION", 5, 1, one, name);
  return kv2test::entriesFromTagTable(table);
}

// The sample entries are put in the description even when metadata is false; withMetadata decides
// whether the file gets them. A given pointer replaces the one the writer would store, so it can
// lead anywhere.
std::vector<uint8_t> fileWith(bool metadata, std::optional<uint32_t> pointer = std::nullopt,
                              kv2test::Layout* layout = nullptr) {
  kv2test::TestImage image = kv2test::makeTestImage(8, 6, 1, 1, {});
  image.desc.withMetadata = metadata;
  image.desc.metadata = sampleEntries();
  image.desc.metadataPointerValue = pointer;
  return kv2test::writeKV2(image.desc, layout);
}

TEST(KV2MetadataReader, LoadsTheBlockTheTableLeadsTo) {
  TestStream stream(fileWith(true));
  ASSERT_EQ(stream.open(), 0);
  QXKV2MetadataReader reader(&stream);
  EXPECT_EQ(reader.find("IMAGE::COLOR_SCHEME").firstValue().asUInt32(), 3u);
  const QXMetadataRecord& origin = reader.find("IMAGE::XY_ORIGIN");
  ASSERT_EQ(origin.row(0).size(), 2u);
  EXPECT_EQ(origin.row(0)[0].asDouble(), 1000.5);
  EXPECT_EQ(origin.row(0)[1].asDouble(), -20.25);
  EXPECT_EQ(reader.find("IMAGE::DESCRIPTION").firstValue().text(), "a grey test image");
  // Looking up a name the block does not hold yields an empty record instead of an error.
  EXPECT_TRUE(reader.find("IMAGE::EOM").isEmpty());
  EXPECT_FALSE(stream.isOpen());  // closed once the block was read
}

TEST(KV2MetadataReader, FilesWithoutUsableMetadataGiveAnEmptyDatabase) {
  kv2test::Layout layout;
  std::vector<uint8_t> withBlock = fileWith(true, std::nullopt, &layout);
  std::vector<uint8_t> badVersion = withBlock;
  // The two marker bytes come first in the block, so offset 3 lies behind them and the marker
  // stays valid in this case.
  badVersion[layout.metadataOffset + 3] = 2;  // block version 2
  std::vector<uint8_t> badMark = withBlock;
  badMark[layout.metadataOffset + 1] = 0xD2;
  std::vector<uint8_t> noEnd(withBlock.begin(), withBlock.end() - 8);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // In both pointer cases the position lies far beyond these small files. A set top bit is not
  // itself the reason for refusal, as the test with the large gap shows.
  const Case cases[] = {
      {"no FF D0 after the table", fileWith(false)},
      {"pointer with the top bit set", fileWith(true, 0x80000000u | static_cast<uint32_t>(layout.metadataOffset))},
      {"pointer past the end", fileWith(true, 0x7FFFFF00u)},
      {"block marker missing", badMark},
      {"block version above 1", badVersion},
      {"block without its end", noEnd},
      {"file cut inside the header", std::vector<uint8_t>(withBlock.begin(), withBlock.begin() + 12)},
  };
  for (const Case& c : cases) {
    TestStream stream(c.bytes);
    ASSERT_EQ(stream.open(), 0);
    // Construction must not throw for any of these files; the failure is visible only as an empty
    // set of records.
    QXKV2MetadataReader reader(&stream);
    EXPECT_TRUE(reader.records().empty()) << c.what;
  }
}

TEST(KV2MetadataReader, LocateAndConstructionCodes) {
  kv2test::Layout layout;
  const std::vector<uint8_t> good = fileWith(true, std::nullopt, &layout);
  TestStream closed(good);
  // A stream that was never opened is a caller's mistake and does throw, unlike bad metadata.
  EXPECT_EQ(codeOf([&] { QXKV2MetadataReader r(&closed); }), QXError::kReaderNoStream);

  TestStream s1(fileWith(false));
  s1.open();
  EXPECT_EQ(codeOf([&] { QXKV2MetadataReader::locate(&s1); }), QXError::kKV2MetadataPointer);
  std::vector<uint8_t> badMark = good;
  // Spoils the first marker byte, where the test of unusable files spoils the second, so between
  // them both bytes are checked.
  badMark[layout.metadataOffset] = 0xFE;
  TestStream s2(badMark);
  s2.open();
  EXPECT_EQ(codeOf([&] { QXKV2MetadataReader::locate(&s2); }), QXError::kKV2MetadataMarker);
  TestStream s3(good);
  s3.open();
  EXPECT_TRUE(QXKV2MetadataReader::locate(&s3));
  // Success leaves the stream just behind the two-byte marker, ready for the rest of the block.
  EXPECT_EQ(s3.tell(), static_cast<int64_t>(layout.metadataOffset + 2));
}

TEST(KV2MetadataReader, PointerWithTheTopBitSetIsReadWhenTheFileHoldsIt) {
  kv2test::TestImage image = kv2test::makeTestImage(8, 6, 1, 1, {});
  image.desc.withMetadata = true;
  image.desc.metadata = sampleEntries();
  // Pushes the block beyond 0x80000000, so its pointer needs the top bit of 32 bits and would turn
  // negative if taken as signed.
  image.desc.gapAfterTable = 0x90000000ull;
  kv2test::Layout layout;
  TestStream stream(kv2test::writeKV2(image.desc, &layout));
  // The stream has to know where the gap lies before anything is read, or offsets behind it would
  // not match the layout.
  stream.setGap(layout.gapAt, layout.gapSize);
  ASSERT_GE(layout.metadataOffset, 0x80000000ull);
  stream.open();
  QXKV2MetadataReader reader(&stream);
  EXPECT_EQ(reader.find("IMAGE::COLOR_SCHEME").firstValue().asUInt32(), 3u);
}

TEST(KV2MetadataReader, HolderOwnsTheReader) {
  TestStream stream(fileWith(true));
  stream.open();
  // The stream is declared first and so outlives the holder built on it.
  QXKV2MetadataHolder holder(&stream);
  EXPECT_TRUE(holder.has("IMAGE::COLOR_SCHEME"));
  EXPECT_FALSE(holder.has("IMAGE::NO_DITHER"));
}

}  // namespace
