// The object database over writer-made files: lazy loading, queries,
// unregistered types, copies and writing back.
#include "raster/kv3/QXKV3ObjectDatabase.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/framework/io/QXMemoryStream.h"
#include "raster/kv3/QXKV3ImageObject.h"
#include "raster/kv3/QXKV3ObjectTypes.h"
#include "tests/support/kv3/KV3Writer.h"

#include <gtest/gtest.h>

using kv3test::Bytes;
using kv3test::Key;

namespace {

// One level and 16-pixel blocks are enough here, since the tests look at the info record and its
// geometry and decode no pixels.
kv3test::ImageInfo smallInfo() {
  kv3test::ImageInfo info;
  info.width = 40;
  info.height = 30;
  info.levels = 1;
  info.blockSize = 16;
  return info;
}

// The database reads payloads from the stream after load() has returned, so the two are kept
// together. Members are destroyed in reverse order, which takes the database down before the
// stream it reads from.
struct Loaded {
  std::unique_ptr<kv2test::TestStream> stream;
  QXKV3ObjectDatabase database;
  int32_t status = 0;
};

// Types are registered before the scan. The status is stored rather than asserted, so that tests
// of refused files can use this helper too. The io wrapper is gone on return, so later lookups
// have to reach the stream without it.
std::unique_ptr<Loaded> load(const Bytes& file) {
  auto l = std::make_unique<Loaded>();
  l->stream = kv3test::openedStream(file);
  l->database.registerBuiltinTypes();
  l->database.registerType(std::make_unique<QXKV3ImageObjectDescriptor>());
  QXBigEndianIO io(l->stream.get());
  l->status = l->database.load(io);
  return l;
}

TEST(QXKV3ObjectDatabase, SignatureOnlyFileLoadsEmpty) {
  auto l = load(kv3test::signature());
  EXPECT_EQ(l->status, 0);
  EXPECT_TRUE(l->database.topLevel().empty());
  EXPECT_TRUE(l->database.signature().isCurrent());
}

TEST(QXKV3ObjectDatabase, LoadsLazilyAndHandsOutOneInstanceWithoutMovingTheStream) {
  Bytes file = kv3test::signature();
  kv3test::append(file, kv3test::record(Key{1, 5, 0, 5}, kv3test::imageInfoPayload(smallInfo())));
  kv3test::append(file, kv3test::record(Key{2, 1, 0, 0}, kv3test::blobPayload({1, 2, 3})));
  auto l = load(file);
  ASSERT_EQ(l->status, 0);
  ASSERT_EQ(l->database.topLevel().size(), 2u);
  // The length of the stream's log serves as a read counter: it must grow with the first lookup
  // and stay put at the second, which shows that the loaded object is kept.
  const size_t readsAfterScan = l->stream->log().size();
  EXPECT_STREQ(l->database.topLevel()[1]->proxy()->name(), "DBObjectProxyImpStream");

  // Offset 3 lies inside the eight-byte signature, where no record read could end, so finding the
  // stream there after a lookup proves that its position was put back.
  ASSERT_EQ(l->stream->seek(3, QXStream::kFromStart), 0);
  QXKV3Object* first = nullptr;
  ASSERT_EQ(l->database.findOne(QXKV3ObjectKey(2, 1, 0, 0, 255, 255), nullptr, &first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(l->stream->tell(), 3);
  EXPECT_EQ(static_cast<QXKV3BlobObject*>(first)->bytes, (Bytes{1, 2, 3}));
  EXPECT_STREQ(l->database.topLevel()[1]->proxy()->name(), "DBObjectProxyImpObject");
  const size_t readsAfterLoad = l->stream->log().size();
  EXPECT_GT(readsAfterLoad, readsAfterScan);

  QXKV3Object* again = nullptr;
  ASSERT_EQ(l->database.findOne(QXKV3ObjectKey::anyOf(2), nullptr, &again), 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(l->stream->log().size(), readsAfterLoad);
  EXPECT_EQ(l->stream->tell(), 3);

  QXKV3Object* image = nullptr;
  ASSERT_EQ(l->database.findOne(QXKV3ObjectKey(1, 5, QXKV3File::kAny, 5, 255, 255), nullptr, &image), 0);
  ASSERT_NE(image, nullptr);
  const QXKV3Geometry* g = static_cast<QXKV3ImageObject*>(image)->geometry();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->width(), 40u);
  EXPECT_EQ(g->imageId(), 5u);
}

TEST(QXKV3ObjectDatabase, TwoMatchesGiveNoObjectAndFindAllAnswersBothInOrder) {
  Bytes file = kv3test::signature();
  kv3test::append(file, kv3test::record(Key{1, 5, 0, 5}, kv3test::imageInfoPayload(smallInfo())));
  kv3test::append(file, kv3test::record(Key{1, 6, 0, 5}, kv3test::imageInfoPayload(smallInfo())));
  auto l = load(file);
  ASSERT_EQ(l->status, 0);
  // A non-null junk pointer, not dereferenced, makes the null check below prove that findOne
  // clears its output.
  QXKV3Object* one = reinterpret_cast<QXKV3Object*>(1);
  // Both records have type 1 and owner 5. An ambiguous query counts as success with a null object,
  // so a caller has to test the pointer as well as the status.
  EXPECT_EQ(l->database.findOne(QXKV3ObjectKey(1, QXKV3File::kAny, QXKV3File::kAny, 5, 255, 255), nullptr, &one),
            0);
  EXPECT_EQ(one, nullptr);
  std::vector<QXKV3Object*> all;
  ASSERT_EQ(l->database.findAll(QXKV3ObjectKey::anyOf(1), nullptr, all), 0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->key().id1, 5u);
  EXPECT_EQ(all[1]->key().id1, 6u);
  // A predicate of the caller's own picks the second.
  auto second = [](const QXKV3ObjectKey&, const QXKV3ObjectKey& node) { return node.id1 == 6; };
  ASSERT_EQ(l->database.findOne(QXKV3ObjectKey::anyOf(1), second, &one), 0);
  EXPECT_EQ(one, all[1]);
}

TEST(QXKV3ObjectDatabase, UnregisteredTypeIsSkippedAndRefusedOnlyWhenAskedFor) {
  Bytes file = kv3test::signature();
  // Type 9 has no descriptor, yet its record still gets a node. The refusal comes at lookup, with
  // a status of its own instead of the 0 that an ambiguous query gives.
  kv3test::append(file, kv3test::record(Key{9, 1, 0, 0}, {7, 7, 7, 7}));
  kv3test::append(file, kv3test::record(Key{0, 2, 0, 0}, {1, 2}));
  auto l = load(file);
  ASSERT_EQ(l->status, 0);
  ASSERT_EQ(l->database.topLevel().size(), 2u);
  QXKV3Object* o = nullptr;
  EXPECT_EQ(l->database.findOne(QXKV3ObjectKey::anyOf(9), nullptr, &o), QXError::kKV3Absent);
  EXPECT_EQ(o, nullptr);
  ASSERT_EQ(l->database.findOne(QXKV3ObjectKey::anyOf(0), nullptr, &o), 0);
  EXPECT_EQ(static_cast<QXKV3RawObject*>(o)->bytes, (Bytes{1, 2}));
}

TEST(QXKV3ObjectDatabase, ToEndRecordEndsTheScanAndReadsToTheEnd) {
  Bytes file = kv3test::signature();
  kv3test::HeaderForm toEnd;
  toEnd.toEnd = true;
  // The last three payload bytes would make a complete header by themselves: type 2, no
  // identifiers, one-byte length 0. They must stay payload, giving one node of six bytes.
  kv3test::append(file, kv3test::record(Key{0, 1, 0, 0}, {1, 2, 3, 0x02, 0x00, 0x00}, toEnd));
  auto l = load(file);
  ASSERT_EQ(l->status, 0);
  ASSERT_EQ(l->database.topLevel().size(), 1u);
  QXKV3Object* o = nullptr;
  ASSERT_EQ(l->database.findOne(QXKV3ObjectKey::anyOf(0), nullptr, &o), 0);
  EXPECT_EQ(static_cast<QXKV3RawObject*>(o)->bytes.size(), 6u);
}

TEST(QXKV3ObjectDatabase, ScanRefusesRecordsTheFileCannotHold) {
  struct Case {
    const char* name;
    Bytes tail;
    int32_t status;
    // Nodes left after the scan; records accepted before a failure stay. In "a cut header" three
    // zero bytes form a complete empty record, then 0x00, 0x03 announces an eight-byte length that
    // is missing: status 2001, one node.
    size_t nodes;
  };
  // A length of 2^64 - 2 is one below the all-ones value that means "to the end", so it counts as
  // a real length. Its payload would start at 8 + 10 = 18; adding the length in 64 bits wraps to
  // 16, which looks as if it were inside the file.
  const Case cases[] = {
      {"a length one past the end", {0x00, 0x00, 0x04, 1, 2, 3}, 2001, 0},
      {"a length of 2^64 - 2", {0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 2001, 0},
      {"a cut header", {0x00, 0x00, 0x00, 0x00, 0x03}, 2001, 1},
      {"reserved bits", {0x00, 0x00, 0x00, 0x80, 0x00, 0x00}, 2006, 1},
      {"an exact fit", {0x00, 0x00, 0x03, 1, 2, 3}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = kv3test::signature();
    kv3test::append(file, c.tail);
    auto l = load(file);
    EXPECT_EQ(l->status, c.status);
    EXPECT_EQ(l->database.topLevel().size(), c.nodes);
  }
}

TEST(QXKV3ObjectDatabase, BlobLongerThanItsRecordIsRefusedBeforeAllocating) {
  Bytes file = kv3test::signature();
  // The scan accepts all three, as it does not look into payloads. The blobs then claim 10 bytes
  // where six follow, almost 4 GiB where none follow, and the last payload is too short for the
  // count itself.
  kv3test::append(file, kv3test::record(Key{2, 1, 0, 0}, kv3test::blobPayload({1, 2, 3, 4, 5, 6}, 10)));
  kv3test::append(file, kv3test::record(Key{2, 2, 0, 0}, kv3test::blobPayload({}, 0xFFFFFFF0u)));
  kv3test::append(file, kv3test::record(Key{2, 3, 0, 0}, {0, 0}));
  auto l = load(file);
  ASSERT_EQ(l->status, 0);
  // Each record is asked for by its own id1, because a query for the whole type would match all
  // three and answer 0 with no object.
  for (uint32_t id1 = 1; id1 <= 3; ++id1) {
    QXKV3Object* o = nullptr;
    EXPECT_EQ(l->database.findOne(QXKV3ObjectKey(2, id1, 0, 0, 255, 255), nullptr, &o), QXError::kKV3Read) << id1;
  }
}

TEST(QXKV3ObjectDatabase, CopySharesTheStreamAndSavesTheSameRecords) {
  Bytes file = kv3test::signature({3, 0, 26, 100});
  kv3test::append(file, kv3test::record(Key{0, 4, 0, 0}, {9, 8, 7}));
  kv3test::append(file, kv3test::record(Key{2, 1, 0, 0}, kv3test::blobPayload({1, 2, 3})));
  kv3test::append(file, kv3test::record(Key{1, 5, 0, 5}, kv3test::imageInfoPayload(smallInfo())));
  auto l = load(file);
  ASSERT_EQ(l->status, 0);
  QXKV3Object* blob = nullptr;
  // Loading just the blob leaves the other two records unread, so the copy and the save below meet
  // both states.
  ASSERT_EQ(l->database.findOne(QXKV3ObjectKey::anyOf(2), nullptr, &blob), 0);

  QXKV3ObjectDatabase copy;
  copy.registerBuiltinTypes();
  copy.registerType(std::make_unique<QXKV3ImageObjectDescriptor>());
  ASSERT_EQ(copy.copyFrom(l->database), 0);
  EXPECT_EQ(copy.signature().version()[3], 100);
  ASSERT_EQ(copy.topLevel().size(), 3u);
  QXKV3Object* copied = nullptr;
  ASSERT_EQ(copy.findOne(QXKV3ObjectKey::anyOf(2), nullptr, &copied), 0);
  EXPECT_NE(copied, blob);
  EXPECT_TRUE(copied->sameContent(*blob));

  // Written back: raw and loaded records alike give the file (every header
  // here follows the writer's rule).
  QXMemoryStream out;
  ASSERT_EQ(out.create(256), 0);
  ASSERT_EQ(out.open(), 0);
  QXBigEndianIO io(&out);
  ASSERT_EQ(copy.save(io), 0);
  // The records lie in type order 0, 2, 1, so equal bytes also show that saving keeps the file's
  // order instead of sorting by type.
  EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), file);
}

}  // namespace
