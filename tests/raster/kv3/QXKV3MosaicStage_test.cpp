#include "raster/kv3/QXKV3MosaicStageBase.h"

#include "raster/kv3/QXKV3MosaicTile.h"
#include "tests/raster/kv3/KV3StandInStage.h"
#include "tests/raster/kv3/KV3StageReads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using kv3test::StandInStage;

constexpr double kPixel = 0.5;
constexpr double kLeft = 1000.0;
constexpr double kTop = 5000.0;

struct TileSpec {
  int32_t width, height, levels;
  int64_t column, row;  // where the tile lies, in full-resolution pixels
  // Every holeEvery-th pixel holds the sample holeValue in every band; with
  // ownNoData that pixel is the tile's own no-data pixel.
  int64_t holeEvery = 0;
  uint8_t holeValue = 0;
  bool ownNoData = false;
};

// Tiles of stand-in stages, georeferenced at their places on a grid of
// kPixel-sized pixels.
struct Mosaic {
  std::vector<QXKV3MosaicTile> tiles;
  // Borrowed pointers to the stages that tiles owns, in the same order: stages[i] belongs to
  // tiles[i]. Tests use them to set faults and to read counters.
  std::vector<StandInStage*> stages;
  QXKV3MosaicGrid grid;
  int32_t bands, bytes;

  Mosaic(const std::vector<TileSpec>& specs, int32_t bandCount = 1, int32_t sampleBytes = 1, uint32_t stripRows = 16)
      : bands(bandCount), bytes(sampleBytes) {
    uint32_t seed = 1;
    for (const TileSpec& s : specs) {
      auto stage = std::make_unique<StandInStage>(s.width, s.height, s.levels, bands, bytes, stripRows);
      stage->seed = seed++;
      stage->holeEvery = s.holeEvery;
      const std::vector<uint8_t> hole(static_cast<size_t>(bands * bytes), s.holeValue);
      if (s.holeEvery > 0) stage->noData = hole;
      QXKV3MosaicTile t;
      t.id = seed;
      t.kind = 2;
      t.width = s.width;
      t.height = s.height;
      t.levels = s.levels;
      t.bands = bands;
      t.bytesPerSample = bytes;
      t.dataType = bytes == 1 ? 0 : 1;
      t.georeferenced = true;
      t.xResolution = kPixel;
      // Rows run down while Y grows upwards, hence the minus here and in yOrigin and yMinimum: row
      // 32 lies at 5000 - 0.5 * 32 = 4984.
      t.yResolution = -kPixel;
      t.xOrigin = kLeft + kPixel * static_cast<double>(s.column);
      t.yOrigin = kTop - kPixel * static_cast<double>(s.row);
      // The extent ends at the place of the last pixel, not past it: 64 columns from 1000 end at
      // 1000 + 0.5 * 63 = 1031.5.
      t.xMaximum = t.xOrigin + kPixel * (s.width - 1);
      t.yMinimum = t.yOrigin - kPixel * (s.height - 1);
      // The stage's samples contain the holes either way. Without ownNoData the tile does not know
      // of them, and they are skipped just when they equal the mosaic's no-data pixel.
      if (s.ownNoData) t.noData = hole;
      // Taken before the move below, which leaves the local pointer empty.
      stages.push_back(stage.get());
      t.stage = std::move(stage);
      // Built on the heap object behind t.stage, whose address stays the same when the tile moves
      // into the vector.
      t.decimating = std::make_unique<QXKV3DecimatingStage>(*t.stage, t.levels);
      tiles.push_back(std::move(t));
    }
    EXPECT_EQ(placeMosaicTiles(tiles, &grid), 0);
  }

  // What the mosaic should show at the level, pixel by pixel.
  std::vector<uint8_t> expected(const QXRect& scene, int32_t level, const std::vector<uint8_t>& noData) const {
    const size_t pixel = static_cast<size_t>(bands * bytes);
    std::vector<uint8_t> out;
    std::vector<uint8_t> value(pixel);
    for (int64_t y = scene.y0; y <= scene.y1; ++y)
      for (int64_t x = scene.x0; x <= scene.x1; ++x) {
        // The background is the mosaic's no-data pixel, or zeros without one. The tiles are laid
        // over it in order, so the last one with a value here wins.
        std::vector<uint8_t> shown = noData.empty() ? std::vector<uint8_t>(pixel, 0) : noData;
        for (size_t i = 0; i < tiles.size(); ++i) {
          const QXKV3MosaicTile& t = tiles[i];
          // Places round down and sizes round up: a tile 50 wide at column 20 covers columns 10 to
          // 34 at level 1, as (49 >> 1) + 1 = 25. At level -1 it is 100 wide at column 40.
          const int64_t c = level >= 0 ? t.column >> level : t.column << -level;
          const int64_t r = level >= 0 ? t.row >> level : t.row << -level;
          const int64_t w = level >= 0 ? ((t.width - 1) >> level) + 1 : int64_t{t.width} << -level;
          const int64_t h = level >= 0 ? ((t.height - 1) >> level) + 1 : int64_t{t.height} << -level;
          if (x < c || y < r || x >= c + w || y >= r + h) continue;
          if (level <= t.levels) {
            stages[i]->pixelAt(x - c, y - r, level, value.data());
          } else {
            // Decimation keeps the top left pixel of each block. For level 3 of a tile with 1
            // level, e is 2, so pixel 5 is pixel 20 of the tile's level 1.
            const int32_t e = level - t.levels;
            stages[i]->pixelAt((x - c) << e, (y - r) << e, t.levels, value.data());
          }
          // A tile's own no-data pixel replaces the mosaic's instead of adding to it: with 9 in
          // the tile and 7 in the mosaic, a 7 in the tile is shown. Whole pixels are compared, so
          // one differing band is enough to show a pixel.
          const std::vector<uint8_t>& skip = t.noData.empty() ? noData : t.noData;
          if (!skip.empty() && value == skip) continue;
          shown = value;
        }
        out.insert(out.end(), shown.begin(), shown.end());
      }
    return out;
  }
};

class Progress : public QXProgressDelegate {
 public:
  // Answering 0 lets the read run on to its end.
  int32_t progress(float fraction) override {
    reports.push_back(fraction);
    return 0;
  }
  std::vector<float> reports;
};

using kv3test::readScene;

int32_t sizeAt(int32_t v, int32_t level) { return level <= 0 ? v << -level : ((v - 1) >> level) + 1; }

// Mosaics whose tiles abut, overlap and leave gaps, with and without no-data
// pixels, with different level counts, read whole and across tile corners
// at every level (beyond a tile's own through its decimating stage).
TEST(MosaicStage, ShowsEachTileAtItsPlaceAtEveryLevel) {
  struct Case {
    const char* what;
    std::vector<TileSpec> tiles;
    int32_t bands, bytes;
    std::vector<uint8_t> noData;
  };
  const std::vector<uint8_t> grey0{0};
  const Case cases[] = {
      {"two abutting", {{64, 40, 3, 0, 0}, {40, 40, 3, 64, 0}}, 1, 1, {}},
      {"two abutting, rgb", {{48, 32, 2, 0, 0}, {48, 40, 2, 0, 32}}, 3, 1, {}},
      {"overlap, later wins", {{64, 64, 3, 0, 0}, {64, 64, 3, 32, 24}}, 1, 1, {}},
      {"overlap with the later tile's no-data pixels", {{64, 64, 2, 0, 0}, {64, 48, 2, 16, 16, 4, 9, true}}, 1, 1, {}},
      {"the later tile's holes of the mosaic's no-data pixel",
       {{40, 40, 2, 0, 0}, {40, 40, 2, 8, 8, 3, 0, false}}, 3, 2, grey0},
      {"the later tile's own no-data pixels, not the mosaic's",
       {{64, 64, 2, 0, 0}, {64, 48, 2, 16, 16, 4, 9, true}}, 1, 1, {7}},
      {"the mosaic's no-data pixel fills a gap", {{16, 16, 1, 0, 0}, {16, 16, 1, 32, 32}}, 1, 1, {7}},
      {"three tiles with a gap, 16 bits", {{32, 32, 2, 0, 0}, {32, 32, 2, 64, 0}, {48, 32, 2, 16, 64}}, 1, 2, {}},
      {"different level counts", {{64, 64, 4, 0, 0}, {32, 48, 1, 64, 16}, {40, 24, 0, 32, 64}}, 4, 1, {}},
  };
  for (const Case& c : cases) {
    Mosaic mosaic(c.tiles, c.bands, c.bytes);
    std::vector<uint8_t> noData = c.noData;
    // The cases give a single byte, repeated here to fill a pixel: {0} becomes six bytes for three
    // bands of 16 bits. An empty vector stays empty and means no no-data pixel.
    if (!noData.empty()) noData.resize(static_cast<size_t>(c.bands * c.bytes), noData.front());
    QXKV3MosaicStageBase stage(mosaic.tiles, mosaic.grid, noData, nullptr, nullptr);
    // Level -1 enlarges. The last two levels lie beyond the tile with the most levels, so every
    // tile is decimated there.
    for (int32_t level = -1; level <= mosaic.grid.levels + 2; ++level) {
      const int32_t w = sizeAt(mosaic.grid.width, level), h = sizeAt(mosaic.grid.height, level);
      // The second scene starts and ends inside the mosaic: of 104 x 40 pixels it takes columns 34
      // to 89 and rows 8 to 33.
      for (const QXRect scene : {QXRect{0, 0, w - 1, h - 1}, QXRect{w / 3, h / 5, w - 1 - w / 7, h - 1 - h / 6}}) {
        if (scene.width() <= 0 || scene.height() <= 0) continue;
        SCOPED_TRACE(::testing::Message() << c.what << " level " << level << " scene " << scene.x0 << ","
                                          << scene.y0 << " " << scene.x1 << "," << scene.y1);
        const auto r = readScene(stage, scene, level);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.samples, mosaic.expected(scene, level, noData));
      }
    }
  }
}

TEST(MosaicStage, EachTouchedTileBeginsOneReadAndUntouchedTilesNone) {
  Mosaic mosaic({{64, 64, 2, 0, 0}, {64, 64, 2, 64, 0}, {64, 64, 2, 0, 64}});
  QXKV3MosaicStageBase stage(mosaic.tiles, mosaic.grid, {}, nullptr, nullptr);
  // Rows 10 to 69 of the left column: the first and the third tile.
  const auto r = readScene(stage, QXRect{5, 10, 60, 69}, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.strips.size(), 4u);
  EXPECT_EQ(mosaic.stages[0]->reads, 1);
  EXPECT_EQ(mosaic.stages[0]->scenes, (std::vector<QXRect>{{5, 10, 60, 63}}));
  EXPECT_EQ(mosaic.stages[1]->reads, 0);
  EXPECT_EQ(mosaic.stages[2]->reads, 1);
  EXPECT_EQ(mosaic.stages[2]->scenes, (std::vector<QXRect>{{5, 0, 60, 5}}));
  EXPECT_EQ(mosaic.stages[0]->ends, 1);
  EXPECT_EQ(mosaic.stages[2]->ends, 1);
  // Each tile handed out each of its strips once.
  EXPECT_EQ(mosaic.stages[0]->stripsHandedOut.size(), 4u);
  EXPECT_EQ(mosaic.stages[2]->stripsHandedOut.size(), 1u);
}

// Tiles whose strips are twice and a third the mosaic's height.
TEST(MosaicStage, TileStripsOfOtherHeightsGiveTheSamePixels) {
  for (uint32_t rows : {1u, 5u, 32u, 100u}) {
    Mosaic mosaic({{50, 70, 1, 0, 0}, {50, 70, 1, 20, 30}}, 1, 1, rows);
    QXKV3MosaicStageBase stage(mosaic.tiles, mosaic.grid, {}, nullptr, nullptr);
    // The second tile begins 23 rows into this scene, so its strips start off the mosaic's steps
    // of 16 rows. With 100 rows to a strip, a whole tile fits into one.
    const QXRect scene{3, 7, 66, 95};
    const auto r = readScene(stage, scene, 0);
    ASSERT_EQ(r.status, 0) << rows;
    EXPECT_EQ(r.samples, mosaic.expected(scene, 0, {})) << rows;
  }
}

TEST(MosaicStage, AGapIsFilledAndEveryStripReportsProgress) {
  // Two tiles with 40 empty rows between them.
  Mosaic mosaic({{32, 16, 1, 0, 0}, {32, 16, 1, 0, 56}});
  Progress progress;
  QXKV3MosaicStageBase stage(mosaic.tiles, mosaic.grid, {3}, &progress, nullptr);
  const auto r = readScene(stage, QXRect{0, 0, 31, 71}, 0);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.strips.size(), 5u);
  EXPECT_EQ(r.samples, mosaic.expected(QXRect{0, 0, 31, 71}, 0, {3}));
  // Rows 20 to 49 lie inside the gap, which spans rows 16 to 55. At one byte per pixel, 32 * 20 is
  // the first byte of row 20.
  EXPECT_EQ(std::vector<uint8_t>(r.samples.begin() + 32 * 20, r.samples.begin() + 32 * 50),
            std::vector<uint8_t>(32 * 30, 3));
  // One report per strip, rising to 1, and 1 at the end.
  ASSERT_EQ(progress.reports.size(), 6u);
  // The 72 rows report 16/72, 32/72, 48/72 and 64/72; the fifth strip would give 80/72 and is
  // capped at 1.
  for (size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(progress.reports[i], std::min(1.0f, (i + 1) * 16.0f / 72.0f));
  EXPECT_FLOAT_EQ(progress.reports.back(), 1.0f);
}

TEST(MosaicStage, ATileThatEndsEarlyAnswers2001) {
  Mosaic mosaic({{32, 40, 1, 0, 0}, {32, 40, 1, 32, 0}});
  mosaic.stages[1]->stripsCutShort = 1;
  {
    QXKV3MosaicStageBase stage(mosaic.tiles, mosaic.grid, {}, nullptr, nullptr);
    EXPECT_EQ(readScene(stage, QXRect{0, 0, 63, 39}, 0).status, 2001);
    EXPECT_EQ(mosaic.stages[0]->ends, 0);
    // A read begun again ends the tiles' reads that were left open.
    EXPECT_EQ(readScene(stage, QXRect{0, 0, 31, 39}, 0).status, 0);
    // One end for the read that failed and one for the read just finished. Columns 0 to 31 do not
    // touch the other tile, so its single end closes the read left open.
    EXPECT_EQ(mosaic.stages[0]->ends, 2);
    EXPECT_EQ(mosaic.stages[1]->ends, 1);
    // Fails like the first and leaves a read open in both tiles for the stage's destructor to end.
    EXPECT_EQ(readScene(stage, QXRect{0, 0, 63, 39}, 0).status, 2001);
  }
  // The tiles' reads end with the stage.
  EXPECT_EQ(mosaic.stages[0]->ends, 3);
  EXPECT_EQ(mosaic.stages[1]->ends, 2);
}

TEST(MosaicStage, ScenesOutsideTheMosaicAreRefused) {
  Mosaic mosaic({{40, 30, 1, 0, 0}, {40, 30, 1, 40, 0}});
  QXKV3MosaicStageBase stage(mosaic.tiles, mosaic.grid, {}, nullptr, nullptr);
  EXPECT_EQ(stage.width(), 80);
  EXPECT_EQ(stage.height(), 30);
  EXPECT_EQ(stage.levels(), 1);
  // Scenes are given in pixels of the level. At level 1 the mosaic is 40 x 15, so column 40 is one
  // too far, while column 39 and row 14 are the last that pass.
  EXPECT_EQ(stage.setScene(QXRect{0, 0, 40, 14}, 1), 2009);
  EXPECT_EQ(stage.setScene(QXRect{}, 1), 2009);
  EXPECT_EQ(stage.setScene(QXRect{0, 0, 39, 14}, 1), 0);
}

QXKV3MosaicTile placedTile(int32_t width, int32_t height, double xOrigin, double yOrigin, double xRes = 0.5,
                           double yRes = -0.5) {
  QXKV3MosaicTile t;
  t.width = width;
  t.height = height;
  t.levels = 1;
  t.bands = 1;
  t.bytesPerSample = 1;
  t.georeferenced = true;
  t.xResolution = xRes;
  t.yResolution = yRes;
  t.xOrigin = xOrigin;
  t.yOrigin = yOrigin;
  // Uses the pixel size without its sign, so the extent is right for either sign of xRes and yRes.
  t.xMaximum = xOrigin + std::fabs(xRes) * (width - 1);
  t.yMinimum = yOrigin - std::fabs(yRes) * (height - 1);
  return t;
}

TEST(MosaicPlacement, TheUnionOfTheTilesGivesTheGridAndEachTileItsPlace) {
  std::vector<QXKV3MosaicTile> tiles;
  tiles.push_back(placedTile(100, 60, 2000.0, 7000.0));
  tiles.push_back(placedTile(30, 90, 1990.0, 6990.0));
  // Off the grid by a tenth of a pixel: rounded to the nearest.
  tiles.push_back(placedTile(10, 10, 2040.05, 6979.95));
  tiles[2].levels = 4;
  // Off by 0.7 of a pixel, and reaching 0.35 of a pixel past the others on
  // the right: its place rounds up, and so does the grid's width.
  tiles.push_back(placedTile(10, 10, 2045.35, 6979.65));
  QXKV3MosaicGrid grid;
  ASSERT_EQ(placeMosaicTiles(tiles, &grid), 0);
  EXPECT_DOUBLE_EQ(grid.xOrigin, 1990.0);
  EXPECT_DOUBLE_EQ(grid.yOrigin, 7000.0);
  EXPECT_DOUBLE_EQ(grid.xMaximum, 2049.85);
  EXPECT_DOUBLE_EQ(grid.yMinimum, 6945.5);
  // The second tile sets the left edge and the first the top. (2049.85 - 1990) / 0.5 = 119.7
  // rounds to 120, plus 1 for the last pixel; for the height, (7000 - 6945.5) / 0.5 + 1 = 110.
  EXPECT_EQ(grid.width, 121);
  EXPECT_EQ(grid.height, 110);
  EXPECT_EQ(grid.levels, 4);
  EXPECT_EQ(tiles[0].column, 20);
  EXPECT_EQ(tiles[0].row, 0);
  EXPECT_EQ(tiles[1].column, 0);
  EXPECT_EQ(tiles[1].row, 20);
  EXPECT_EQ(tiles[2].column, 100);
  EXPECT_EQ(tiles[2].row, 40);
  // (2045.35 - 1990) / 0.5 = 110.7 rounds to 111. Its 10 columns then end exactly at the grid's
  // width of 121, which a width rounded down would not hold.
  EXPECT_EQ(tiles[3].column, 111);
  EXPECT_EQ(tiles[3].row, 41);
}

TEST(MosaicPlacement, TilesTheMosaicCannotPlaceOrCopyAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(QXKV3MosaicTile&);
    int32_t status;
  };
  // Pixel sizes are compared relative to their size and without their sign: 1e-10 off passes, 1e-8
  // off does not. An origin of 3e9 would mean a column near 6e9, more than 32 bits hold.
  const Case cases[] = {
      {"nothing wrong", [](QXKV3MosaicTile&) {}, 0},
      {"a sign of its own", [](QXKV3MosaicTile& t) { t.yResolution = 0.5; }, 0},
      {"a pixel size off by 1e-10 of itself", [](QXKV3MosaicTile& t) { t.xResolution *= 1.0 + 1e-10; }, 0},
      {"no georeferencing", [](QXKV3MosaicTile& t) { t.georeferenced = false; }, 2014},
      {"a pixel size of 0", [](QXKV3MosaicTile& t) { t.xResolution = 0.0; }, 2014},
      {"a pixel size that is not a number", [](QXKV3MosaicTile& t) { t.yResolution = std::nan(""); }, 2014},
      {"another X pixel size", [](QXKV3MosaicTile& t) { t.xResolution = 0.5 * (1.0 + 1e-8); }, 2014},
      {"another Y pixel size", [](QXKV3MosaicTile& t) { t.yResolution = -0.25; }, 2014},
      {"another band count", [](QXKV3MosaicTile& t) { t.bands = 3; }, 2014},
      {"another sample width", [](QXKV3MosaicTile& t) { t.bytesPerSample = 2; }, 2014},
      {"another sample type", [](QXKV3MosaicTile& t) { t.dataType = 1; }, 2014},
      {"signed samples", [](QXKV3MosaicTile& t) { t.signedSamples = true; }, 2014},
      {"a place beyond the coordinate range", [](QXKV3MosaicTile& t) { t.xOrigin = t.xMaximum = 3e9; }, 2014},
  };
  for (const Case& c : cases) {
    std::vector<QXKV3MosaicTile> tiles;
    tiles.push_back(placedTile(100, 60, 2000.0, 7000.0));
    tiles.push_back(placedTile(100, 60, 2050.0, 7000.0));
    c.spoil(tiles[1]);
    QXKV3MosaicGrid grid;
    EXPECT_EQ(placeMosaicTiles(tiles, &grid), c.status) << c.what;
  }
  std::vector<QXKV3MosaicTile> none;
  QXKV3MosaicGrid grid;
  // An empty list has a status of its own, apart from the 2014 of tiles that do not fit together.
  EXPECT_EQ(placeMosaicTiles(none, &grid), 2010);
}

}  // namespace
