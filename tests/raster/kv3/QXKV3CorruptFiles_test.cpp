// Damaged KV3 files: every truncation and many byte mutations of writer-made
// files, and crafted files that lie about lengths, offsets and sizes. Opening
// them and fetching every subblock must end with a result or a
// QXUtilException: no crash (the sanitizers watch), no hang, no allocation
// beyond a small multiple of the file's size.
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv3/QXKV3Geometry.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3ImageReader.h"
#include "raster/kv3/QXKV3SubblockSource.h"
#include "tests/raster/AllocationCounter.h"
#include "tests/support/kv3/KV3Encoder.h"
#include "tests/support/kv3/KV3Writer.h"
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "tests/support/kv2/KV2Render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

using kv3test::Bytes;

namespace {

// Opens the file and fetches every subblock id of its grid (up to a bound).
// Answers 0 or the code that ended it; the peak of live bytes above what
// was live before is written to extraPeak.
int32_t exercise(const Bytes& file, int64_t* extraPeak = nullptr) {
  const int64_t before = allocationcount::startPeak();
  int32_t code = 0;
  {
    auto stream = kv3test::openedStream(file);
    try {
      QXKV3ImageReader reader(stream.get(), nullptr, true, 0);
      std::unique_ptr<QXKV3BlockSource> blocks;
      code = reader.dataSource().createBlockSource(blocks);
      if (blocks) {
        const QXKV3Geometry& g = *reader.imageInfo().imageRecord();
        uint32_t fetched = 0;
        for (uint32_t s = 0; s < g.subbandCount() && fetched < 20000; ++s)
          for (uint64_t p = 0; p < g.subband(s).blocks() && fetched < 20000; ++p)
            for (uint16_t b = 0; b < g.bands() && b < 4; ++b)
              for (uint8_t part = 0; part < g.partCount() && part < 4; ++part, ++fetched) {
                QXKV3SubblockSlot slot;
                const QXKV3SubblockId id{static_cast<uint32_t>(p), b, static_cast<uint8_t>(s), part};
                bool found = false;
                if (int32_t status = blocks->exists(id, found)) code = status;
                if (int32_t status = blocks->read(id, slot)) code = status;
                slot.clear();
              }
      }
    } catch (const QXUtilException& e) {
      code = e.code();
    }
  }
  if (extraPeak) *extraPeak = allocationcount::peak() - before;
  return code;
}

// Fixed costs of an open (the read-ahead buffer, memory streams, tables)
// and a multiple of the file: a record can be as small as 3 bytes and costs
// the database one node of about 180 bytes.
int64_t allowance(const Bytes& file) { return (1 << 20) + 96 * static_cast<int64_t>(file.size()); }

std::vector<Bytes> goodFiles() {
  std::vector<Bytes> files;
  for (uint8_t layout : {0, 2}) {
    kv3test::SingleImage image;
    image.info.width = 40;
    image.info.height = 24;
    image.info.levels = 2;
    image.info.bands = 3;
    image.info.colorCode = 10;
    image.info.parts = 2;
    image.info.blockSize = 8;
    image.layout.layout = layout;
    image.layout.tag2 = layout == 2 ? 1 : 0;
    image.layout.hasValue16 = layout == 0;
    image.layout.extraWidth = 2;
    image.metadata = std::vector<kv2test::MetadataEntry>{{"IMAGE::GAIN", 3, {1, 1}, {7}, {}}};
    kv3test::GeoRecord geo;
    geo.flags = 1 | 8;
    geo.transform = {0, 10, 40, 0, 1, -1};
    geo.noData = kv3test::PixelValue{5, {1, 2, 3}, std::nullopt};
    image.geo = geo;
    auto all = kv3test::everySubblock(kv3test::gridOf(image.info), 3);
    uint32_t i = 0;
    for (auto& [key, sb] : all)
      if (i++ % 3) image.subblocks[key] = sb;
    files.push_back(kv3test::writeSingleImage(image));
  }
  return files;
}

TEST(QXKV3CorruptFiles, GoodFilesOpenAndEveryTruncationEndsWithAStatus) {
  for (const Bytes& good : goodFiles()) {
    int64_t peak = 0;
    EXPECT_EQ(exercise(good, &peak), 0);
    EXPECT_LT(peak, allowance(good));
    for (size_t n = 0; n < good.size(); ++n) {
      const Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
      EXPECT_NE(exercise(cut, &peak), 0) << n;
      EXPECT_LT(peak, allowance(cut)) << n;
    }
  }
}

// One to four bytes of the file replaced, flipped, set or cleared.
Bytes mutated(const Bytes& good, std::mt19937& random) {
  Bytes file = good;
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int k = 0; k < changes; ++k) {
    const size_t at = random() % file.size();
    switch (random() % 3) {
      case 0: file[at] = static_cast<uint8_t>(random()); break;
      case 1: file[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      default: file[at] = (random() & 1) ? 0xFF : 0x00; break;
    }
  }
  return file;
}

TEST(QXKV3CorruptFiles, ByteMutationsEndWithAStatusAndBoundedMemory) {
  std::mt19937 random(20261231);
  for (const Bytes& good : goodFiles()) {
    for (int round = 0; round < 3000; ++round) {
      const Bytes file = mutated(good, random);
      int64_t peak = 0;
      exercise(file, &peak);
      EXPECT_LT(peak, allowance(file)) << round;
    }
  }
}

Bytes imageInfoRecord(const kv3test::ImageInfo& info) {
  return kv3test::record(kv3test::Key{1, 1, 0, 1}, kv3test::imageInfoPayload(info));
}

kv3test::ImageInfo greyInfo(uint32_t width, uint32_t height, uint16_t blockSize) {
  kv3test::ImageInfo info;
  info.flags = 2;
  info.width = width;
  info.height = height;
  info.blockSize = blockSize;
  return info;
}

// A subblock data record of the given order/layout header and raw records.
Bytes subblockRecord(const Bytes& records, uint8_t layout = 0, uint8_t tag2 = 0, std::optional<uint64_t> table = {}) {
  Bytes payload = {5, layout, 0, 0, 0, 0, 0, 0, 0, 0};
  if (layout == 2) {
    const uint64_t t = table.value_or(0);
    for (int i = (tag2 ? 7 : 3); i >= 0; --i) payload.push_back(static_cast<uint8_t>(t >> (8 * i)));
  }
  kv3test::append(payload, records);
  return kv3test::record(kv3test::Key{4, 1, 0, 1, 0, 0, tag2}, payload);
}

TEST(QXKV3CorruptFiles, CraftedFilesAreRefused) {
  struct Case {
    const char* name;
    Bytes file;
    int32_t code;
  };
  auto file = [](std::initializer_list<Bytes> records) {
    Bytes f = kv3test::signature();
    for (const Bytes& r : records) kv3test::append(f, r);
    return f;
  };
  const kv3test::ImageInfo grey = greyInfo(8, 8, 8);  // one block
  Bytes hugeLength = kv3test::signature();
  kv3test::append(hugeLength, {0x00, 0x03, 0x80, 0, 0, 0, 0, 0, 0, 0});  // 2^63: would seek backwards
  const Case cases[] = {
      {"a record length seeking back", hugeLength, 13006},
      // Every blob is read when the image's georeferencing is looked for.
      {"a blob longer than its record",
       file({imageInfoRecord(grey), kv3test::record(kv3test::Key{2, 1, 0, 0}, kv3test::blobPayload({1, 2}, 9))}),
       13006},
      {"a subblock of 2^54 - 1 bytes",
       file({imageInfoRecord(grey), subblockRecord(kv3test::subblockHeader(true, (1ull << 54) - 1, true), 0, 1)}),
       13006},
      {"a subblock longer than its record",
       file({imageInfoRecord(grey), subblockRecord({0x84, 1, 2, 3})}), 13006},
      {"one byte short of the subblock", file({imageInfoRecord(grey), subblockRecord({0x84, 1, 2, 3, 4})}), 0},
      {"a layout-2 table offset past the payload",
       file({imageInfoRecord(grey), subblockRecord({0x81, 9}, 2, 1, 1000)}), 13006},
      {"a negative four-byte table offset",
       file({imageInfoRecord(grey), subblockRecord({0x81, 9}, 2, 0, 0xFFFFFFF0u)}), 13006},
      {"a layout-2 data offset past the data",
       file({imageInfoRecord(grey), subblockRecord({0x9F, 0x01}, 2, 1, 18)}), 13006},
      {"an overflowing grid",
       file({imageInfoRecord(greyInfo(0x7FFFFFFF, 0x7FFFFFFF, 1)), subblockRecord({0x01})}), 13006},
      {"a grid of 65535 x 65534 blocks skipped in one run",
       file({imageInfoRecord(greyInfo(0xFFFF, 0xFFFE, 1)), subblockRecord(kv3test::subblockHeader(false, 0xFFFD0002ull, true), 0, 1)}),
       0},
      {"a run past the last id",
       file({imageInfoRecord(greyInfo(0xFFFF, 0xFFFE, 1)), subblockRecord(kv3test::subblockHeader(false, 0xFFFD0003ull, true), 0, 1)}),
       13006},
  };
  for (const Case& c : cases) {
    int64_t peak = 0;
    EXPECT_EQ(exercise(c.file, &peak), c.code) << c.name;
    EXPECT_LT(peak, allowance(c.file)) << c.name;
  }
}

// A mosaic of tiny tiles: many small records, memory still bounded.
TEST(QXKV3CorruptFiles, ManyTinyRecordsStayWithinAMultipleOfTheFile) {
  Bytes f = kv3test::signature();
  for (uint32_t i = 0; i < 20000; ++i) kv3test::append(f, {0x09, 0x00, 0x00});
  kv3test::append(f, imageInfoRecord(greyInfo(8, 8, 8)));
  kv3test::append(f, subblockRecord({0x80}));
  int64_t peak = 0;
  EXPECT_EQ(exercise(f, &peak), 0);
  EXPECT_LT(peak, allowance(f));
}

// Complete coded files rendered: the reader opens them, and a scene of at
// most 48 x 48 pixels is rendered at a reduced, the full and a magnified
// level. Every render ends in samples or a QXUtilException.
int32_t renderThrough(const Bytes& file, int64_t* extraPeak) {
  const int64_t before = allocationcount::startPeak();
  int32_t code = 0;
  {
    auto stream = kv3test::openedStream(file);
    try {
      QXKV3ImageReader reader(stream.get(), nullptr, true, 0);
      std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
      if (stage) {
        kv2test::RenderTarget target;
        target.colorSpace = reader.numBands() == 1 ? 3 : 0;
        target.stripRows = 10;
        for (int32_t level : {1, 0, -1}) {
          try {
            const int32_t w = std::min(reader.width() >> std::max(level, 0), 48);
            const int32_t h = std::min(reader.height() >> std::max(level, 0), 48);
            if (w > 0 && h > 0) kv2test::renderScene(*stage, QXRect{0, 0, w - 1, h - 1}, level, target);
          } catch (const QXUtilException& e) {
            code = e.code();
          }
        }
      }
    } catch (const QXUtilException& e) {
      code = e.code();
    }
  }
  if (extraPeak) *extraPeak = allocationcount::peak() - before;
  return code;
}

TEST(QXKV3CorruptFiles, DamagedCodedFilesRenderOrFailCleanly) {
  static const int kHolder = 0;
  registerPixelConverters(&kHolder);
  std::vector<Bytes> files;
  for (uint16_t bands : {uint16_t{1}, uint16_t{3}}) {
    kv3test::EncodeOptions o;
    o.levels = 2;
    o.blockSize = 8;
    o.transformCode = bands == 3 ? 10 : 1;
    o.layout.layout = bands == 3 ? 2 : 0;
    files.push_back(kv3test::encodeKV3(kv3test::smoothImage(30, 22, bands, 0, 255), o).file);
  }
  std::mt19937 random(16);
  for (const Bytes& good : files) {
    int64_t peak = 0;
    ASSERT_EQ(renderThrough(good, &peak), 0);
    for (size_t n = 0; n < good.size(); n += 3) {
      const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
      renderThrough(cut, &peak);
      EXPECT_LT(peak, allowance(cut)) << n;
    }
    for (int round = 0; round < 1500; ++round) {
      const Bytes file = mutated(good, random);
      renderThrough(file, &peak);
      EXPECT_LT(peak, allowance(file)) << round;
    }
  }
  releasePixelConverters(&kHolder);
}

}  // namespace
