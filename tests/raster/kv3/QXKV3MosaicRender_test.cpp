// Writer-made mosaics of KV3 tiles and embedded KV2 tiles rendered: through
// the mosaic stage at every level (beyond a tile's own levels through its
// decimating stage), through the render stage within small working budgets
// and through the plug-in object into grey bitmaps.
#include "raster/kv3/QXKV3ImageReader.h"

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/readers/QXImageStage.h"
#include "raster/kv3/QXKV3MosaicImageInfo.h"
#include "raster/kv3/QXKV3MosaicStageBase.h"
#include "raster/kv3/QXKV3RenderStage.h"
#include "raster/kv3/QXKV3StripStage.h"
#include "tests/raster/framework/PlugInHost.h"
#include "tests/raster/framework/TempFolder.h"
#include "tests/raster/kv3/KV2Alone.h"
#include "tests/raster/kv3/KV3StageReads.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv3/KV3Encoder.h"
#include "tests/support/kv3/KV3Mosaic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using kv3test::Bytes;

constexpr double kPixel = 2.0;
constexpr double kLeft = 500.0;
constexpr double kTop = 900.0;

int32_t sizeAt(int32_t v, int32_t level) { return level <= 0 ? v << -level : ((v - 1) >> level) + 1; }

struct Tile {
  bool kv2;
  uint32_t width, height, levels;
  int64_t column, row;
  uint32_t seed;
};

// The grey mosaic of the tiles, in order, and what each shows at a level.
struct Mosaic {
  std::vector<Tile> tiles;
  std::vector<Bytes> kv2Files;
  std::vector<kv3test::EncodedKV3> kv3Images;
  Bytes file;

  explicit Mosaic(std::vector<Tile> t) : tiles(std::move(t)) {
    kv3test::Mosaic m;
    uint32_t id = 1;
    for (const Tile& tile : tiles) {
      const double x = kLeft + kPixel * static_cast<double>(tile.column);
      const double y = kTop - kPixel * static_cast<double>(tile.row);
      if (tile.kv2) {
        kv2test::EncodeOptions o;
        o.levels = tile.levels;
        o.metadata = kv3test::kv2Georeferencing(x, y, kPixel, -kPixel);
        kv2Files.push_back(kv2test::encodeKV2(kv2test::patternImage(tile.width, tile.height, 1, tile.seed), o));
        kv3Images.emplace_back();
        m.tiles.push_back({id++, std::nullopt, kv2Files.back()});
      } else {
        kv3test::EncodeOptions o;
        o.levels = tile.levels;
        o.blockSize = 16;
        o.geo = kv3test::tileGeoRecord(x, y, kPixel, -kPixel, tile.width, tile.height);
        kv3Images.push_back(kv3test::encodeKV3(kv3test::smoothImage(tile.width, tile.height, 1, 0, 255, tile.seed), o));
        kv2Files.emplace_back();
        m.tiles.push_back({id++, kv3Images.back().image, {}});
      }
    }
    file = kv3test::writeMosaic(m);
  }

  std::vector<uint8_t> expected(int32_t width, int32_t height, int32_t level) const {
    std::vector<kv3test::PlacedImage> placed;
    for (size_t i = 0; i < tiles.size(); ++i) {
      const Tile& t = tiles[i];
      kv3test::PlacedImage p;
      p.column = t.column;
      p.row = t.row;
      const int32_t own = std::min<int32_t>(level, static_cast<int32_t>(t.levels));
      int32_t w, h;
      if (t.kv2) {
        p.samples = kv3test::renderKV2Alone(kv2Files[i], QXRect{}, own, 0, 8, true, &w, &h);
      } else {
        const kv3test::Plane& plane = kv3Images[i].at(static_cast<uint32_t>(own), 0);
        w = static_cast<int32_t>(plane.width);
        h = static_cast<int32_t>(plane.height);
        p.samples.assign(plane.samples.begin(), plane.samples.end());
      }
      if (level > own) p.samples = kv3test::decimate(p.samples, w, h, 1, level - own, &w, &h);
      p.width = w;
      p.height = h;
      placed.push_back(std::move(p));
    }
    return kv3test::composeMosaic(sizeAt(width, level), sizeAt(height, level), level, 1, placed, {});
  }
};

class MosaicRender : public ::testing::Test {
 protected:
  void SetUp() override { registerPixelConverters(this); }
  void TearDown() override { releasePixelConverters(this); }
};

// Two KV3 tiles and an embedded KV2 tile that abut, overlap and leave a gap,
// of 1, 2 and 3 levels, under every memory model and with the stream kept
// open and not.
TEST_F(MosaicRender, EveryTileShowsAtItsPlaceAtEveryLevel) {
  const Mosaic mosaic({{false, 64, 48, 2, 0, 0, 3}, {true, 48, 64, 1, 64, 0, 4}, {false, 40, 40, 3, 32, 64, 5}});
  for (const char* model : {"old", "full", "partial", ""}) {
    setenv("QX_KV3_MEMORY_MODEL", model, 1);
    for (bool keepOpen : {false, true}) {
      auto stream = kv3test::openedStream(mosaic.file);
      QXKV3ImageReader reader(stream.get(), nullptr, keepOpen, 0);
      ASSERT_NE(reader.lastStage(), nullptr);
      const int32_t width = reader.width(), height = reader.height();
      EXPECT_EQ(width, 112);
      EXPECT_EQ(height, 104);
      EXPECT_EQ(reader.numLevels(), 3);
      for (int32_t level = 0; level <= 4; ++level) {
        const int32_t w = sizeAt(width, level), h = sizeAt(height, level);
        SCOPED_TRACE(::testing::Message() << "model '" << model << "' keep open " << keepOpen << " level " << level);
        const kv3test::StageRead r = kv3test::readScene(*reader.lastStage(), QXRect{0, 0, w - 1, h - 1}, level);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.samples, mosaic.expected(width, height, level));
      }
    }
  }
  unsetenv("QX_KV3_MEMORY_MODEL");
}

TEST_F(MosaicRender, RendersThroughThePlugInObject) {
  const Mosaic mosaic({{false, 64, 48, 2, 0, 0, 6}, {true, 64, 48, 1, 64, 16, 7}});
  testfiles::TempFolder folder;
  const std::string path = folder.write("mosaic.kv3", std::string(mosaic.file.begin(), mosaic.file.end()));
  plugintest::Host host;
  ASSERT_TRUE(host.open(path));
  const int32_t width = host.t->width(host.o), height = host.t->height(host.o);
  ASSERT_EQ(width, 128);
  ASSERT_EQ(height, 64);
  // The host's scale 2^scale is the decoder's level -scale.
  for (int32_t scale : {1, 0, -1, -2}) {
    const int32_t level = -scale;
    HBITMAP bitmap = host.render(width / 2, height / 2, width, height, scale);
    ASSERT_NE(bitmap, nullptr) << scale;
    const standin::gdi::BitmapView v = plugintest::view(bitmap);
    ASSERT_EQ(v.width, sizeAt(width, level)) << scale;
    ASSERT_EQ(v.height, sizeAt(height, level)) << scale;
    EXPECT_EQ(v.header.biBitCount, 8);
    if (level < 0) continue;
    const std::vector<uint8_t> want = mosaic.expected(width, height, level);
    std::vector<uint8_t> got;
    for (int64_t y = 0; y < v.height; ++y) {
      const auto* row = static_cast<const uint8_t*>(v.bits) + y * v.stride;
      got.insert(got.end(), row, row + v.width);
    }
    EXPECT_EQ(got, want) << scale;
  }
}

// A render held to a small working budget reads the mosaic in column
// pieces, window by window, and gives the bytes of the whole read: at the
// tiles' own levels and beyond them (through the decimating stages), with
// KV3 and KV2 tiles side by side. A budget that holds not even one column
// reads one column at a time, as a single image does.
TEST_F(MosaicRender, SmallBudgetsReadColumnPiecesOfTheSameBytes) {
  const Mosaic mosaic({{false, 64, 48, 2, 0, 0, 3}, {true, 48, 64, 1, 64, 0, 4}, {false, 40, 40, 3, 32, 64, 5}});
  auto stream = kv3test::openedStream(mosaic.file);
  QXKV3ImageReader reader(stream.get(), nullptr, false, 0);
  auto* stage = dynamic_cast<QXKV3MosaicStageBase*>(reader.lastStage());
  ASSERT_NE(stage, nullptr);
  auto& mosaicInfo = dynamic_cast<QXKV3MosaicImageInfoBase&>(reader.imageInfo());
  const int32_t width = reader.width(), height = reader.height();
  kv2test::RenderTarget target;
  target.stripRows = 24;
  for (int32_t level = 0; level <= 4; ++level) {
    const QXRect scene{0, 0, sizeAt(width, level) - 1, sizeAt(height, level) - 1};
    const std::vector<uint8_t> want = mosaic.expected(width, height, level);
    std::unique_ptr<QXRenderStage> whole(reader.createRenderStage());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(kv2test::renderScene(*whole, scene, level, target), want) << "level " << level;
    EXPECT_EQ(static_cast<QXKV3RenderStage&>(*whole).lastPieces(), 1) << "level " << level;
    for (uint64_t budget : {uint64_t{25000}, uint64_t{1}}) {
      SCOPED_TRACE(::testing::Message() << "level " << level << " budget " << budget);
      const int64_t widest = stage->widestScene(scene, level, budget);
      ASSERT_GE(widest, 1);
      ASSERT_LT(widest, scene.width());
      if (budget == 1) {
        EXPECT_EQ(widest, 1);
      }
      std::unique_ptr<QXRenderStage> pieces(reader.createRenderStage());
      auto& kv3 = static_cast<QXKV3RenderStage&>(*pieces);
      kv3.setWorkingBudget(budget);
      EXPECT_EQ(kv2test::renderScene(*pieces, scene, level, target), want);
      const int64_t windows = (scene.height() + target.stripRows - 1) / target.stripRows;
      EXPECT_EQ(kv3.lastPieces(), windows * ((scene.width() + widest - 1) / widest));
      // What the KV3 tiles' decoders kept from the pieces (their band
      // buffers live on) stays within a budget that holds a piece.
      if (budget > 1) {
        uint64_t held = 0;
        for (const QXKV3MosaicTile& tile : mosaicInfo.tiles())
          if (const auto* strips = dynamic_cast<const QXKV3StripStage*>(tile.stage.get()))
            held += strips->workingBytes();
        EXPECT_GT(held, 0u);
        EXPECT_LE(held, budget);
      }
    }
  }
}

// The budget counts the tiles a scene meets, each for no more than its part
// of the scene: a scene inside one tile reads as that tile's widest scene
// allows, whatever the others need, and a narrow tile beside a wide one
// costs its own few columns. Beyond a tile's levels its decimating stage
// reads 2^extra source columns per column, and the budget follows.
TEST_F(MosaicRender, TheBudgetCountsTheTilesTheSceneMeets) {
  const Mosaic mosaic({{false, 64, 48, 2, 0, 0, 3}, {false, 400, 48, 1, 64, 0, 4}, {false, 8, 48, 1, 464, 0, 5}});
  auto stream = kv3test::openedStream(mosaic.file);
  QXKV3ImageReader reader(stream.get(), nullptr, false, 0);
  auto* stage = dynamic_cast<QXKV3MosaicStageBase*>(reader.lastStage());
  ASSERT_NE(stage, nullptr);
  const uint64_t budget = 60000;
  // Level 0: a scene of the left tile alone, and one across both.
  const int64_t alone = stage->widestScene(QXRect{0, 0, 63, 47}, 0, budget);
  const int64_t across = stage->widestScene(QXRect{0, 0, 263, 47}, 0, budget);
  EXPECT_GT(alone, across);
  EXPECT_LT(across, 64);
  // The wide tile alone, and with the narrow one beside it.
  const int64_t wide = stage->widestScene(QXRect{64, 0, 463, 47}, 0, 4 * budget);
  const int64_t besideNarrow = stage->widestScene(QXRect{64, 0, 471, 47}, 0, 4 * budget);
  EXPECT_LT(wide, 400);
  EXPECT_GT(besideNarrow, wide * 3 / 4);
  // Level 2 is beyond the right tile's one level: it reads two source
  // columns for each of its own, so a scene of it alone is narrower than at
  // level 1, where it reads one.
  const int64_t stored = stage->widestScene(QXRect{32, 0, 131, 23}, 1, budget);
  const int64_t decimated = stage->widestScene(QXRect{16, 0, 65, 11}, 2, budget);
  EXPECT_LT(decimated, stored);
  kv2test::RenderTarget target;
  for (int32_t level : {1, 2}) {
    const int32_t w = sizeAt(reader.width(), level), h = sizeAt(reader.height(), level);
    std::unique_ptr<QXRenderStage> pieces(reader.createRenderStage());
    static_cast<QXKV3RenderStage&>(*pieces).setWorkingBudget(budget);
    EXPECT_EQ(kv2test::renderScene(*pieces, QXRect{0, 0, w - 1, h - 1}, level, target),
              mosaic.expected(reader.width(), reader.height(), level))
        << "level " << level;
    EXPECT_GT(static_cast<QXKV3RenderStage&>(*pieces).lastPieces(), 1) << "level " << level;
  }
}

}  // namespace
