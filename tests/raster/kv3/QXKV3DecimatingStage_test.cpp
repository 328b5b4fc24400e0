#include "raster/kv3/QXKV3DecimatingStage.h"

#include "raster/kv3/QXKV3RowFifo.h"
#include "tests/raster/kv3/KV3StandInStage.h"
#include "tests/raster/kv3/KV3StageReads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kv3test::StandInStage;

using kv3test::readScene;

// The samples the scene should hold at `level`: pixel (x, y) is the source's
// pixel (x, y) x 2^(level - stored) at its coarsest level.
std::vector<uint8_t> expectedScene(const QXRect& scene, int32_t level, int32_t stored, int32_t bands, int32_t bytes) {
  // Expects a level at or beyond the stored one. With stored 1 and level 3 the shift is 2, so
  // pixel x = 3 comes from source pixel 12.
  const int32_t shift = level - stored;
  std::vector<uint8_t> out;
  for (int64_t y = scene.y0; y <= scene.y1; ++y)
    for (int64_t x = scene.x0; x <= scene.x1; ++x)
      for (int32_t b = 0; b < bands; ++b) {
        // Shifting a 64-bit value by 64 or more is undefined. At such levels the image has shrunk
        // to pixel 0, so 0 is the right coordinate.
        const uint32_t v = StandInStage::sampleAt(shift < 63 ? x << shift : 0, shift < 63 ? y << shift : 0, stored, b);
        if (bytes == 1) {
          out.push_back(static_cast<uint8_t>(v));
        } else {
          const uint16_t s = static_cast<uint16_t>(v);
          uint8_t two[2];
          // Two-byte samples are appended in the machine's own byte order, so the comparison is
          // with samples as they lie in memory.
          std::memcpy(two, &s, 2);
          out.insert(out.end(), two, two + 2);
        }
      }
  return out;
}

int32_t sizeAt(int32_t v, int32_t level) {
  if (level < 0) return v << -level;
  // Rounds up: 45 at level 2 is (44 >> 2) + 1 = 12. A positive size never drops below 1, and the
  // cap at 62 keeps the shift valid for huge levels. Negative levels magnify by powers of two.
  return static_cast<int32_t>(((int64_t{v} - 1) >> std::min(level, 62)) + 1);
}

TEST(DecimatingStage, StoredLevelsAndMagnificationsPassEveryStripThrough) {
  for (int32_t level : {-1, 0, 2}) {
    StandInStage source(45, 38, 2, 3, 1, 8);
    QXKV3DecimatingStage stage(source, 2);
    // A second, identical source is read directly for reference, so the calls counted on the first
    // one come from the stage alone.
    StandInStage alone(45, 38, 2, 3, 1, 8);
    const QXRect scene{1, 2, sizeAt(45, level) - 2, sizeAt(38, level) - 1};
    const auto through = readScene(stage, scene, level);
    const auto direct = readScene(alone, scene, level);
    ASSERT_EQ(through.status, 0) << level;
    EXPECT_EQ(stage.extraLevels(), 0);
    EXPECT_EQ(through.strips, direct.strips) << level;
    EXPECT_EQ(through.samples, direct.samples) << level;
    EXPECT_EQ(source.ends, 1);
    QXRect got;
    int32_t gotLevel;
    stage.getScene(&got, &gotLevel);
    EXPECT_EQ(got, scene);
    EXPECT_EQ(gotLevel, level);
  }
}

// Images and regions across the short right and bottom edges, every sample
// width and band count, strip heights below, at and above 2^extra.
TEST(DecimatingStage, KeepsTheFirstPixelOfEachRunOfTheCoarsestLevel) {
  struct Case {
    int32_t width, height, stored, bands, bytes, stripRows, extra;
    bool whole;
  };
  // The strip heights matter relative to the run length: one row against runs of 4, or 4 rows
  // against runs of 32, forces the stage to gather several source strips for one kept row. In the
  // last case 33 pixels shrink to 2, the second being source pixel 32, the last there is.
  const Case cases[] = {
      {37, 23, 0, 1, 1, 16, 1, true},  {37, 23, 0, 1, 1, 16, 1, false}, {74, 46, 1, 3, 1, 5, 1, true},
      {29, 31, 0, 4, 1, 1, 2, true},   {29, 31, 0, 1, 2, 3, 2, false},  {64, 64, 2, 3, 2, 16, 1, true},
      {101, 7, 0, 1, 1, 16, 3, true},  {90, 200, 1, 1, 1, 2, 3, false},  {33, 33, 0, 1, 1, 4, 5, true},
  };
  for (const Case& c : cases) {
    StandInStage source(c.width, c.height, c.stored, c.bands, c.bytes, static_cast<uint32_t>(c.stripRows));
    QXKV3DecimatingStage stage(source, c.stored);
    ASSERT_EQ(stage.initialise(), 0);
    const int32_t level = c.stored + c.extra;
    const int32_t w = sizeAt(c.width, level), h = sizeAt(c.height, level);
    // The partial scene starts at 1, 1 and leaves out the last row, so offsets that are wrongly
    // taken from the image origin become visible. The maximum stops y1 from falling below y0.
    const QXRect scene = c.whole ? QXRect{0, 0, w - 1, h - 1} : QXRect{1, 1, w - 1, std::max(1, h - 2)};
    const auto r = readScene(stage, scene, level);
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " stored " << c.stored << " extra " << c.extra
                                      << " strips " << c.stripRows);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(stage.extraLevels(), c.extra);
    EXPECT_EQ(r.samples, expectedScene(scene, level, c.stored, c.bands, c.bytes));
    // The source read its coarsest level, from the first kept pixel to the last.
    ASSERT_EQ(source.scenes.size(), 1u);
    EXPECT_EQ(source.sceneLevels[0], c.stored);
    // Corners are inclusive, so the last kept pixel is shifted as it is and the rest of its run is
    // not requested. For 37 pixels and one extra level the last column is 18, which maps to 36.
    EXPECT_EQ(source.scenes[0], (QXRect{scene.x0 << c.extra, scene.y0 << c.extra, scene.x1 << c.extra,
                                        scene.y1 << c.extra}));
    // Strips of the stage's height cover the scene.
    int64_t rows = 0;
    // Each strip must start where the one before it ended, and the sum at the end rules out
    // missing rows. The last strip may be shorter.
    for (const QXRect& s : r.strips) {
      EXPECT_EQ(s.y0, scene.y0 + rows);
      EXPECT_EQ(s.x0, scene.x0);
      EXPECT_EQ(s.x1, scene.x1);
      EXPECT_LE(s.height(), c.stripRows);
      rows += s.height();
    }
    EXPECT_EQ(rows, scene.height());
  }
}

TEST(DecimatingStage, ALevelFarBeyondTheStoredOnesGivesTheFirstPixel) {
  // The levels straddle the widths of 32-bit and 64-bit shifts and go up to the largest int32_t,
  // where an unguarded shift or 2^extra would overflow.
  for (int32_t level : {12, 31, 33, 40, 127, 128, 1000, 2147483647}) {
    StandInStage source(300, 200, 3, 3, 2, 16);
    QXKV3DecimatingStage stage(source, 3);
    const auto r = readScene(stage, QXRect{0, 0, 0, 0}, level);
    ASSERT_EQ(r.status, 0) << level;
    ASSERT_EQ(r.strips.size(), 1u);
    EXPECT_EQ(r.strips[0], (QXRect{0, 0, 0, 0}));
    // The expected value is computed at level 3 with no shift, because the single remaining pixel
    // is the source's pixel 0, 0 at its coarsest level.
    EXPECT_EQ(r.samples, expectedScene(QXRect{0, 0, 0, 0}, 3, 3, 3, 2)) << level;
    EXPECT_EQ(source.scenes.back(), (QXRect{0, 0, 0, 0}));
    EXPECT_EQ(source.sceneLevels.back(), 3);
    // A pixel beyond the single one there is outside the image.
    EXPECT_EQ(stage.setScene(QXRect{0, 0, 1, 0}, level), 2009) << level;
  }
}

TEST(DecimatingStage, TheRowQueueHoldsNoMoreThanTheSourceSceneAndOneStrip) {
  struct Case {
    int32_t height, level;
  };
  for (const Case c : {Case{200, 1}, Case{200, 5}, Case{200, 12}, Case{4000, 2}, Case{4000, 30}}) {
    StandInStage source(50, c.height, 0, 1, 1, 16);
    QXKV3DecimatingStage stage(source, 0);
    const QXRect scene{0, 0, sizeAt(50, c.level) - 1, sizeAt(c.height, c.level) - 1};
    ASSERT_EQ(readScene(stage, scene, c.level).status, 0);
    const int64_t sourceRows = source.scenes.back().height();
    // Which bound bites depends on the case. Height 200 at level 5 reads source rows 0 to 192, so
    // the limit is 193 + 16 = 209 against 1024 below; height 4000 at level 2 is held by the
    // second, 2 * 16 * 4 = 128.
    EXPECT_LE(stage.queueCapacity(), sourceRows + 16) << c.height << " " << c.level;
    EXPECT_LE(stage.queueCapacity(), 2 * 16 * (int64_t{1} << c.level));
  }
}

TEST(DecimatingStage, ASourceThatRunsOutOfRowsAnswers2001) {
  StandInStage source(40, 40, 0, 1, 1, 4);
  // The source stops early without the scene being complete. The stage must report this as a
  // status instead of handing out invented rows or waiting for more.
  source.stripsCutShort = 3;  // the last twelve rows never come
  QXKV3DecimatingStage stage(source, 0);
  const auto r = readScene(stage, QXRect{0, 0, 19, 19}, 1);
  EXPECT_EQ(r.status, 2001);
  // Every row that did arrive was handed out before the failure.
  int64_t rows = 0;
  // Strips delivered before the failing read stay valid and are counted here; the error does not
  // take them back.
  for (const QXRect& s : r.strips) rows += s.height();
  EXPECT_EQ(rows, 12);
}

TEST(DecimatingStage, ScenesOutsideTheImageAtTheLevelAreRefused) {
  StandInStage source(40, 30, 1, 1, 1);
  QXKV3DecimatingStage stage(source, 1);
  // 40 x 30 is 20 x 15 at level 1 and 10 x 8 at level 2.
  EXPECT_EQ(stage.setScene(QXRect{0, 0, 10, 7}, 2), 2009);
  // One row too many: with 8 rows at level 2 the last valid y is 7. The check is against the
  // rounded-up size at the requested level, not the stored one.
  EXPECT_EQ(stage.setScene(QXRect{0, 0, 9, 8}, 2), 2009);
  EXPECT_EQ(stage.setScene(QXRect{-1, 0, 9, 7}, 2), 2009);
  EXPECT_EQ(stage.setScene(QXRect{}, 2), 2009);
  EXPECT_EQ(stage.setScene(QXRect{0, 0, 9, 7}, 2), 0);
  // With one extra level the corner 9, 7 doubles to 18, 14, which lies within the 20 x 15 pixels
  // of level 1.
  EXPECT_TRUE(source.scenes.back() == (QXRect{0, 0, 18, 14}));
}

TEST(DecimatingStage, PropertiesComeFromTheSource) {
  StandInStage source(40, 30, 1, 3, 2, 12);
  QXKV3DecimatingStage stage(source, 1);
  EXPECT_EQ(stage.stripHeight(), 12u);
  EXPECT_EQ(stage.width(), 40);
  EXPECT_EQ(stage.height(), 30);
  EXPECT_EQ(stage.bands(), 3);
  EXPECT_EQ(stage.bytesPerSample(), 2);
  // The stage reports the stored levels and does not count the coarser ones it can make, yet
  // mapToLevel below accepts level 3: 40 x 30 is 5 x 4 there, so the inclusive corner is 4, 3.
  EXPECT_EQ(stage.levels(), 1);
  EXPECT_EQ(stage.georeferencingValue(), 77);
  EXPECT_DOUBLE_EQ(stage.yMinimum(), 200.0 - 3.0 * 29);
  EXPECT_DOUBLE_EQ(stage.geoWidth(), 80.0);
  QXRect extent;
  ASSERT_EQ(stage.mapToLevel(QXRect{0, 0, 39, 29}, 3, &extent), 0);
  EXPECT_EQ(extent, (QXRect{0, 0, 4, 3}));
}

TEST(RowFifo, RowsComeOutInOrderAcrossCompaction) {
  // Room for five rows of two bytes each.
  QXKV3RowFifo fifo(5, 2);
  const uint8_t a[] = {1, 1, 2, 2, 3, 3};
  const uint8_t b[] = {4, 4, 5, 5, 6, 6};
  ASSERT_TRUE(fifo.push(3, a));
  const uint8_t* first = fifo.take(2);
  ASSERT_NE(first, nullptr);
  // The rows are compared before the next push, since moving the held row to the front may
  // overwrite what the returned pointer refers to.
  EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{1, 1, 2, 2}));
  // Three more fit beside the one held only once it moves to the front.
  ASSERT_TRUE(fifo.push(3, b));
  EXPECT_EQ(fifo.rowsAvailable(), 4);
  // Four rows are held, so two more would exceed the five. Neither this refusal nor the oversized
  // take that follows changes the queue, as the next take still finds the four rows in order.
  EXPECT_FALSE(fifo.push(2, a));
  EXPECT_EQ(fifo.take(5), nullptr);
  const uint8_t* rest = fifo.take(4);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(rest, rest + 8), (std::vector<uint8_t>{3, 3, 4, 4, 5, 5, 6, 6}));
  EXPECT_EQ(fifo.rowsAvailable(), 0);
  EXPECT_EQ(fifo.take(1), nullptr);
}

}  // namespace
