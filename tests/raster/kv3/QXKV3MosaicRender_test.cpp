// Writer-made mosaics of KV3 tiles and embedded KV2 tiles rendered: through
// the mosaic stage at every level (beyond a tile's own levels through its
// decimating stage) and through the plug-in object into grey bitmaps.
#include "raster/kv3/QXKV3ImageReader.h"

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/readers/QXImageStage.h"
#include "tests/raster/framework/PlugInHost.h"
#include "tests/raster/framework/TempFolder.h"
#include "tests/raster/kv3/KV2Alone.h"
#include "tests/raster/kv3/KV3StageReads.h"
#include "tests/support/kv2/KV2Encoder.h"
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

}  // namespace
