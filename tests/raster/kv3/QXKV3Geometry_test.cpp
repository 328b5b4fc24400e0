// Image geometry, the image-info record and its limits.
#include "raster/kv3/QXKV3Geometry.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXBigEndianIO.h"
#include "raster/kv3/QXKV3ImageObject.h"
#include "raster/kv3/QXKV3ObjectDatabase.h"
#include "tests/support/kv3/KV3Writer.h"

#include <gtest/gtest.h>

using kv3test::Bytes;
using kv3test::Key;

namespace {

// Builds a geometry straight from a description, with no record written or read, so the
// QXKV3Geometry tests exercise its arithmetic alone. The QXKV3ImageInfo tests take the longer way
// through readInfo, where the record's limits are checked. One band and one part are enough here,
// because subband and block sizes are what is compared.
QXKV3Geometry geometry(uint32_t width, uint32_t height, uint8_t levels, uint16_t blockSize) {
  QXKV3ImageDescription d;
  d.width = width;
  d.height = height;
  d.levels = levels;
  d.blockSize = blockSize;
  d.bands = 1;
  d.partCount = 1;
  d.sampleFormat = 5;
  return QXKV3Geometry(d);
}

struct Size {
  uint32_t w, h;
};

// The list is in subband order: the coarsest low band first, then four entries for each level,
// coarse to fine. The count is asserted first, so the loop cannot index past the geometry's
// subbands. A failed ASSERT leaves only this helper, and the calling test goes on.
void expectSubbands(const QXKV3Geometry& g, const std::vector<Size>& sizes) {
  ASSERT_EQ(g.subbandCount(), sizes.size());
  for (uint32_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(g.subband(i).width, sizes[i].w) << "subband " << i;
    EXPECT_EQ(g.subband(i).height, sizes[i].h) << "subband " << i;
  }
}

TEST(QXKV3Geometry, SubbandTables) {
  // Two levels give 1 + 4 * 2 = 9 subbands. The first five are a quarter of each axis (1000 / 4 by
  // 600 / 4), the last four a half.
  const QXKV3Geometry big = geometry(1000, 600, 2, 64);
  expectSubbands(big, {{250, 150}, {250, 150}, {250, 150}, {250, 150}, {250, 150},
                       {500, 300}, {500, 300}, {500, 300}, {500, 300}});
  // Partial blocks count: 300 rows in blocks of 64 need 5, and 500 columns need 8.
  EXPECT_EQ(big.subband(8).blocksDown, 5u);
  EXPECT_EQ(big.subband(8).blocksAcross, 8u);
  // LL, HL, LH, HH of an odd size: the low-pass axis keeps the larger half.
  expectSubbands(geometry(5, 3, 1, 64), {{3, 2}, {3, 2}, {2, 2}, {3, 1}, {2, 1}});
  // With no levels the single subband is the image itself; 7 x 9 in blocks of 4 is 2 across by 3
  // down.
  expectSubbands(geometry(7, 9, 0, 4), {{7, 9}});
  EXPECT_EQ(geometry(7, 9, 0, 4).totalBlocks(), 6u);
  // 5 x 3 at two levels: the coarse group splits the 3 x 2 low band.
  expectSubbands(geometry(5, 3, 2, 1), {{2, 1}, {2, 1}, {1, 1}, {2, 1}, {1, 1}, {3, 2}, {2, 2}, {3, 1}, {2, 1}});
}

TEST(QXKV3Geometry, BlockIndexPositionAndEdgeBlocks) {
  // 130 = 64 + 64 + 2 and 70 = 64 + 6, so both axes end in a partial block.
  const QXKV3Geometry g = geometry(130, 70, 0, 64);
  EXPECT_EQ(g.subband(0).blocksAcross, 3u);
  EXPECT_EQ(g.subband(0).blocksDown, 2u);
  // Blocks are numbered row by row: row 1 * 3 across + column 2 = 5. blockPosition must undo this.
  EXPECT_EQ(g.blockIndex(0, 1, 2), 5u);
  // The starting values differ from the expected results, so an output left unwritten shows up.
  uint32_t row = 9, column = 9, w = 0, h = 0;
  g.blockPosition(0, 5, &row, &column);
  EXPECT_EQ(row, 1u);
  EXPECT_EQ(column, 2u);
  // Block 5 is the bottom right corner and keeps only the remainders, 130 - 128 by 70 - 64. Block
  // 1, in the top row and not the last column, is full size.
  g.blockDims(0, 5, &w, &h);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 6u);
  g.blockDims(0, 1, &w, &h);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 64u);
}

TEST(QXKV3Geometry, EqualityCoversLayoutAndCrop) {
  QXKV3Geometry a = geometry(10, 10, 1, 8), b = a;
  EXPECT_TRUE(a == b);
  b.setSubblockLayout(0, 2);
  EXPECT_FALSE(a == b);
  // Copied from a and not from b, so that the crop is the only difference.
  QXKV3Geometry c = a;
  c.setCrop(QXRect{1, 1, 5, 5}, 0);
  EXPECT_FALSE(a == c);
  // Rectangle edges are inclusive: an uncropped 10 x 10 image runs from 0 to 9. The crop set on
  // the copy leaves a as it was.
  EXPECT_EQ(c.extent(), (QXRect{1, 1, 5, 5}));
  EXPECT_EQ(a.extent(), (QXRect{0, 0, 9, 9}));
}

// A record the reader accepts. Tests change one aspect of it at a time, so a refusal can be put
// down to that change.
kv3test::ImageInfo goodInfo() {
  kv3test::ImageInfo i;
  i.width = 100;
  i.height = 80;
  i.levels = 2;
  i.bands = 3;
  i.parts = 2;
  i.blockSize = 32;
  i.sampleBits = 16;
  i.minValue = 0;
  i.maxValue = 4095;
  i.colorCode = 10;
  i.regionMode = 7;
  i.codingStyle = 5;
  return i;
}

// Reads one image-info payload through a database; the object when read.
int32_t readInfo(const kv3test::ImageInfo& info, QXKV3ImageObject** out = nullptr,
                 std::unique_ptr<QXKV3ObjectDatabase>* keep = nullptr, uint8_t tag2 = 0) {
  Bytes file = kv3test::signature();
  kv3test::append(file, kv3test::record(Key{1, 3, 0, 3, 0, 0, tag2}, kv3test::imageInfoPayload(info)));
  auto stream = kv3test::openedStream(file);
  auto db = std::make_unique<QXKV3ObjectDatabase>();
  // The types are registered before load, so that the image descriptor is in place when the record
  // is met.
  db->registerBuiltinTypes();
  db->registerType(std::make_unique<QXKV3ImageObjectDescriptor>());
  QXBigEndianIO io(stream.get());
  // On a failed load the function returns before it touches out or keep, so the caller's pointers
  // stay null.
  if (int32_t status = db->load(io)) return status;
  QXKV3Object* o = nullptr;
  const int32_t status = db->findOne(QXKV3ObjectKey::anyOf(1), nullptr, &o);
  if (out) *out = static_cast<QXKV3ImageObject*>(o);
  // The object found belongs to the database, so a caller that uses out must pass keep as well and
  // hold it for as long. The stream ends with this function either way.
  if (keep) *keep = std::move(db);
  return status;
}

TEST(QXKV3ImageInfo, ReadsEveryFieldAndTheSubblockLayoutFlags) {
  QXKV3ImageObject* o = nullptr;
  std::unique_ptr<QXKV3ObjectDatabase> db;
  kv3test::ImageInfo info = goodInfo();
  // 0x08 with 0x20 declares an extra field of width 1, and 0x8000 announces the crop rectangle set
  // below.
  info.flags = 0x02 | 0x04 | 0x08 | 0x20 | 0x8000 | 0x10000;
  info.crop = kv3test::Crop{10, 20, 59, 69, 0};
  ASSERT_EQ(readInfo(info, &o, &db), 0);
  const QXKV3Geometry& g = *o->geometry();
  EXPECT_EQ(g.imageId(), 3u);
  EXPECT_EQ(g.width(), 100u);
  EXPECT_EQ(g.levels(), 2);
  EXPECT_EQ(g.bands(), 3);
  EXPECT_EQ(g.partCount(), 2);
  EXPECT_EQ(g.sampleFormat(), 7);
  EXPECT_EQ(g.significantBits(), 16);
  EXPECT_EQ(g.maxValue(), 4095);
  EXPECT_EQ(g.colorSpaceCode(), 10);
  EXPECT_EQ(g.regionMode(), 7);
  EXPECT_EQ(g.codingStyle(), 5);
  EXPECT_TRUE(g.hasValue16());
  EXPECT_TRUE(g.extraFieldPresent());
  EXPECT_EQ(g.extraFieldWidth(), 1);
  EXPECT_TRUE(g.cropped());
  EXPECT_EQ(g.extent(), (QXRect{10, 20, 59, 69}));
  // The flag word is kept whole, including the bits that also have accessors of their own.
  EXPECT_EQ(o->flags(), info.flags);
  EXPECT_EQ(g.subblockLayout(), 4);
}

TEST(QXKV3ImageInfo, ExtraFieldWidthFromFlagBits) {
  // Bits 0x10 and 0x20 choose the width only when 0x08 is set: 0x20 gives 1, 0x10 gives 2, both
  // give 4. Without 0x08 the width is 0 whatever they say.
  const std::pair<uint64_t, uint8_t> cases[] = {
      {0x08, 0}, {0x08 | 0x20, 1}, {0x08 | 0x10, 2}, {0x08 | 0x30, 4}, {0x30, 0}, {0x10, 0}};
  for (auto [bits, width] : cases) {
    kv3test::ImageInfo info = goodInfo();
    // Assigned and not or-ed, so each case holds exactly the bits listed, plus 0x02.
    info.flags = 0x02 | bits;
    QXKV3ImageObject* o = nullptr;
    std::unique_ptr<QXKV3ObjectDatabase> db;
    // Must stop the test on failure, since o would still be null in the next lines.
    ASSERT_EQ(readInfo(info, &o, &db), 0) << bits;
    EXPECT_EQ(o->geometry()->extraFieldWidth(), width) << bits;
    EXPECT_EQ(o->geometry()->extraFieldPresent(), (bits & 0x08) != 0);
  }
}

TEST(QXKV3ImageInfo, RefusedRecordsAtEachLimit) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(kv3test::ImageInfo&);
    int32_t status;
  };
  // Refused flag bits give 2006, refused field values 2001. Many cases sit on both sides of a
  // limit: 65535 * 65537 is 2^32 - 1 and passes, 65536 * 65536 is 2^32 and does not. That count is
  // of blocks over the full image size, because at goodInfo's two levels the largest subband has
  // only about 2^30. The widest image has height 1 to stay below it. Crop edges are inclusive, so
  // 99 is the last column of 100.
  const Case cases[] = {
      {"flag bit 0", [](kv3test::ImageInfo& i) { i.flags |= 1; }, 2006},
      {"flag bit 6", [](kv3test::ImageInfo& i) { i.flags |= 0x40; }, 2006},
      {"flag bit 14", [](kv3test::ImageInfo& i) { i.flags |= 0x4000; }, 2006},
      {"flag bit 18", [](kv3test::ImageInfo& i) { i.flags |= 1ull << 18; }, 2006},
      {"flag bit 63", [](kv3test::ImageInfo& i) { i.flags |= 1ull << 63; }, 2006},
      {"flag bits 1, 7, 16 kept", [](kv3test::ImageInfo& i) { i.flags = 0x10082; }, 0},
      {"flag bit 17", [](kv3test::ImageInfo& i) { i.flags |= 1ull << 17; }, 2006},
      {"sample bits 12", [](kv3test::ImageInfo& i) { i.sampleBits = 12; }, 2001},
      {"sample bits 15", [](kv3test::ImageInfo& i) { i.sampleBits = 15; }, 0},
      {"coding style 0", [](kv3test::ImageInfo& i) { i.codingStyle = 0; }, 2001},
      {"coding style 6", [](kv3test::ImageInfo& i) { i.codingStyle = 6; }, 2001},
      {"block size 0", [](kv3test::ImageInfo& i) { i.blockSize = 0; }, 2001},
      {"block size 1", [](kv3test::ImageInfo& i) { i.blockSize = 1; }, 0},
      {"31 levels", [](kv3test::ImageInfo& i) { i.levels = 31; }, 0},
      {"32 levels", [](kv3test::ImageInfo& i) { i.levels = 32; }, 2001},
      {"width 0", [](kv3test::ImageInfo& i) { i.width = 0; }, 2001},
      {"height 0", [](kv3test::ImageInfo& i) { i.height = 0; }, 2001},
      {"width 2^31 - 1", [](kv3test::ImageInfo& i) { i.width = 0x7FFFFFFF; i.height = 1; i.blockSize = 1; }, 0},
      {"width 2^31", [](kv3test::ImageInfo& i) { i.width = 0x80000000u; i.height = 1; }, 2001},
      {"height 2^31", [](kv3test::ImageInfo& i) { i.height = 0x80000000u; }, 2001},
      {"bands 0", [](kv3test::ImageInfo& i) { i.bands = 0; }, 2001},
      {"parts 0", [](kv3test::ImageInfo& i) { i.parts = 0; }, 2001},
      {"2^32 - 1 blocks",
       [](kv3test::ImageInfo& i) { i.width = 65535; i.height = 65537; i.blockSize = 1; }, 0},
      {"2^32 blocks", [](kv3test::ImageInfo& i) { i.width = 65536; i.height = 65536; i.blockSize = 1; }, 2001},
      {"crop inside", [](kv3test::ImageInfo& i) { i.flags |= 0x8000; i.crop = kv3test::Crop{0, 0, 99, 79, 0}; }, 0},
      {"crop past the right edge",
       [](kv3test::ImageInfo& i) { i.flags |= 0x8000; i.crop = kv3test::Crop{0, 0, 100, 79, 0}; }, 2001},
      {"crop inverted",
       [](kv3test::ImageInfo& i) { i.flags |= 0x8000; i.crop = kv3test::Crop{5, 0, 4, 79, 0}; }, 2001},
      {"crop bit without a rectangle", [](kv3test::ImageInfo& i) { i.flags |= 0x8000; }, 2001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so changes do not add up.
    kv3test::ImageInfo info = goodInfo();
    c.change(info);
    QXKV3ImageObject* o = nullptr;
    std::unique_ptr<QXKV3ObjectDatabase> db;
    EXPECT_EQ(readInfo(info, &o, &db), c.status);
    if (c.status == 0) {
      // Guards the dereference below; the status check above only records a failure and carries
      // on.
      ASSERT_NE(o, nullptr);
      EXPECT_LE(o->geometry()->subband(0).blocks(), 0xFFFFFFFFull);
    }
  }
}

TEST(QXKV3ImageInfo, TagBytesAreRefused) {
  // The payload is a good one, so only the nonzero last key byte can cause the refusal.
  EXPECT_EQ(readInfo(goodInfo(), nullptr, nullptr, 1), QXError::kKV3Read);
}

}  // namespace
