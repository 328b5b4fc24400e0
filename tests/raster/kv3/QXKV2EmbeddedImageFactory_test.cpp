/*
 * Builds a mosaic in memory from one KV3 image and two embedded KV2 files, opens it as a container
 * and asks the factory for stages over its entries. The entries follow the order in which the
 * tiles were added, so entries()[1] and entries()[2] are the embedded files. The tests check which
 * entries get a stage, which status a damaged tile answers, and that two stages read in turn
 * deliver what each file gives when rendered alone. The container's stream is watched throughout,
 * since reading a tile must neither close nor move it.
 */
#include "raster/kv3/QXKV2EmbeddedImageFactory.h"

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "raster/kv3/QXKV2EmbeddedImageStage.h"
#include "raster/kv3/QXKV3Container.h"
#include "tests/raster/kv3/KV2Alone.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv3/KV3Mosaic.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kv3test::Bytes;

// The blocks are smaller than the 40 x 70 images used below, so one image spans several: two
// blocks of 32 across and three of 24 down.
kv2test::EncodeOptions smallBlocks(uint32_t levels, double xOrigin) {
  kv2test::EncodeOptions o;
  o.levels = levels;
  o.tiles.blockWidth = 32;
  o.tiles.blockHeight = 24;
  o.tiles.codeBlockWidth = 16;
  o.tiles.codeBlockHeight = 8;
  o.metadata = kv3test::kv2Georeferencing(xOrigin, 900.0, 0.5, -0.5);
  return o;
}

// A mosaic of a KV3 image (id 1) and two embedded KV2 files (ids 2 and 3).
struct File {
  // The two files differ in the last pattern argument and in their x origin, so a stage that reads
  // the wrong tile can be told from the right one.
  Bytes first = kv2test::encodeKV2(kv2test::patternImage(40, 70, 1, 4), smallBlocks(2, 520.0));
  Bytes second = kv2test::encodeKV2(kv2test::patternImage(40, 70, 1, 5), smallBlocks(2, 540.0));
  Bytes bytes;

  explicit File(Bytes secondFile = {}) {
    // Bytes given by the caller go in as tile 3 unchecked, even when they are no readable KV2
    // file; an empty argument keeps the default.
    if (!secondFile.empty()) second = secondFile;
    kv3test::Mosaic m;
    kv3test::SingleImage image;
    image.info.width = 40;
    image.info.height = 70;
    image.withSubblocks = false;
    // The three tiles lie side by side: 40 pixels of 0.5 take the KV3 image from 500 to 520, where
    // the first embedded file starts, and that one ends at 540, where the second starts.
    image.geo = kv3test::tileGeoRecord(500.0, 900.0, 0.5, -0.5, 40, 70);
    m.tiles.push_back({1, image, {}});
    m.tiles.push_back({2, std::nullopt, first});
    m.tiles.push_back({3, std::nullopt, second});
    bytes = kv3test::writeMosaic(m);
  }
};

class EmbeddedFactory : public ::testing::Test {
 protected:
  // Registered and released under the same pointer, so both calls have to pass this.
  void SetUp() override { registerPixelConverters(this); }
  void TearDown() override { releasePixelConverters(this); }
};

TEST_F(EmbeddedFactory, MakesAStageForEachEmbeddedTileOnly) {
  File file;
  auto stream = kv3test::openedStream(file.bytes);
  QXKV3Container container(stream.get(), false);
  ASSERT_EQ(container.open(), 0);
  ASSERT_EQ(container.entries().size(), 3u);
  QXKV2EmbeddedImageFactory factory(true, 32);
  EXPECT_EQ(factory.tileKind(), QXKV3Entry::kEmbeddedKV2);
  EXPECT_EQ(factory.option(), 32u);
  std::unique_ptr<QXImageStage> stage;
  ASSERT_EQ(factory.create(container, container.entries()[1], stage), 0);
  ASSERT_NE(stage, nullptr);
  // The factory's option arrives at the stage as its strip height.
  EXPECT_EQ(stage->stripHeight(), 32u);
  EXPECT_EQ(stage->width(), 40);
  EXPECT_DOUBLE_EQ(stage->xOrigin(), 520.0);
  // A KV3 image, an id without an embedded file, a disabled factory: none.
  EXPECT_EQ(factory.create(container, container.entries()[0], stage), 0);
  // stage still held the tile made above, so create() has to empty it as well as answer 0. A
  // caller learns that there is no stage from the null pointer, not from the status.
  EXPECT_EQ(stage, nullptr);
  EXPECT_EQ(factory.create(container, QXKV3Entry{99, QXKV3Entry::kEmbeddedKV2}, stage), 0);
  EXPECT_EQ(stage, nullptr);
  QXKV2EmbeddedImageFactory disabled(false, 32);
  EXPECT_EQ(disabled.create(container, container.entries()[1], stage), 0);
  EXPECT_EQ(stage, nullptr);
}

TEST_F(EmbeddedFactory, AFailingTileAnswersTheKV2ReadersCode) {
  Bytes broken = kv2test::encodeKV2(kv2test::patternImage(16, 16, 1), smallBlocks(1, 0.0));
  // One flipped bit in the third byte is enough for the KV2 reader to refuse the file. The
  // container still opens, so the damage shows only once a stage is made for that tile.
  broken[2] ^= 0x40;
  File file(broken);
  auto stream = kv3test::openedStream(file.bytes);
  QXKV3Container container(stream.get(), true);
  ASSERT_EQ(container.open(), 0);
  QXKV2EmbeddedImageFactory factory(true, 32);
  std::unique_ptr<QXImageStage> stage;
  EXPECT_EQ(factory.create(container, container.entries()[2], stage), 8003);
  EXPECT_EQ(stage, nullptr);
}

// Two tiles read strip by strip in turn, with the container keeping its
// stream open and not: each renders as its file alone, and neither closes
// or moves the file under the container.
TEST_F(EmbeddedFactory, ReadingOneTileNeverClosesTheFileUnderAnother) {
  for (bool keepOpen : {false, true}) {
    File file;
    auto stream = kv3test::openedStream(file.bytes);
    QXKV3Container container(stream.get(), keepOpen);
    ASSERT_EQ(container.open(), 0);
    // Taken after the container has opened; the checks at each level compare against it.
    const int64_t position = stream->tell();
    QXKV2EmbeddedImageFactory factory(true, 32);
    std::unique_ptr<QXImageStage> a, b;
    ASSERT_EQ(factory.create(container, container.entries()[1], a), 0);
    ASSERT_EQ(factory.create(container, container.entries()[2], b), 0);
    for (int32_t level = 0; level <= 2; ++level) {
      // Corners are inclusive, so the last index is (size - 1) >> level: at level 2 that is 39 >>
      // 2 = 9 and 69 >> 2 = 17, a scene of 10 x 18.
      const QXRect scene{0, 0, ((40 - 1) >> level), ((70 - 1) >> level)};
      ASSERT_EQ(a->setScene(scene, level), 0);
      ASSERT_EQ(b->setScene(scene, level), 0);
      ASSERT_EQ(a->beginRead(), 0);
      ASSERT_EQ(b->beginRead(), 0);
      std::vector<uint8_t> fromA, fromB;
      // Strips alternate between the tiles, so both reads are under way at once. At level 0 the 70
      // rows come as strips of 32, 32 and 6.
      while (a->hasMoreStrips() || b->hasMoreStrips()) {
        for (auto [stage, out] : {std::pair{a.get(), &fromA}, std::pair{b.get(), &fromB}}) {
          if (!stage->hasMoreStrips()) continue;
          uint8_t* samples;
          QXRect strip;
          int64_t count;
          ASSERT_EQ(stage->readStrip(&samples, &strip, &count), 0);
          out->insert(out->end(), samples, samples + count);
        }
      }
      // Ending one read while the other is still open must not close the stream that the container
      // uses.
      EXPECT_EQ(a->endRead(), 0);
      EXPECT_TRUE(stream->isOpen());
      EXPECT_EQ(b->endRead(), 0);
      EXPECT_EQ(fromA, kv3test::renderKV2Alone(file.first, scene, level)) << keepOpen << " " << level;
      EXPECT_EQ(fromB, kv3test::renderKV2Alone(file.second, scene, level)) << keepOpen << " " << level;
      EXPECT_TRUE(stream->isOpen());
      EXPECT_EQ(stream->tell(), position);
    }
    // Destroying a stage must leave the stream open too, while b still exists.
    a.reset();
    EXPECT_TRUE(stream->isOpen());
  }
}

}  // namespace
