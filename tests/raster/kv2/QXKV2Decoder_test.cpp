/*
 * Builds small KV2 images in memory, by a test writer or by hand, opens them with the plain and
 * the indexed decoder and compares what comes back with what was written. open() wraps the bytes
 * in a test stream whose read log, seek count and open state later show how the decoder touched
 * the file. Tests first check the header, then call beginAccess(), fetch blocks directly or
 * through an iterator, and read code-blocks through the band objects of the current block set.
 * Expected positions come either from the writer's Layout or from byte counts worked out in the
 * tests. Malformed input is judged by the error code that codeOf() answers, where 0 means nothing
 * was thrown.
 */
#include "raster/kv2/QXKV2Decoder.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2EntropyDecoder.h"
#include "raster/kv2/QXKV2File.h"
#include "raster/kv2/QXKV2HuffmanTable.h"
#include "raster/kv2/QXKV2IndexedDecoder.h"
#include "raster/kv2/QXKV2MetadataReader.h"
#include "raster/kv2/QXKV2PlainDecoder.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2TestStream.h"
#include "tests/support/kv2/KV2Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

using kv2test::TestStream;

using kv2test::codeOf;

// Selects the decoder class in open(). Tests that loop over both values expect the same results or
// the same error code from each.
enum class Variant { kPlain, kIndexed };

// A decoder together with a view of the stream beneath it. The raw pointer is for inspection only
// and must not be used once the decoder is gone.
struct Opened {
  TestStream* stream;  // owned by the decoder's handle
  std::unique_ptr<QXKV2Decoder> decoder;
};

// Opens the bytes with the chosen decoder; an exception from its constructor passes to the caller,
// which is how the error tests get their code. With a gap, the stream is told where in the layout
// the hole lies and how long it is before the decoder reads from it.
Opened open(const std::vector<uint8_t>& bytes, Variant variant, bool cache = false, bool keepOpen = false,
            const kv2test::Layout* gap = nullptr) {
  auto* stream = new TestStream(bytes);
  if (gap) stream->setGap(gap->gapAt, gap->gapSize);
  // The handle takes the stream over before the decoder is built, so a constructor that throws
  // does not leak it.
  QXStreamHandle handle(stream);
  Opened o{stream, nullptr};
  if (variant == Variant::kPlain)
    o.decoder = std::make_unique<QXKV2PlainDecoder>(handle, nullptr, true, keepOpen, cache);
  else
    o.decoder = std::make_unique<QXKV2IndexedDecoder>(handle, nullptr, true, keepOpen, cache);
  return o;
}

// An 18 x 13 image with two levels and two bands. The header test and the table of damaged headers
// rely on these numbers, so a change here must be carried over to them.
std::vector<uint8_t> smallFile(bool metadata = false) {
  const kv2test::TileOptions tiles = kv2test::tiling(5, 4, 3, 2);
  kv2test::TestImage image = kv2test::makeTestImage(18, 13, 2, 2, tiles);
  image.desc.withMetadata = metadata;
  if (metadata) image.desc.metadata.push_back({"IMAGE::COLOR_SCHEME", 3, {1}, {3}, {}});
  return kv2test::writeKV2(image.desc);
}

// Decodes every code-block of every block of every subband and checks the
// indices against the planes the writer was given.
void expectIndicesMatch(QXKV2Decoder& decoder, const kv2test::TestImage& image) {
  // Blocks are fetched only between beginAccess() and endAccess(), because the stream may be
  // closed outside that span.
  decoder.beginAccess();
  for (uint32_t s = 0; s < decoder.subbandCount(); ++s) {
    const uint32_t subbandWidth = decoder.subbandHeader(s).width();
    // The region runs to INT32_MAX in both directions, so no block is left out whatever the
    // subband's size.
    auto it = decoder.createBlockIterator(s, 0, 0, INT32_MAX, INT32_MAX);
    uint32_t blocks = 0;
    while (QXKV2BlockSet* set = it->next()) {
      ++blocks;
      for (uint32_t b = 0; b < set->bandCount(); ++b) {
        QXKV2BandBlock& band = set->band(b);
        ASSERT_FALSE(band.isAbsent());
        QXKV2HuffmanTable table(band.counts(), band.symbols(), band.symbolCount());
        for (uint32_t j = 0; j < band.codeBlockCount(); ++j) {
          // Code-blocks are numbered row by row. With 3 columns of width 4, j = 5 is column 2 of
          // row 1 and starts 8 columns right of the block's edge and one code-block height below
          // its top.
          const int32_t cx0 = set->x0() + static_cast<int32_t>((j % band.codeBlockColumns()) * band.codeBlockWidth());
          const int32_t cy0 = set->y0() + static_cast<int32_t>((j / band.codeBlockColumns()) * band.codeBlockHeight());
          // Corners are inclusive, hence the - 1, and the last column and row are cut at the
          // block's edge. With a block ending at x = 9 and width 4, the code-block starting at 8
          // ends at 9, not at 11.
          const int32_t cx1 = std::min<int32_t>(cx0 + band.codeBlockWidth() - 1, set->x1());
          const int32_t cy1 = std::min<int32_t>(cy0 + band.codeBlockHeight() - 1, set->y1());
          std::vector<int32_t> out(static_cast<size_t>(cx1 - cx0 + 1) * (cy1 - cy0 + 1), 0);
          // The first rectangle is where the code-block lies, the second the part wanted from it.
          // Both are the same here, so the output holds the whole code-block, row by row without
          // padding.
          decodeKV2CodeBlock(table, band.codeBlockData(j), out.data(), cx0, cy0, cx1, cy1, cx0, cy0, cx1, cy1, nullptr);
          size_t i = 0;
          // Output is packed per code-block, while the plane is packed per subband, so i runs
          // straight on and the plane index is computed from the subband's width.
          for (int32_t y = cy0; y <= cy1; ++y)
            for (int32_t x = cx0; x <= cx1; ++x, ++i)
              ASSERT_EQ(out[i], image.planes[s][b][static_cast<size_t>(y) * subbandWidth + x])
                  << "subband " << s << " band " << b << " at " << x << "," << y;
        }
      }
    }
    // Without this count an iterator that stopped early would pass, since the comparisons above
    // run only for blocks it returned.
    EXPECT_EQ(blocks, image.desc.subbands[s].blocks.size());
  }
  decoder.endAccess();
}

// Checks the parsed header against the fixed size of smallFile(), down to the row and column
// counts of the seven subbands.
TEST(KV2Decoder, HeaderAndSubbandsComeFromTheFile) {
  const std::vector<uint8_t> bytes = smallFile();
  Opened o = open(bytes, Variant::kPlain);
  QXKV2Decoder& d = *o.decoder;
  EXPECT_EQ(d.width(), 18u);
  EXPECT_EQ(d.height(), 13u);
  EXPECT_EQ(d.levels(), 2u);
  EXPECT_EQ(d.bands(), 2u);
  // One low-pass subband and three more for each level: 3 * 2 + 1 = 7.
  EXPECT_EQ(d.subbandCount(), 7u);
  EXPECT_EQ(d.version()[0], 1);
  EXPECT_EQ(d.fileSize(), bytes.size());
  // Subband sizes: 18 x 13 -> 9 x 7 -> 5 x 4.
  const uint32_t sizes[7][2] = {{5, 4}, {4, 4}, {5, 3}, {4, 3}, {9, 7}, {9, 6}, {9, 6}};
  // The low-pass half takes the odd sample: 13 rows split into 7 and 6, and 7 into 4 and 3. The
  // coarsest subband comes first.
  for (uint32_t s = 0; s < 7; ++s) {
    EXPECT_EQ(d.subbandHeader(s).width(), sizes[s][0]) << s;
    EXPECT_EQ(d.subbandHeader(s).height(), sizes[s][1]) << s;
    // The expected dither offsets differ from subband to subband, so a header read for the wrong
    // subband shows up here.
    EXPECT_EQ(d.subbandHeader(s).ditherColumn(), s * 3);
    EXPECT_EQ(d.subbandHeader(s).ditherRow(), s * 5 + 1);
  }
  // Valid indices are 0 to 6; the first one past the end is refused instead of being read.
  EXPECT_EQ(codeOf([&] { d.subbandHeader(7); }), QXError::kKV2BlockGeometry);
  EXPECT_FALSE(d.isShared());
  EXPECT_EQ(d.lock(), 0);
  EXPECT_EQ(d.unlock(), 0);
}

// Changes one part of an intact file at a time and expects the same code from both decoders while
// opening, before any block is fetched.
TEST(KV2Decoder, VersionMagicAndMarkersGiveTheirCodes) {
  const std::vector<uint8_t> good = smallFile();
  // One damage to a fresh copy of the file and the code it must end in; code 0 stands for a file
  // that still opens.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    int32_t code;
  };
  // The first entry of the subband offset table, big-endian. It follows 4 bytes of magic, 3 of
  // version and four 32-bit fields: 4 + 3 + 16 = 23.
  const uint32_t firstSubband = (uint32_t{good[23]} << 24) | (uint32_t{good[24]} << 16) | (good[25] << 8) | good[26];
  // The fields start at byte 7 (bands), 11 (levels), 15 (width) and 19 (height), high byte first.
  // Cutting at 17 therefore leaves half of the width. Twenty levels need 3 * 20 + 1 = 61 table
  // entries, 244 bytes, which a file of 100 bytes cannot hold. Setting byte 7 to 0x40 asks for
  // over a billion bands.
  const Case cases[] = {
      {"0,x,x opens", [](auto& b) { b[4] = 0, b[5] = 7, b[6] = 9; }, 0},
      {"1,0,x opens", [](auto& b) { b[4] = 1, b[5] = 0, b[6] = 200; }, 0},
      {"1,1,x", [](auto& b) { b[4] = 1, b[5] = 1; }, QXError::kKV2Version},
      {"2,0,0", [](auto& b) { b[4] = 2, b[5] = 0; }, QXError::kKV2Version},
      {"magic", [](auto& b) { b[3] = 'k'; }, QXError::kKV2Magic},
      {"magic cut short", [](auto& b) { b.resize(3); }, QXError::kKV2Read},
      {"version cut short", [](auto& b) { b.resize(6); }, QXError::kKV2Read},
      {"header field cut short", [](auto& b) { b.resize(17); }, QXError::kKV2Header},
      {"subband marker", [&](auto& b) { b[firstSubband + 1] = 0xAD; }, QXError::kKV2Marker},
      {"level count beyond any shift", [](auto& b) { b[14] = 31; }, QXError::kKV2FileBounds},
      {"level count the table cannot hold", [](auto& b) { b[14] = 20, b.resize(100); }, QXError::kKV2FileBounds},
      {"band count the file cannot hold", [](auto& b) { b[7] = 0x40; }, QXError::kKV2FileBounds},
      {"width beyond the signed range", [](auto& b) { b[15] = 0x80; }, QXError::kKV2FileBounds},
      {"block count the file cannot hold", [&](auto& b) { b[firstSubband + 4] = 0x10; }, QXError::kKV2FileBounds},
  };
  for (const Case& c : cases) {
    for (Variant v : {Variant::kPlain, Variant::kIndexed}) {
      std::vector<uint8_t> bytes = good;
      c.change(bytes);
      EXPECT_EQ(codeOf([&] { open(bytes, v); }), c.code) << c.what;
    }
  }
}

// A 3 x 3 grey file of one level-0 subband laid out by hand from the file
// format, not by the test writer: one block, one band block with codes 0, 10,
// 110, 111 for the values 1, -73 and the symbols 104 and 106, code-blocks of
// 2 x 3 (the second one column wide), the first empty, the second coding
// 1, -73, 1 as the bits 0 111 0 111 (0x77). With metadata the pointer follows
// the table and the block the code-blocks.
std::vector<uint8_t> handMadeFile(bool metadata) {
  std::vector<uint8_t> b;
  // Appends raw bytes; u32 below builds on it and writes the high byte first, as the format stores
  // its numbers.
  auto u8 = [&b](std::initializer_list<uint8_t> v) { b.insert(b.end(), v); };
  auto u32 = [&u8](uint32_t v) { u8({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); };
  // The header takes 23 bytes and the single table entry 4, which gives 27; the metadata pointer
  // adds a 2-byte marker and a 4-byte offset, which gives 33. Offsets below are counted from this
  // position, so inserting a byte anywhere after it means changing them too.
  const uint32_t subband = metadata ? 33 : 27;
  u8({'o', 'm', 'b', 'l', 1, 0, 0});
  u32(1);  // bands
  u32(0);  // levels
  u32(3);  // width
  u32(3);  // height
  u32(subband);
  if (metadata) {
    u8({0xFF, 0xD0});
    // 75 bytes from the subband to the metadata block: 28 for header and record, 18 for marker and
    // code counts, 4 symbols, 12 for step and code-block size, 8 for two offsets, then code-blocks
    // of 2 and 3 bytes.
    u32(subband + 75);
  }
  u8({0xFF, 0xAC, 5, 7});
  u32(1);            // one block
  // The band block follows 8 bytes of subband header and a 20-byte record, made of this one offset
  // and the four corner values after it.
  u32(subband + 28);  // its band block
  // Left, top, right and bottom, with the last two inclusive: 0 to 2 is three columns or rows.
  u32(0), u32(0), u32(2), u32(2);
  // After the marker come the numbers of codes of length 1 to 16: one of 1 bit, one of 2 and two
  // of 3, together the 4 symbols that follow.
  u8({0xFF, 0xAA, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // A single value v is stored as the symbol 180 + v: 181 gives 1 and 107 gives -73. They take the
  // first and the last code, 0 and 111.
  u8({181, 104, 106, 107});
  u8({0x40, 0x20, 0x00, 0x00});  // 2.5
  u32(2), u32(3);
  u32(subband + 70), u32(subband + 72);
  // Only the marker and no coded bits: this is how an empty code-block looks.
  u8({0xFF, 0xA3});
  // The three values use five bits, 0 111 0; the remaining three bits of the byte are ones that
  // fill it up.
  u8({0xFF, 0xA3, 0x77});
  if (metadata) {
    u8({0xFF, 0xD1, 0, 1, 0, 0});
    u32(0);
    // The loop copies the characters without the string's terminator, so the zero byte is added
    // after it.
    for (char c : std::string("IMAGE::EOM")) b.push_back(static_cast<uint8_t>(c));
    u8({0});
    u32(2), u32(1), u32(1), u32(1);
    u8({0, 1});
  }
  u8({0xFF, 0xD9});
  return b;
}

// Reads the hand-made bytes field by field, so an error shared by the test writer and the decoder
// cannot hide here.
TEST(KV2Decoder, HandMadeFileReadsAsLaidOut) {
  for (bool metadata : {false, true}) {
    const std::vector<uint8_t> bytes = handMadeFile(metadata);
    const uint64_t subband = metadata ? 33 : 27;
    TestStream stream(bytes);
    stream.open();
    // A file without the pointer gives an error code from locate(), although the decoders open the
    // same file without complaint.
    EXPECT_EQ(codeOf([&] { QXKV2MetadataReader::locate(&stream); }), metadata ? 0 : QXError::kKV2MetadataPointer);
    if (metadata) {
      // The block starts at 75 and its marker takes two bytes, so the stream is left just behind
      // the marker, ready for the entries.
      EXPECT_EQ(stream.tell(), static_cast<int64_t>(subband + 77));
    }
    for (Variant v : {Variant::kPlain, Variant::kIndexed}) {
      Opened o = open(bytes, v);
      QXKV2Decoder& d = *o.decoder;
      EXPECT_EQ(d.bands(), 1u);
      EXPECT_EQ(d.levels(), 0u);
      EXPECT_EQ(d.subbandCount(), 1u);
      EXPECT_EQ(d.metadataPointer().usable, metadata);
      const QXKV2SubbandHeader& h = d.subbandHeader(0);
      EXPECT_EQ(h.offset(), subband);
      EXPECT_EQ(h.ditherColumn(), 5);
      EXPECT_EQ(h.ditherRow(), 7);
      EXPECT_EQ(h.blockCount(), 1u);
      d.beginAccess();
      // The region covers only the rightmost column, yet the set that comes back describes the
      // whole block; regions choose blocks and do not crop them.
      auto it = d.createBlockIterator(0, 2, 0, 2, 2);
      QXKV2BlockSet* set = it->next();
      ASSERT_NE(set, nullptr);
      EXPECT_EQ(set->rectangle(), QXScene(0, 0, 2, 2, 0));
      QXKV2BandBlock& band = set->band(0);
      ASSERT_FALSE(band.isAbsent());
      EXPECT_EQ(band.counts()[2], 2);
      EXPECT_EQ(band.symbolCount(), 4u);
      EXPECT_EQ(band.symbols()[3], 107);
      EXPECT_EQ(band.step(), 2.5f);
      EXPECT_EQ(band.codeBlockColumns(), 2u);
      EXPECT_EQ(band.codeBlockRows(), 1u);
      ASSERT_EQ(band.codeBlockCount(), 2u);
      EXPECT_EQ(band.codeBlockOffset(0), subband + 70);
      EXPECT_EQ(band.codeBlockOffset(1), subband + 72);
      // The first runs to the second; the second to the metadata block or to
      // the trailer, and each fetch takes the two bytes after it.
      EXPECT_EQ(band.codeBlockLength(0), 2u);
      EXPECT_EQ(band.codeBlockLength(1), 3u);
      QXKV2HuffmanTable table(band.counts(), band.symbols(), band.symbolCount());
      // Three values are enough for both calls below: the first asks for one row of a 2-wide
      // code-block, the second for a column of three rows.
      std::vector<int32_t> out(3, 0);
      const auto first = band.codeBlockData(0);
      // Two bytes of code-block and two beyond it, which here are the marker of the next
      // code-block.
      EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.end()), (std::vector<uint8_t>{0xFF, 0xA3, 0xFF, 0xA3}));
      // An empty code-block answers false, so a caller can tell it from one that delivered values.
      EXPECT_FALSE(decodeKV2CodeBlock(table, first, out.data(), 0, 0, 1, 2, 0, 0, 1, 0, nullptr));
      const auto second = band.codeBlockData(1);
      const std::vector<uint8_t> want = {0xFF, 0xA3, 0x77, 0xFF, uint8_t(metadata ? 0xD1 : 0xD9)};
      EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.end()), want);
      EXPECT_TRUE(decodeKV2CodeBlock(table, second, out.data(), 2, 0, 2, 2, 2, 0, 2, 2, nullptr));
      EXPECT_EQ(out, (std::vector<int32_t>{1, -73, 1}));
      EXPECT_EQ(it->next(), nullptr);
      d.endAccess();
    }
  }
}

// A null handle is refused with its own code, while a stream that fails to open reports a header
// error. The failure is set up before the constructor runs because the constructor already opens
// the stream.
TEST(KV2Decoder, StreamProblemsGiveTheirCodes) {
  EXPECT_EQ(codeOf([] { QXKV2PlainDecoder d(QXStreamHandle(), nullptr, false, false, false); }), QXError::kNullHandle);
  auto* stream = new TestStream(smallFile());
  stream->failOpens(1);
  EXPECT_EQ(codeOf([&] { QXKV2PlainDecoder d(QXStreamHandle(stream), nullptr, false, false, false); }),
            QXError::kKV2Header);
}

// The constructor needs the stream for the header and leaves it closed unless keepOpen is set;
// beginAccess() opens it again and endAccess() restores the state found after construction.
TEST(KV2Decoder, StreamIsClosedBetweenAccessesUnlessKeptOpen) {
  const std::vector<uint8_t> bytes = smallFile();
  for (bool keepOpen : {false, true}) {
    Opened o = open(bytes, Variant::kIndexed, false, keepOpen);
    EXPECT_EQ(o.stream->isOpen(), keepOpen);
    EXPECT_EQ(o.decoder->keepOpen(), keepOpen);
    o.decoder->beginAccess();
    EXPECT_TRUE(o.stream->isOpen());
    o.decoder->endAccess();
    EXPECT_EQ(o.stream->isOpen(), keepOpen);
  }
}

// Covers plain and indexed decoding with the cache flag off and on, against the same planes.
TEST(KV2Decoder, EveryVariantDecodesTheWritersIndices) {
  const kv2test::TileOptions tiles = kv2test::tiling(7, 5, 4, 3);
  const kv2test::TestImage image = kv2test::makeTestImage(30, 21, 2, 3, tiles, 7);
  const std::vector<uint8_t> bytes = kv2test::writeKV2(image.desc);
  for (Variant v : {Variant::kPlain, Variant::kIndexed}) {
    for (bool cache : {false, true}) {
      Opened o = open(bytes, v, cache);
      expectIndicesMatch(*o.decoder, image);
      // A duplicate reads the same over its own stream.
      std::unique_ptr<QXKV2Decoder> copy = o.decoder->duplicate();
      // The flag is carried over to the duplicate, which then has to pass the same full walk.
      EXPECT_EQ(copy->cacheFlag(), cache);
      expectIndicesMatch(*copy, image);
    }
  }
}

// A block of 10 x 5 samples with code-blocks of 4 x 2, neither of which divides evenly, so counts
// must be rounded up in both directions.
TEST(KV2Decoder, BandBlockFieldsAndNarrowLastColumn) {
  kv2test::ImageDesc desc = kv2test::makeImage(20, 6, 0, 1);
  kv2test::BlockDesc block{0, 0, 9, 4, {}};
  kv2test::BandBlockDesc band;
  band.step = 2.75f;
  band.codeBlockWidth = 4;
  band.codeBlockHeight = 2;
  band.indices.assign(50, 1);
  block.bands.push_back(band);
  desc.subbands[0].blocks.push_back(block);
  Opened o = open(kv2test::writeKV2(desc), Variant::kPlain);
  o.decoder->beginAccess();
  QXKV2BlockSet* set = o.decoder->fetchBlock(0, 0);
  const QXKV2BandBlock& b = set->band(0);
  EXPECT_EQ(set->rectangle(), QXScene(0, 0, 9, 4, 0));
  EXPECT_EQ(b.codeBlockSize().width(), 4);
  EXPECT_EQ(b.codeBlockSize().height(), 2);
  EXPECT_FLOAT_EQ(b.step(), 2.75f);
  EXPECT_EQ(b.codeBlockWidth(), 4u);
  EXPECT_EQ(b.codeBlockColumns(), 3u);  // 4 + 4 + 2
  EXPECT_EQ(b.codeBlockRows(), 3u);     // 2 + 2 + 1
  EXPECT_EQ(b.codeBlockCount(), 9u);
  // The subband has a single record, so index 1 is already out of range.
  EXPECT_EQ(codeOf([&] { o.decoder->fetchBlock(0, 1); }), QXError::kKV2BlockGeometry);
}

// The plain iterator's blocks that intersect the region, in record order.
std::vector<uint32_t> plainFiltered(QXKV2Decoder& plain, uint32_t s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  std::vector<uint32_t> out;
  auto it = plain.createBlockIterator(s, x0, y0, x1, y1);
  // Edges are inclusive on both sides: a block that ends at x = 5 and a region that starts at x =
  // 5 do intersect. Filtering here makes the result independent of which blocks the plain iterator
  // itself skips.
  while (QXKV2BlockSet* set = it->next())
    if (set->x0() <= x1 && x0 <= set->x1() && set->y0() <= y1 && y0 <= set->y1()) out.push_back(set->blockIndex());
  return out;
}

// Block indices in the order the iterator returns them. The comparisons use plain vector equality,
// so a right set in a different order fails as well. A scene is built only from a region that is
// not inverted; an inverted one goes through the overload with four numbers.
std::vector<uint32_t> indexed(QXKV2Decoder& dec, uint32_t s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  std::vector<uint32_t> out;
  auto it = x1 >= x0 && y1 >= y0 ? dec.createBlockIterator(s, QXScene(x0, y0, x1, y1, 0))
                                 : dec.createBlockIterator(s, x0, y0, x1, y1);
  while (QXKV2BlockSet* set = it->next()) out.push_back(set->blockIndex());
  return out;
}

// Uses the plain decoder with a filter as the reference for the index, on regular and on staggered
// tilings.
TEST(KV2Decoder, IndexedIteratorFindsWhatThePlainOneFiltersOnGridAndBrick) {
  for (bool brick : {false, true}) {
    const kv2test::TileOptions tiles = kv2test::tiling(6, 4, 6, 4, brick);
    const kv2test::TestImage image = kv2test::makeTestImage(60, 44, 1, 1, tiles, 3);
    const std::vector<uint8_t> bytes = kv2test::writeKV2(image.desc);
    Opened plain = open(bytes, Variant::kPlain);
    Opened idx = open(bytes, Variant::kIndexed);
    plain.decoder->beginAccess();
    idx.decoder->beginAccess();
    std::mt19937 rng(5);
    for (uint32_t s = 0; s < 4; ++s) {
      const int32_t w = static_cast<int32_t>(plain.decoder->subbandHeader(s).width());
      const int32_t h = static_cast<int32_t>(plain.decoder->subbandHeader(s).height());
      // The fixed regions are the whole subband, its first and last sample, a small one inside,
      // and one entirely outside, for which both lists must be empty.
      std::vector<std::array<int32_t, 4>> regions = {
          {0, 0, w - 1, h - 1}, {0, 0, 0, 0}, {w - 1, h - 1, w - 1, h - 1}, {5, 3, 6, 4}, {w, h, w + 10, h + 10}};
      for (int i = 0; i < 60; ++i) {
        // The start always lies inside the subband, but the extent of up to 9 x 7 samples may run
        // past its edge. The fixed seed keeps the regions the same in each run.
        const int32_t x0 = static_cast<int32_t>(rng() % w), y0 = static_cast<int32_t>(rng() % h);
        regions.push_back({x0, y0, x0 + static_cast<int32_t>(rng() % 9), y0 + static_cast<int32_t>(rng() % 7)});
      }
      for (const auto& r : regions) {
        const auto want = plainFiltered(*plain.decoder, s, r[0], r[1], r[2], r[3]);
        EXPECT_EQ(indexed(*idx.decoder, s, r[0], r[1], r[2], r[3]), want)
            << (brick ? "brick" : "grid") << " subband " << s << " region " << r[0] << "," << r[1] << ".." << r[2]
            << "," << r[3];
      }
    }
  }
}

TEST(KV2Decoder, IndexedIteratorFindsOverlappingAndSameCornerBlocks) {
  // Blocks that a corner-cell index would lose: a wide block covering the
  // corners of others, and two records with the same top-left corner.
  kv2test::ImageDesc desc = kv2test::makeImage(40, 40, 0, 1);
  // The position in this table is the block index expected below. Block 0 is a strip over the full
  // width; it overlaps blocks 1 and 2, which start at the same corner.
  const uint32_t rects[][4] = {{0, 0, 39, 3}, {0, 0, 9, 9}, {0, 0, 4, 4}, {10, 4, 19, 19}, {30, 30, 39, 39}};
  for (const auto& r : rects) {
    kv2test::BlockDesc block{r[0], r[1], r[2], r[3], {}};
    kv2test::BandBlockDesc band;
    // Larger than the code-block area of these blocks needs in either direction, so each block has
    // a single code-block; only the block indices matter in this test.
    band.codeBlockWidth = 64;
    band.codeBlockHeight = 64;
    block.bands.push_back(band);
    desc.subbands[0].blocks.push_back(block);
  }
  const std::vector<uint8_t> bytes = kv2test::writeKV2(desc);
  Opened plain = open(bytes, Variant::kPlain);
  Opened idx = open(bytes, Variant::kIndexed);
  plain.decoder->beginAccess();
  idx.decoder->beginAccess();
  // The sample (2, 2) lies in the strip and in both squares at the origin. At (15, 2) only the
  // strip is left, since block 3 starts at row 4.
  EXPECT_EQ(indexed(*idx.decoder, 0, 2, 2, 2, 2), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(indexed(*idx.decoder, 0, 15, 2, 15, 2), (std::vector<uint32_t>{0}));
  EXPECT_EQ(indexed(*idx.decoder, 0, 12, 12, 35, 35), (std::vector<uint32_t>{3, 4}));
  EXPECT_TRUE(indexed(*idx.decoder, 0, 25, 25, 26, 26).empty());
  // Windows of 5 x 3 samples in steps of 3 overlap their neighbours and run past the edge at 40,
  // so block borders are crossed at many different positions.
  for (int32_t y = 0; y < 40; y += 3)
    for (int32_t x = 0; x < 40; x += 3)
      EXPECT_EQ(indexed(*idx.decoder, 0, x, y, x + 4, y + 2), plainFiltered(*plain.decoder, 0, x, y, x + 4, y + 2));
}

// An absent band keeps its place in the set, so band indices do not shift, but it has no
// code-blocks. A subband without blocks gives an iterator that ends at once.
TEST(KV2Decoder, AbsentBandsAndEmptySubbandsYieldNothing) {
  kv2test::ImageDesc desc = kv2test::makeImage(8, 8, 1, 2);
  kv2test::BlockDesc block{0, 0, 3, 3, {}};
  kv2test::BandBlockDesc absent;
  absent.present = false;
  kv2test::BandBlockDesc present;
  present.indices.assign(16, 2);
  block.bands = {absent, present};
  desc.subbands[0].blocks.push_back(block);
  // Subbands 1..3 have no blocks.
  const std::vector<uint8_t> bytes = kv2test::writeKV2(desc);
  for (Variant v : {Variant::kPlain, Variant::kIndexed}) {
    Opened o = open(bytes, v);
    o.decoder->beginAccess();
    auto it = o.decoder->createBlockIterator(0, 0, 0, 3, 3);
    QXKV2BlockSet* set = it->next();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->band(0).isAbsent());
    EXPECT_EQ(set->band(0).codeBlockCount(), 0u);
    EXPECT_FALSE(set->band(1).isAbsent());
    EXPECT_EQ(it->next(), nullptr);
    for (uint32_t s = 1; s < 4; ++s) EXPECT_EQ(o.decoder->createBlockIterator(s, 0, 0, 3, 3)->next(), nullptr);
  }
}

// Every code-block is fetched with the bytes the writer put there, and the
// two bytes after them; the read log shows no read (the bytes came with an
// earlier read-ahead) or one read from the code-block on that covers them.
void expectFetchesMatchLayout(const std::vector<uint8_t>& bytes, const kv2test::Layout& layout) {
  Opened o = open(bytes, Variant::kPlain);
  o.decoder->beginAccess();
  for (uint32_t s = 0; s < o.decoder->subbandCount(); ++s) {
    for (uint32_t k = 0; k < o.decoder->subbandHeader(s).blockCount(); ++k) {
      QXKV2BlockSet* set = o.decoder->fetchBlock(s, k);
      for (uint32_t b = 0; b < set->bandCount(); ++b) {
        QXKV2BandBlock& band = set->band(b);
        const kv2test::BandLayout& want = layout.subbands[s].blocks[k].bands[b];
        // Holds for absent bands too, for which both counts are zero and the loop below does
        // nothing.
        ASSERT_EQ(band.codeBlockCount(), want.codeBlockOffsets.size());
        for (uint32_t j = 0; j < band.codeBlockCount(); ++j) {
          EXPECT_EQ(band.codeBlockOffset(j), want.codeBlockOffsets[j]);
          EXPECT_EQ(band.codeBlockLength(j), want.codeBlockSizes[j]) << s << "/" << k << "/" << b << "/" << j;
          // Cleared before each fetch, so the log afterwards shows the reads of this one
          // code-block alone.
          o.stream->log().clear();
          const auto data = band.codeBlockData(j);
          ASSERT_EQ(data.size(), want.codeBlockSizes[j] + 2);
          EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + static_cast<long>(want.codeBlockOffsets[j])));
          ASSERT_LE(o.stream->log().size(), 1u);
          // An empty log means the bytes were already buffered; there is no read to check then.
          if (o.stream->log().empty()) continue;
          EXPECT_EQ(o.stream->log()[0].offset, want.codeBlockOffsets[j]);
          EXPECT_GE(o.stream->log()[0].count, want.codeBlockSizes[j] + 2);
        }
      }
    }
  }
}

TEST(KV2Decoder, CodeBlockLengthsFollowTheNextStructure) {
  // Absent bands between present ones, a record with no present band, empty
  // code-blocks, subbands without blocks, with and without metadata.
  kv2test::ImageDesc desc = kv2test::makeImage(16, 12, 1, 3);
  std::mt19937 rng(11);
  // Blocks of up to 4 x 3 samples tile three of the four 8 x 6 subbands.
  for (uint32_t s = 0; s < 4; ++s) {
    const kv2test::Extent e = kv2test::subbandSize(16, 12, 1, s);
    if (s == 2) continue;  // no blocks
    for (uint32_t y = 0; y < e.height; y += 3) {
      for (uint32_t x = 0; x < e.width; x += 4) {
        kv2test::BlockDesc block{x, y, std::min(x + 3, e.width - 1), std::min(y + 2, e.height - 1), {}};
        const size_t n = size_t{block.x1 - x + 1} * (block.y1 - y + 1);
        for (uint32_t b = 0; b < 3; ++b) {
          kv2test::BandBlockDesc band;
          band.codeBlockWidth = 2;
          band.codeBlockHeight = 2;
          // Leaves out about every third band: the first block of subband 0 lacks band 0 and has
          // bands 1 and 2. The second condition strips all bands from the left blocks of subband
          // 1, so their records have nothing to point to.
          band.present = (x + y + b + s) % 3 != 0 && !(s == 1 && x == 0);
          if (band.present) band.indices = kv2test::randomIndices(rng, n);
          if (band.present && b == 1) band.indices.assign(n, 0);  // every code-block empty
          block.bands.push_back(band);
        }
        desc.subbands[s].blocks.push_back(block);
      }
    }
  }
  for (bool metadata : {false, true}) {
    desc.withMetadata = metadata;
    kv2test::Layout layout;
    const std::vector<uint8_t> bytes = kv2test::writeKV2(desc, &layout);
    expectFetchesMatchLayout(bytes, layout);
    // The last code-block runs to the metadata block or to the trailer.
    const auto& last = layout.subbands[3].blocks.back().bands;
    // Searched from the back because the last band may be absent. In the last block, at x = 4 and
    // y = 3 of subband 3, band 2 gives 4 + 3 + 2 + 3 = 12 and is left out, so band 1 decides.
    for (auto it = last.rbegin(); it != last.rend(); ++it) {
      if (it->codeBlockOffsets.empty()) continue;
      const uint64_t end = it->codeBlockOffsets.back() + it->codeBlockSizes.back();
      // The trailer is the two-byte marker at the end of the file, hence the - 2.
      EXPECT_EQ(end, metadata ? layout.metadataOffset : bytes.size() - 2);
      break;
    }
  }
}

TEST(KV2Decoder, CodeBlocksInFileOrderComeInOneReadWithoutSeeks) {
  kv2test::TestImage image = kv2test::makeTestImage(64, 48, 1, 2, kv2test::tiling(64, 64, 4, 4));
  Opened o = open(kv2test::writeKV2(image.desc), Variant::kIndexed);
  o.decoder->beginAccess();
  const uint32_t s = o.decoder->subbandCount() - 1;
  QXKV2BandBlock& band = o.decoder->fetchBlock(s, 0)->band(0);
  ASSERT_GT(band.codeBlockCount(), 8u);
  // Fetching the block has already read its header and tables; clearing here limits the log to the
  // code-block data.
  o.stream->log().clear();
  const uint64_t seeks = o.stream->seekCount();
  for (uint32_t j = 0; j < band.codeBlockCount(); ++j) band.codeBlockData(j);
  // The whole band's code-blocks lie within one read-ahead, which starts at
  // the first of them.
  ASSERT_EQ(o.stream->log().size(), 1u);
  EXPECT_EQ(o.stream->log()[0].offset, band.codeBlockOffset(0));
  EXPECT_LE(o.stream->seekCount() - seeks, 1u);
  // A read the buffer does not hold starts a new read there; reading on from
  // where the stream stands needs no seek.
  o.stream->log().clear();
  // Jumps back to the start of the file, far from the buffered code-blocks, so this must cause a
  // new read at offset 0.
  const auto data = o.decoder->readAt(0, 4);
  ASSERT_EQ(o.stream->log().size(), 1u);
  EXPECT_EQ(o.stream->log()[0].offset, 0u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), "ombl"));
  o.decoder->endAccess();
}

// Holding is switched on and off within the test to show the difference in object addresses and in
// the read log.
TEST(KV2Decoder, HeldBlocksAreDecodedOnceUntilHoldingStops) {
  kv2test::TestImage image = kv2test::makeTestImage(64, 48, 1, 2, kv2test::tiling(16, 16, 4, 4));
  for (Variant variant : {Variant::kPlain, Variant::kIndexed}) {
    Opened o = open(kv2test::writeKV2(image.desc), variant);
    const uint32_t s = o.decoder->subbandCount() - 1;
    ASSERT_GT(o.decoder->subbandHeader(s).blockCount(), 2u);
    o.decoder->beginAccess();
    // Without holding, the one current set is overwritten by every fetch.
    EXPECT_EQ(o.decoder->fetchBlock(s, 0), o.decoder->fetchBlock(s, 1));
    o.decoder->holdBlocks(true);
    QXKV2BlockSet* first = o.decoder->fetchBlock(s, 0);
    QXKV2BlockSet* second = o.decoder->fetchBlock(s, 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->blockIndex(), 0u);
    // Its address is compared after the next access begins; an unchanged one shows that the table
    // was kept along with its set.
    const QXKV2HuffmanTable* table = &first->band(0).huffmanTable();
    o.decoder->endAccess();
    // Kept over the end of an access: the next one reads nothing for it.
    o.decoder->beginAccess();
    o.stream->log().clear();
    EXPECT_EQ(o.decoder->fetchBlock(s, 0), first);
    EXPECT_EQ(first->blockIndex(), 0u);
    EXPECT_EQ(&first->band(0).huffmanTable(), table);
    EXPECT_TRUE(o.stream->log().empty());
    // Once holding stops, a fetch reads the block again.
    o.decoder->holdBlocks(false);
    o.stream->log().clear();
    EXPECT_EQ(o.decoder->fetchBlock(s, 0)->blockIndex(), 0u);
    EXPECT_FALSE(o.stream->log().empty());
    o.decoder->endAccess();
  }
}

// The code-block offsets and lengths of every band of a set.
std::vector<uint64_t> codeBlocksOf(const QXKV2BlockSet& set) {
  // Offset and length alternate, band by band, so two results are equal only if both agree for
  // each code-block in the same order.
  std::vector<uint64_t> out;
  for (uint32_t b = 0; b < set.bandCount(); ++b)
    for (uint32_t j = 0; j < set.band(b).codeBlockCount(); ++j) {
      out.push_back(set.band(b).codeBlockOffset(j));
      out.push_back(set.band(b).codeBlockLength(j));
    }
  return out;
}

// Runs the same steps with sets kept by holdBlocks() and with sets kept by the cache flag; both
// obey the one limit.
TEST(KV2Decoder, KeptBlocksStayWithinTheHoldLimit) {
  kv2test::TestImage image = kv2test::makeTestImage(64, 48, 1, 2, kv2test::tiling(16, 16, 4, 4));
  const std::vector<uint8_t> bytes = kv2test::writeKV2(image.desc);
  for (Variant variant : {Variant::kPlain, Variant::kIndexed}) {
    for (bool cache : {false, true}) {
      SCOPED_TRACE(testing::Message() << (variant == Variant::kPlain ? "plain" : "indexed") << ", cache " << cache);
      Opened o = open(bytes, variant, cache);
      const uint32_t s = o.decoder->subbandCount() - 1;
      ASSERT_GT(o.decoder->subbandHeader(s).blockCount(), 2u);
      o.decoder->beginAccess();
      // With the cache flag the decoder keeps its sets without being asked, so holding is switched
      // on only where the flag is off.
      if (!cache) o.decoder->holdBlocks(true);
      // Without a limit every set is kept; each counts its band blocks and
      // their offset and length tables.
      EXPECT_EQ(o.decoder->holdLimit(), UINT64_MAX);
      EXPECT_EQ(o.decoder->heldBytes(), 0u);
      QXKV2BlockSet* first = o.decoder->fetchBlock(s, 0);
      const uint64_t one = o.decoder->heldBytes();
      EXPECT_GE(one, first->heapBytes());
      // A lower bound, not the exact size: the set, its band objects, and two 32-bit numbers per
      // code-block for offset and length. Four code-blocks in a band add at least 32 bytes.
      uint64_t least = sizeof(QXKV2BlockSet);
      for (uint32_t b = 0; b < first->bandCount(); ++b)
        least += sizeof(QXKV2BandBlock) + 2 * sizeof(uint32_t) * first->band(b).codeBlockCount();
      EXPECT_GE(first->heapBytes(), least);
      // Copied while the set is kept. Once the limit drops it the pointer must not be used, so the
      // later comparison works on these values.
      const std::vector<uint64_t> firstCodeBlocks = codeBlocksOf(*first);
      QXKV2BlockSet* second = o.decoder->fetchBlock(s, 1);
      const uint64_t two = o.decoder->heldBytes();
      EXPECT_GT(two, one);
      // Within the limit both stay and are read once.
      o.decoder->setHoldLimit(two);
      o.stream->log().clear();
      EXPECT_EQ(o.decoder->fetchBlock(s, 0), first);
      EXPECT_EQ(o.decoder->fetchBlock(s, 1), second);
      EXPECT_TRUE(o.stream->log().empty());
      EXPECT_EQ(o.decoder->heldBytes(), two);
      // A third set would go beyond it: the other two go and it stays alone.
      QXKV2BlockSet* third = o.decoder->fetchBlock(s, 2);
      EXPECT_EQ(third->blockIndex(), 2u);
      const uint64_t alone = o.decoder->heldBytes();
      // If just one of the two had been dropped the total could still fit; the single-set size
      // shows that the count was reset when the third came in.
      EXPECT_LT(alone, two);
      EXPECT_GE(alone, third->heapBytes());
      // A set let go is read again, the same as before.
      o.stream->log().clear();
      QXKV2BlockSet* again = o.decoder->fetchBlock(s, 0);
      EXPECT_FALSE(o.stream->log().empty());
      EXPECT_EQ(again->blockIndex(), 0u);
      EXPECT_EQ(codeBlocksOf(*again), firstCodeBlocks);
      EXPECT_LE(o.decoder->heldBytes(), two);
      // Below what is kept, every set goes; one larger than the limit is kept
      // until the next fetch of another.
      o.decoder->setHoldLimit(0);
      EXPECT_EQ(o.decoder->heldBytes(), 0u);
      QXKV2BlockSet* only = o.decoder->fetchBlock(s, 1);
      o.stream->log().clear();
      EXPECT_EQ(o.decoder->fetchBlock(s, 1), only);
      EXPECT_TRUE(o.stream->log().empty());
      // A second set pushes out the one kept beyond the limit, so block 1 has to be read again
      // below.
      o.decoder->fetchBlock(s, 2);
      o.stream->log().clear();
      EXPECT_EQ(o.decoder->fetchBlock(s, 1)->blockIndex(), 1u);
      EXPECT_FALSE(o.stream->log().empty());
      // Holding off lets the held sets go; the cache flag keeps its own.
      o.decoder->holdBlocks(false);
      // The sum must be zero without the cache flag and above zero with it, and the comparison
      // with !cache covers both.
      EXPECT_EQ(o.decoder->heldBytes() == 0, !cache);
      o.decoder->endAccess();
    }
  }
}

TEST(KV2Decoder, MetadataPointerWithTheTopBitSetMeansNoMetadata) {
  kv2test::TestImage image = kv2test::makeTestImage(8, 8, 0, 1, {});
  image.desc.withMetadata = true;
  // A position far beyond the end of this small file. The top bit alone does not decide: the test
  // after this one has such an offset inside the file, and there it counts as usable.
  image.desc.metadataPointerValue = 0x80000010u;
  kv2test::Layout layout;
  const std::vector<uint8_t> bytes = kv2test::writeKV2(image.desc, &layout);
  Opened o = open(bytes, Variant::kPlain);
  EXPECT_TRUE(o.decoder->metadataPointer().marked);
  EXPECT_FALSE(o.decoder->metadataPointer().usable);
  o.decoder->beginAccess();
  QXKV2BandBlock& band = o.decoder->fetchBlock(0, 0)->band(0);
  const uint32_t last = band.codeBlockCount() - 1;
  // The metadata block is taken into the last code-block: it ends at the trailer.
  EXPECT_EQ(band.codeBlockOffset(last) + band.codeBlockLength(last), bytes.size() - 2);
}

// 3,000,000,000 is above 2,147,483,648 and would turn negative in a signed 32-bit number, yet
// still fits an unsigned one.
TEST(KV2Decoder, FilesBetweenTwoAndFourGigabytesUseUnsignedOffsets) {
  // Every structure after the table lies beyond 3 GB: offsets with the top
  // bit set, the metadata pointer's included, which lies inside the file and
  // is therefore read.
  const kv2test::TileOptions tiles = kv2test::tiling(6, 5, 4, 4);
  kv2test::TestImage image = kv2test::makeTestImage(20, 14, 1, 2, tiles, 9);
  image.desc.withMetadata = true;
  image.desc.gapAfterTable = 3000000000ull;
  kv2test::Layout layout;
  const std::vector<uint8_t> bytes = kv2test::writeKV2(image.desc, &layout);
  ASSERT_GT(layout.metadataOffset, 0x80000000ull);
  for (Variant v : {Variant::kPlain, Variant::kIndexed}) {
    // The layout supplies the gap, so the stream answers positions beyond 3 GB while the test
    // holds only the bytes in the vector.
    Opened o = open(bytes, v, false, false, &layout);
    EXPECT_EQ(o.decoder->fileSize(), layout.fileSize);
    EXPECT_TRUE(o.decoder->metadataPointer().usable);
    expectIndicesMatch(*o.decoder, image);
    o.decoder->beginAccess();
    const auto& want = layout.subbands[3].blocks.back().bands.back();
    // The last record of subband 3 and its band 1 are the last of the image, so its final
    // code-block must end where the metadata block begins.
    QXKV2BandBlock& band = o.decoder->fetchBlock(3, o.decoder->subbandHeader(3).blockCount() - 1)->band(1);
    const uint32_t last = band.codeBlockCount() - 1;
    EXPECT_EQ(band.codeBlockOffset(last), want.codeBlockOffsets[last]);
    EXPECT_EQ(band.codeBlockOffset(last) + band.codeBlockLength(last), layout.metadataOffset);
  }
}

// Opens fine as written, with two blocks side by side; each case then damages a field of the first
// block or its band block and fetches that block.
TEST(KV2Decoder, MalformedBlocksAreRefused) {
  kv2test::ImageDesc desc = kv2test::makeImage(12, 12, 0, 1);
  kv2test::BlockDesc block{0, 0, 5, 5, {}};
  kv2test::BandBlockDesc band;
  band.codeBlockWidth = 3;
  band.codeBlockHeight = 3;
  band.indices.assign(36, 5);
  block.bands.push_back(band);
  desc.subbands[0].blocks.push_back(block);
  // push_back stored a copy, so the same object can be moved to columns 6 to 11 and added again
  // with the same band.
  block.x0 = 6;
  block.x1 = 11;
  desc.subbands[0].blocks.push_back(block);
  kv2test::Layout layout;
  const std::vector<uint8_t> good = kv2test::writeKV2(desc, &layout);
  const uint64_t record = layout.subbands[0].blocks[0].recordOffset;
  const uint64_t bandAt = layout.subbands[0].blocks[0].bands[0].offset;
  auto put32 = [](std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  // The number of symbols is the sum of the 16 counts behind the marker. It depends on the codes
  // the writer chose, so it is read from the file instead of being fixed.
  auto symbolCount = [&](const std::vector<uint8_t>& b) {
    uint32_t n = 0;
    for (int i = 0; i < 16; ++i) n += b[bandAt + 2 + i];
    return n;
  };
  // Behind the marker, the counts and the symbols: 2 + 16 + n. Step, width and height take 4 bytes
  // each, which puts the offsets 12 bytes further on.
  const uint64_t stepAt = bandAt + 18 + symbolCount(good);
  const uint64_t offsetsAt = stepAt + 12;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    int32_t code;
  };
  // A record is the band offset followed by left, top, right and bottom, so record + 4 is the left
  // edge and record + 12 the right. A left edge of 7 lies behind the right edge 5, and a right
  // edge of 12 is one past the last column, 11. Sixteen counts of 0x20 add up to 512 symbols.
  // Code-blocks of 1 x 1 turn the 6 x 6 block into 36 code-blocks instead of 4.
  const Case cases[] = {
      {"band-block marker", [&](auto& b) { b[bandAt + 1] = 0xAB; }, QXError::kKV2Marker},
      {"more than 256 symbols", [&](auto& b) { std::fill_n(b.begin() + static_cast<long>(bandAt) + 2, 16, 0x20); },
       QXError::kKV2HuffmanTable},
      {"code-block width 0", [&](auto& b) { put32(b, stepAt + 4, 0); }, QXError::kKV2BlockGeometry},
      {"code-block height 0", [&](auto& b) { put32(b, stepAt + 8, 0); }, QXError::kKV2BlockGeometry},
      {"negative code-block width", [&](auto& b) { put32(b, stepAt + 4, 0xFFFFFFF0u); }, QXError::kNegativeSize},
      {"code-blocks the file cannot hold", [&](auto& b) { put32(b, stepAt + 4, 1), put32(b, stepAt + 8, 1); },
       QXError::kKV2FileBounds},
      {"inverted rectangle", [&](auto& b) { put32(b, record + 4, 7); }, QXError::kKV2BlockGeometry},
      {"rectangle past the subband", [&](auto& b) { put32(b, record + 4 + 8, 12); }, QXError::kKV2BlockGeometry},
      {"wrapping rectangle", [&](auto& b) { put32(b, record + 4 + 8, 0xFFFFFFFFu); }, QXError::kKV2BlockGeometry},
      {"descending code-block offsets", [&](auto& b) { put32(b, offsetsAt + 4, 1); }, QXError::kKV2FileBounds},
      {"code-block past the end", [&](auto& b) { put32(b, offsetsAt + 4, 0x7FFFFFF0u); }, QXError::kKV2FileBounds},
      {"band block past the end", [&](auto& b) { put32(b, record, 0x7FFFFFF0u); }, QXError::kKV2Header},
  };
  for (const Case& c : cases) {
    for (Variant v : {Variant::kPlain, Variant::kIndexed}) {
      std::vector<uint8_t> bytes = good;
      c.change(bytes);
      // Opening, beginning the access and fetching all run under codeOf(), so the expected code
      // counts no matter in which of the three steps a decoder notices the damage.
      const int32_t code = codeOf([&] {
        Opened o = open(bytes, v);
        o.decoder->beginAccess();
        o.decoder->fetchBlock(0, 0);
      });
      EXPECT_EQ(code, c.code) << c.what << (v == Variant::kPlain ? " (plain)" : " (indexed)");
    }
  }
}

}  // namespace
