/*
 * Places KV2 files between foreign bytes, opens a stage over just that window and compares the
 * strips it delivers with the same file rendered alone. encodeKV2 or writeKV2 makes the file,
 * surround() pads it, windowOver() lays a substream over a duplicate of the test stream, and the
 * stage takes over that window. A stage has to be opened before a scene can be set and read; after
 * a failed open those calls must answer an error. Further tests cover georeferencing, refused
 * files, scene limits and two stages sharing one file.
 */
#include "raster/kv3/QXKV2EmbeddedImageStage.h"

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/io/QXSubStream.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "raster/kv3/QXKV3PixelValueRecord.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv2/KV2TestStream.h"
#include "tests/raster/kv3/KV2Alone.h"
#include "tests/raster/kv3/KV3StageReads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using kv2test::TestStream;

// With bytes on both sides, a read that takes offsets from the start of the file meets 0xAB
// instead of the KV2 data, and one that runs past the window meets 0xCD.
constexpr size_t kBefore = 37;
constexpr size_t kAfter = 11;

// A file holding the KV2 file between other bytes, as a mosaic holds its
// embedded tiles.
std::vector<uint8_t> surround(const std::vector<uint8_t>& kv2) {
  std::vector<uint8_t> bytes(kBefore, 0xAB);
  bytes.insert(bytes.end(), kv2.begin(), kv2.end());
  bytes.insert(bytes.end(), kAfter, 0xCD);
  return bytes;
}

// The window of the embedded file over a duplicate of the file's stream,
// owned by the window.
std::unique_ptr<QXSubStream> windowOver(TestStream& file, size_t size) {
  auto window = std::make_unique<QXSubStream>();
  // The third argument is the end offset in the file, not a length: a file of 100 bytes gets the
  // window from 37 to 137. A failure here is recorded but does not stop the test, and the window
  // is returned all the same.
  EXPECT_EQ(window->initialize(file.duplicate(), kBefore, static_cast<int64_t>(kBefore + size), true), 0);
  return window;
}

// Blocks of 32 x 24 make even small images span several: 50 x 90 needs two across and four down,
// so strips and scenes cross block edges.
kv2test::EncodeOptions options(uint32_t levels, std::vector<kv2test::MetadataEntry> metadata = {}) {
  kv2test::EncodeOptions o;
  o.levels = levels;
  o.tiles.blockWidth = 32;
  o.tiles.blockHeight = 24;
  o.tiles.codeBlockWidth = 16;
  o.tiles.codeBlockHeight = 8;
  o.metadata = std::move(metadata);
  return o;
}

// The origin is one entry with two values and stays at (500, 800), so the values a test expects
// depend on the resolutions alone.
std::vector<kv2test::MetadataEntry> georeferencing(double xRes, double yRes) {
  return {kv2test::MetadataEntry{"IMAGE::XY_ORIGIN", 7, {2, 1}, {500.0, 800.0}, {}},
          kv2test::MetadataEntry{"IMAGE::X_RESOLUTION", 7, {1, 1}, {xRes}, {}},
          kv2test::MetadataEntry{"IMAGE::Y_RESOLUTION", 7, {1, 1}, {yRes}, {}}};
}

using kv3test::readScene;

// A negative level doubles the size per step, a positive one halves it and rounds up. 45 becomes
// 90 at level -1, (44 >> 1) + 1 = 23 at level 1 and (44 >> 3) + 1 = 6 at level 3, where a plain 45
// >> 3 would lose the last partial pixel.
int32_t sizeAt(int32_t v, int32_t level) { return level <= 0 ? v << -level : ((v - 1) >> level) + 1; }

class EmbeddedStage : public ::testing::Test {
 protected:
  void SetUp() override { registerPixelConverters(this); }
  void TearDown() override { releasePixelConverters(this); }
};

TEST_F(EmbeddedStage, ASceneOf70RowsReadsAsStripsOf32_32And6) {
  const std::vector<uint8_t> kv2 = kv2test::encodeKV2(kv2test::patternImage(50, 90, 1, 3), options(2));
  TestStream file(surround(kv2));
  QXKV2EmbeddedImageStage stage(windowOver(file, kv2.size()), 32);
  ASSERT_EQ(stage.open(), 0);
  const QXRect scene{3, 10, 47, 79};
  const auto r = readScene(stage, scene, 0);
  ASSERT_EQ(r.status, 0);
  // Strips are counted from the scene's first row, not from row 0 of the image: rows 10 to 79
  // split at 42 and 74, and the last strip is short instead of running past the scene.
  EXPECT_EQ(r.strips, (std::vector<QXRect>{{3, 10, 47, 41}, {3, 42, 47, 73}, {3, 74, 47, 79}}));
  EXPECT_EQ(r.samples, kv3test::renderKV2Alone(kv2, scene, 0));
}

// Grey, RGB and CMYK files at every level they store, magnified once, whole
// and in part, in strips of several heights: the bytes the file gives when
// opened alone.
TEST_F(EmbeddedStage, RendersAsTheSameFileOpenedAlone) {
  struct Case {
    uint32_t width, height, bands, levels, stripRows;
  };
  // The strip heights cover different fits: 38 rows in strips of 7 leave a last strip of 3, while
  // 64 rows in strips of 64 make exactly one, or two at level -1.
  for (const Case c : {Case{61, 45, 1, 3, 32}, Case{40, 33, 3, 2, 16}, Case{29, 38, 4, 1, 7}, Case{64, 64, 3, 3, 64}}) {
    const std::vector<uint8_t> kv2 =
        kv2test::encodeKV2(kv2test::patternImage(c.width, c.height, c.bands, c.width), options(c.levels));
    TestStream file(surround(kv2));
    QXKV2EmbeddedImageStage stage(windowOver(file, kv2.size()), c.stripRows);
    ASSERT_EQ(stage.open(), 0);
    EXPECT_EQ(stage.width(), static_cast<int32_t>(c.width));
    EXPECT_EQ(stage.height(), static_cast<int32_t>(c.height));
    EXPECT_EQ(stage.levels(), static_cast<int32_t>(c.levels));
    EXPECT_EQ(stage.bands(), static_cast<int32_t>(c.bands));
    EXPECT_EQ(stage.bytesPerSample(), 1);
    // Level -1 shows the image at twice its size; the highest level is the last one the file
    // stores.
    for (int32_t level = -1; level <= static_cast<int32_t>(c.levels); ++level) {
      const int32_t w = sizeAt(static_cast<int32_t>(c.width), level);
      const int32_t h = sizeAt(static_cast<int32_t>(c.height), level);
      // The second scene starts inside the image and stops one row short of its end: 61 x 45 at
      // level 0 gives columns 20 to 60 and rows 11 to 43. The max keeps a very low image from
      // yielding an empty scene, as a height of 1 would otherwise end at row -1.
      for (const QXRect scene : {QXRect{0, 0, w - 1, h - 1}, QXRect{w / 3, h / 4, w - 1, std::max(h / 4, h - 2)}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bands << " level " << level);
        const auto r = readScene(stage, scene, level);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.samples, kv3test::renderKV2Alone(kv2, scene, level));
      }
    }
  }
}

TEST_F(EmbeddedStage, SixteenBitSamplesKeepTheirWidth) {
  const std::vector<uint8_t> kv2 = kv2test::encodeKV2(
      kv2test::patternImage(30, 20, 1, 9),
      options(1, {kv2test::MetadataEntry{"IMAGE::DATA_TYPE", 3, {1, 1}, {2}, {}},
                  kv2test::MetadataEntry{"IMAGE::BITS_PER_SAMPLE", 2, {1, 1}, {12}, {}}}));
  TestStream file(surround(kv2));
  QXKV2EmbeddedImageStage stage(windowOver(file, kv2.size()), 32);
  ASSERT_EQ(stage.open(), 0);
  EXPECT_EQ(stage.bytesPerSample(), 2);
  const auto r = readScene(stage, QXRect{0, 0, 29, 19}, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.samples.size(), 30u * 20u * 2u);
  // The comparison render defaults to 8-bit output, so the type and the bit count have to be
  // passed for the bytes to match.
  EXPECT_EQ(r.samples, kv3test::renderKV2Alone(kv2, QXRect{0, 0, 29, 19}, 0, kQXDataUInt16, 12));
}

TEST_F(EmbeddedStage, GeoreferencingComesFromTheReader) {
  struct Case {
    double xRes, yRes;
  };
  // The signs cover the usual north-up case, both axes reversed, and a positive y resolution.
  for (const Case c : {Case{0.5, -0.25}, Case{-0.5, 0.25}, Case{2.0, 2.0}}) {
    const std::vector<uint8_t> kv2 =
        kv2test::encodeKV2(kv2test::patternImage(40, 30, 1), options(1, georeferencing(c.xRes, c.yRes)));
    TestStream file(surround(kv2));
    QXKV2EmbeddedImageStage stage(windowOver(file, kv2.size()), 32);
    ASSERT_EQ(stage.open(), 0);
    EXPECT_EQ(stage.georeferencingFlags(), 1);
    EXPECT_DOUBLE_EQ(stage.xResolution(), c.xRes);
    EXPECT_DOUBLE_EQ(stage.yResolution(), c.yRes);
    EXPECT_DOUBLE_EQ(stage.xOrigin(), 500.0);
    EXPECT_DOUBLE_EQ(stage.yOrigin(), 800.0);
    // The last pixel lies right of and below the origin whatever the signs.
    EXPECT_DOUBLE_EQ(stage.xMaximum(), 500.0 + std::fabs(c.xRes) * 39);
    // Measured to the last pixel, hence 39 and 29 steps rather than 40 and 30: resolutions of 0.5
    // and -0.25 give 519.5 and 792.75.
    EXPECT_DOUBLE_EQ(stage.yMinimum(), 800.0 - std::fabs(c.yRes) * 29);
    // Unlike the maximum and minimum, the extents keep the sign of the resolution and count every
    // pixel: -0.5 over 40 columns is -20.
    EXPECT_DOUBLE_EQ(stage.geoWidth(), c.xRes * 40);
    EXPECT_DOUBLE_EQ(stage.geoHeight(), c.yRes * 30);
    EXPECT_EQ(stage.hasNoDataPixel(), 0);
    // The record is there even though the stage reports no no-data pixel; it is merely empty.
    // Callers have to go by hasNoDataPixel() or the count, not by a null pointer.
    ASSERT_NE(stage.noDataPixel(), nullptr);
    EXPECT_EQ(stage.noDataPixel()->count(), 0);
    EXPECT_EQ(stage.hasPixelValue(), 0);
  }
  // Without georeferencing the flags say so.
  const std::vector<uint8_t> plain = kv2test::encodeKV2(kv2test::patternImage(40, 30, 1), options(1));
  TestStream file(surround(plain));
  QXKV2EmbeddedImageStage stage(windowOver(file, plain.size()), 32);
  ASSERT_EQ(stage.open(), 0);
  EXPECT_EQ(stage.georeferencingFlags(), 0);
}

TEST_F(EmbeddedStage, RefusedTilesAnswerAStatus) {
  const std::vector<uint8_t> good = kv2test::encodeKV2(kv2test::patternImage(20, 20, 1), options(1));
  const std::vector<uint8_t> floats = kv2test::encodeKV2(
      kv2test::patternImage(20, 20, 1), options(1, {kv2test::MetadataEntry{"IMAGE::DATA_TYPE", 3, {1, 1}, {1}, {}}}));
  kv2test::ImageDesc twoBands = kv2test::makeImage(16, 16, 0, 2);
  const std::vector<uint8_t> twoBandFile = kv2test::writeKV2(twoBands);
  std::vector<uint8_t> badMagic = good;
  badMagic[1] ^= 0xFF;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // A negative value stands for any non-zero status, for files where the exact code is not part
    // of the check.
    int32_t status;
  };
  const Case cases[] = {
      {"float samples", floats, 2014},
      {"two bands", twoBandFile, 13022},
      {"a window of seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7), 2001},
      {"another magic", badMagic, 8003},
      {"a file cut short", std::vector<uint8_t>(good.begin(), good.begin() + 40), -1},
  };
  for (const Case& c : cases) {
    TestStream file(surround(c.bytes));
    QXKV2EmbeddedImageStage stage(windowOver(file, c.bytes.size()), 32);
    const int32_t status = stage.open();
    if (c.status < 0)
      EXPECT_NE(status, 0) << c.what;
    else
      EXPECT_EQ(status, c.status) << c.what;
    // A failed open leaves no reader behind, and the calls that follow must answer an error
    // instead of relying on one.
    EXPECT_EQ(stage.reader(), nullptr) << c.what;
    EXPECT_NE(stage.setScene(QXRect{0, 0, 0, 0}, 0), 0) << c.what;
    EXPECT_NE(stage.beginRead(), 0) << c.what;
  }
}

TEST_F(EmbeddedStage, ScenesOutsideTheImageAreRefused) {
  const std::vector<uint8_t> kv2 = kv2test::encodeKV2(kv2test::patternImage(40, 30, 1), options(2));
  TestStream file(surround(kv2));
  QXKV2EmbeddedImageStage stage(windowOver(file, kv2.size()), 32);
  ASSERT_EQ(stage.open(), 0);
  // At level 1 the 40 x 30 image is 20 x 15, so the last valid corner is (19, 14). This scene is
  // one column too wide, the next one row too high, and the default rectangle is refused as well.
  EXPECT_EQ(stage.setScene(QXRect{0, 0, 20, 14}, 1), 2009);
  EXPECT_EQ(stage.setScene(QXRect{0, 0, 19, 15}, 1), 2009);
  EXPECT_EQ(stage.setScene(QXRect{}, 1), 2009);
  // The exact extent is accepted after three refusals, so a refused scene does not spoil the
  // stage.
  EXPECT_EQ(stage.setScene(QXRect{0, 0, 19, 14}, 1), 0);
  QXRect extent;
  ASSERT_EQ(stage.mapToLevel(QXRect{0, 0, 39, 29}, 2, &extent), 0);
  // Inclusive corners map to 39 >> 2 = 9 and 29 >> 2 = 7, an extent of 10 x 8.
  EXPECT_EQ(extent, (QXRect{0, 0, 9, 7}));
}

// Each tile reads its own duplicate of the file: reading and closing one
// never closes the file, or moves it, under the others.
TEST_F(EmbeddedStage, TilesReadTheirOwnDuplicatesOfTheFile) {
  const std::vector<uint8_t> a = kv2test::encodeKV2(kv2test::patternImage(40, 70, 1, 4), options(2));
  const std::vector<uint8_t> b = kv2test::encodeKV2(kv2test::patternImage(40, 70, 1, 5), options(2));
  std::vector<uint8_t> bytes = surround(a);
  // The second file starts right after the bytes that follow the first, at 37 + a.size() + 11, and
  // runs to the end of the stream.
  const size_t bAt = bytes.size();
  bytes.insert(bytes.end(), b.begin(), b.end());
  TestStream file(bytes);
  ASSERT_EQ(file.open(), 0);
  // Parks the file's own position inside the leading bytes. A tile that read through this stream
  // instead of its duplicate would move it, and the last check would fail.
  ASSERT_EQ(file.seek(5, QXStream::kFromStart), 0);

  QXKV2EmbeddedImageStage first(windowOver(file, a.size()), 16);
  auto windowB = std::make_unique<QXSubStream>();
  ASSERT_EQ(windowB->initialize(file.duplicate(), static_cast<int64_t>(bAt), static_cast<int64_t>(bAt + b.size()), true),
            0);
  QXKV2EmbeddedImageStage second(std::move(windowB), 16);
  ASSERT_EQ(first.open(), 0);
  ASSERT_EQ(second.open(), 0);

  // Strips of the two tiles taken in turn.
  const QXRect scene{0, 0, 39, 69};
  ASSERT_EQ(first.setScene(scene, 0), 0);
  ASSERT_EQ(second.setScene(scene, 0), 0);
  ASSERT_EQ(first.beginRead(), 0);
  ASSERT_EQ(second.beginRead(), 0);
  std::vector<uint8_t> fromFirst, fromSecond;
  while (first.hasMoreStrips() || second.hasMoreStrips()) {
    // Both stages stay in the middle of a read while the other takes a strip. The 70 rows make
    // five strips of up to 16, the last of 6 rows.
    for (auto [stage, out] : {std::pair{&first, &fromFirst}, std::pair{&second, &fromSecond}}) {
      if (!stage->hasMoreStrips()) continue;
      uint8_t* samples;
      QXRect strip;
      int64_t count;
      ASSERT_EQ(stage->readStrip(&samples, &strip, &count), 0);
      out->insert(out->end(), samples, samples + count);
    }
  }
  // The first read ends while the second is still open; the file has to stay open after either
  // end.
  EXPECT_EQ(first.endRead(), 0);
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(second.endRead(), 0);
  EXPECT_EQ(fromFirst, kv3test::renderKV2Alone(a, scene, 0));
  EXPECT_EQ(fromSecond, kv3test::renderKV2Alone(b, scene, 0));
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(file.tell(), 5);
}

}  // namespace
