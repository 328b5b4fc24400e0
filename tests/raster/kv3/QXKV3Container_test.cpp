// Container access: opening, the entry list, queries, embedded streams, the
// colour-code map and the status translation.
#include "raster/kv3/QXKV3Container.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXSubStream.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/kv3/QXKV3MosaicEntryList.h"
#include "raster/kv3/QXKV3ObjectTypes.h"
#include "tests/support/kv3/KV3Writer.h"

#include <gtest/gtest.h>

using kv3test::Bytes;
using kv3test::Key;

namespace {

kv3test::ImageInfo info() {
  kv3test::ImageInfo i;
  i.width = 20;
  i.height = 10;
  return i;
}

// Builds four records after the signature: two of type 1 that differ in the third key number, one
// blob of type 2, and one of type 7 whose seven payload bytes are what the embedded stream tests
// read back. Tests rely on these counts, so adding a record here changes their expected numbers.
Bytes imageAndTile() {
  Bytes file = kv3test::signature();
  kv3test::append(file, kv3test::record(Key{1, 4, 0, 4}, kv3test::imageInfoPayload(info())));
  kv3test::append(file, kv3test::record(Key{2, 1, 0, 0}, kv3test::blobPayload({})));
  kv3test::append(file, kv3test::record(Key{7, 9, 0, 9}, {'o', 'm', 'b', 'l', 1, 0, 0}));
  // A second record of the same image is listed once.
  kv3test::append(file, kv3test::record(Key{1, 4, 1, 4}, kv3test::imageInfoPayload(info())));
  return file;
}

// Four records yield two entries: the blob is not listed and the repeated image record folds into
// the first. The lookup by number fails for 5, which no record carries.
TEST(QXKV3Container, ListsImageAndEmbeddedEntriesOnceByOwner) {
  auto stream = kv3test::openedStream(imageAndTile());
  QXKV3Container c(stream.get(), true);
  ASSERT_EQ(c.open(), 0);
  ASSERT_EQ(c.entries().size(), 2u);
  EXPECT_EQ(c.entries()[0], (QXKV3Entry{4, QXKV3Entry::kImage}));
  EXPECT_EQ(c.entries()[1], (QXKV3Entry{9, QXKV3Entry::kEmbeddedKV2}));
  EXPECT_TRUE(c.holdsSeveralImages());
  EXPECT_TRUE(c.hasEmbeddedKV2());
  QXKV3Entry e;
  EXPECT_EQ(c.findEntry(9, &e), 0);
  EXPECT_EQ(e.kind, QXKV3Entry::kEmbeddedKV2);
  EXPECT_EQ(c.findEntry(5, &e), QXError::kKV3NotFound);
  // Loading runs to the last byte of the file, and a container that is already open refuses a
  // second open.
  EXPECT_EQ(c.loadedPosition(), static_cast<int64_t>(imageAndTile().size()));
  EXPECT_EQ(c.open(), QXError::kKV3Absent);
}

TEST(QXKV3Container, EmbeddedStreamIsAWindowOnTheRecordPayload) {
  auto stream = kv3test::openedStream(imageAndTile());
  QXKV3Container c(stream.get(), true);
  ASSERT_EQ(c.open(), 0);
  std::unique_ptr<QXSubStream> window;
  ASSERT_EQ(c.openEmbeddedStream(9, window), 0);
  ASSERT_NE(window, nullptr);
  uint8_t bytes[16] = {};
  // Sixteen bytes are asked for but seven arrive, because the window stops at the end of its
  // payload even though another record follows in the file.
  EXPECT_EQ(window->read(bytes, sizeof bytes), 7u);
  EXPECT_EQ(bytes[0], 'o');
  EXPECT_EQ(bytes[4], 1);
  // Entry 4 is an image, not an embedded file. That is no error: the status is 0 and the window
  // held from the previous call is replaced by null, so callers must test the pointer as well as
  // the status.
  EXPECT_EQ(c.openEmbeddedStream(4, window), 0);
  EXPECT_EQ(window, nullptr);
}

TEST(QXKV3Container, EmbeddedStreamsReadDuplicatesOfTheirOwn) {
  auto stream = kv3test::openedStream(imageAndTile());
  // The second argument says whether the stream is kept open. With false each embedded stream gets
  // a source of its own, which is what lets the two windows below move independently.
  QXKV3Container c(stream.get(), false);
  ASSERT_EQ(c.open(), 0);
  const int64_t position = stream->tell();
  std::unique_ptr<QXSubStream> first, second;
  ASSERT_EQ(c.openEmbeddedStream(9, first), 0);
  ASSERT_EQ(c.openEmbeddedStream(9, second), 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->source(), stream.get());
  EXPECT_NE(first->source(), second->source());
  uint8_t bytes[4] = {};
  EXPECT_EQ(first->read(bytes, 2), 2u);
  EXPECT_EQ(first->close(), 0);
  // The first window is read, closed and destroyed before the checks, so a shared source would
  // show up as a moved or closed stream. The second window must still start at its own first byte.
  first.reset();
  // Neither the file's stream nor the other window moved or closed.
  EXPECT_TRUE(stream->isOpen());
  EXPECT_EQ(stream->tell(), position);
  EXPECT_TRUE(second->isOpen());
  EXPECT_EQ(second->read(bytes, 4), 4u);
  EXPECT_EQ(bytes[0], 'o');
}

TEST(QXKV3Container, EmbeddedStreamRunningToTheEndEndsAtTheStreamsEnd) {
  Bytes file = kv3test::signature();
  kv3test::HeaderForm toEnd;
  toEnd.toEnd = true;
  // This header form states that the record runs to the end, so the window's end has to come from
  // the size of the stream. Window positions count from the start of the file, hence the
  // comparison with the file size and the difference of five payload bytes.
  kv3test::append(file, kv3test::record(Key{7, 2, 0, 2}, {1, 2, 3, 4, 5}, toEnd));
  auto stream = kv3test::openedStream(file);
  QXKV3Container c(stream.get(), true);
  ASSERT_EQ(c.open(), 0);
  std::unique_ptr<QXSubStream> window;
  ASSERT_EQ(c.openEmbeddedStream(2, window), 0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowEnd(), static_cast<int64_t>(file.size()));
  EXPECT_EQ(window->windowEnd() - window->windowStart(), 5);
}

TEST(QXKV3Container, OpenAnswersTheLoadsStatus) {
  struct Case {
    Bytes file;
    int32_t status;
  };
  // The record header announces more bytes than the single one that follows, which is answered
  // with 2001 just like a signature cut after seven bytes. A complete but wrong signature gives
  // 2006, and a bare signature opens as a valid empty container.
  Bytes longRecord = kv3test::signature();
  kv3test::append(longRecord, {0x00, 0x00, 0x09, 1});
  const Case cases[] = {
      {{'o', 'm', 'b', 'l', 3, 0, 26}, 2001},
      {{'o', 'm', 'b', 'x', 3, 0, 26, 113}, 2006},
      {kv3test::signature({3, 0, 27, 113}), 2006},
      {longRecord, 2001},
      {kv3test::signature(), 0},
  };
  for (const Case& k : cases) {
    auto stream = kv3test::openedStream(k.file);
    QXKV3Container c(stream.get(), false);
    EXPECT_EQ(c.open(), k.status);
  }
}

TEST(QXKV3Container, QueriesGoThroughTheLockAndCopiesShareTheStream) {
  auto stream = kv3test::openedStream(imageAndTile());
  QXKV3Container c(stream.get(), true);
  ASSERT_EQ(c.open(), 0);
  QXKV3Object* o = nullptr;
  // Image objects need their type registered first.
  EXPECT_EQ(c.findObject(QXKV3ObjectKey(1, 4, 0, 4, 255, 255), &o), QXError::kKV3Absent);
  ASSERT_EQ(c.registerType(QXKV3File::kTypeImageInfo), 0);
  // Registering the same type again is harmless and answers 0, whereas type 9 is refused. After
  // that the lookup that failed above succeeds with the same key.
  ASSERT_EQ(c.registerType(QXKV3File::kTypeImageInfo), 0);
  EXPECT_EQ(c.registerType(9), QXError::kKV3Absent);
  ASSERT_EQ(c.findObject(QXKV3ObjectKey(1, 4, 0, 4, 255, 255), &o), 0);
  EXPECT_NE(o, nullptr);
  std::vector<QXKV3Object*> blobs;
  // Blobs are found without being registered here, unlike image objects.
  ASSERT_EQ(c.findObjects(QXKV3ObjectKey::anyOf(2), blobs), 0);
  EXPECT_EQ(blobs.size(), 1u);
  std::unique_ptr<QXKV3ObjectDatabase> copy;
  ASSERT_EQ(c.createQuery(copy), 0);
  ASSERT_NE(copy, nullptr);
  // The copied query sees all four records, including the second image record that the entry list
  // leaves out.
  EXPECT_EQ(copy->topLevel().size(), 4u);
}

// Ending a read closes the stream when keepOpen is false, and the next beginRead must open it
// again. With keepOpen set it stays open throughout.
TEST(QXKV3Container, BeginAndEndReadOpenAndCloseTheStreamUnlessKeptOpen) {
  for (bool keepOpen : {false, true}) {
    auto stream = kv3test::openedStream(kv3test::signature());
    QXKV3Container c(stream.get(), keepOpen);
    ASSERT_EQ(c.open(), 0);
    ASSERT_EQ(c.endRead(), 0);
    EXPECT_EQ(stream->isOpen(), keepOpen);
    ASSERT_EQ(c.beginRead(), 0);
    EXPECT_TRUE(stream->isOpen());
  }
}

TEST(QXKV3MosaicEntryList, TakesTheEntriesOfCurrentFilesOnly) {
  for (uint8_t last : {113, 112}) {
    Bytes file = imageAndTile();
    // Byte 7 is the last one of the signature. With 112 the container itself still opens, but the
    // mosaic list refuses the file and stays empty, so a successful open of the container does not
    // imply a usable list.
    file[7] = last;
    auto stream = kv3test::openedStream(file);
    QXKV3Container c(stream.get(), true);
    ASSERT_EQ(c.open(), 0);
    QXKV3MosaicEntryList list(c);
    if (last == 113) {
      ASSERT_EQ(list.open(), 0);
      EXPECT_EQ(list.entries(), c.entries());
    } else {
      EXPECT_EQ(list.open(), QXError::kKV3Format);
      EXPECT_TRUE(list.entries().empty());
    }
  }
}

TEST(QXKV3Container, ColourCodesAndStatusTranslation) {
  // Codes without a colour space, here 2 and 0, map to -1, which callers have to tell apart from a
  // real value.
  const std::pair<int32_t, int32_t> colours[] = {{1, kQXColorGray}, {5, 3000},          {8, kQXColorYIQ},
                                                 {9, kQXColorYIQK}, {10, kQXColorRGB},   {11, kQXColorCMYK},
                                                 {12, kQXColorRGBK}, {2, -1},            {0, -1}};
  for (auto [code, space] : colours) EXPECT_EQ(kv3ColorSpace(code), space) << code;
  // The mapping cannot be reversed, since 2014 and 2015 both become 13018. Codes such as 2008,
  // 3001 and 1 pass through unchanged.
  const std::pair<int32_t, int32_t> codes[] = {
      {2001, 13006}, {2002, 13007}, {2003, 13008}, {2004, 13003}, {2005, 13010}, {2006, 13011},
      {2007, 13017}, {2008, 2008},  {2009, 13012}, {2010, 13013}, {2011, 13014}, {2012, 13015},
      {2013, 13016}, {2014, 13018}, {2015, 13018}, {3001, 3001},  {1, 1}};
  for (auto [status, code] : codes) EXPECT_EQ(kv3ReaderCode(status), code) << status;
  EXPECT_NO_THROW(throwKV3Status(0));
  try {
    // The exception carries the translated code 13013, not the status 2010 passed in. FAIL is
    // reached only when nothing was thrown.
    throwKV3Status(2010);
    FAIL();
  } catch (const QXUtilException& e) {
    EXPECT_EQ(e.code(), 13013);
  }
}

}  // namespace
