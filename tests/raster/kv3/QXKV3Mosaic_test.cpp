// Writer-made mosaics read through the container: the mosaic's image
// information, data source and stage, and the reader's mosaic chain.
#include "raster/kv3/QXKV3MosaicStage.h"

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "raster/kv3/QXKV2EmbeddedImageFactory.h"
#include "raster/kv3/QXKV3Container.h"
#include "raster/kv3/QXKV3ImageReader.h"
#include "raster/kv3/QXKV3MosaicImageInfo.h"
#include "raster/kv3/QXKV3MosaicSource.h"
#include "tests/raster/framework/PlugInHost.h"
#include "tests/raster/framework/TempFolder.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv3/KV3Mosaic.h"
#include "tests/raster/kv3/KV2Alone.h"
#include "tests/raster/kv3/KV3StageReads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kv3test::Bytes;

constexpr double kPixel = 0.5;
constexpr double kLeft = 3000.0;
constexpr double kTop = 8000.0;

// Rounds up, so that a partial last pixel counts: 112 at level 5 is (111 >> 5) + 1 = 4.
int32_t sizeAt(int32_t v, int32_t level) { return level <= 0 ? v << -level : ((v - 1) >> level) + 1; }

// A KV2 tile of our KV2 writer, georeferenced at (column, row) of the grid.
struct KV2Tile {
  uint32_t width, height, bands, levels;
  int64_t column, row;
  // column and row count pixels of this size, so a tile with another one also lies elsewhere:
  // column 64 at 0.25 is 16 units from the left edge instead of 32.
  double pixel = kPixel;
  uint32_t seed = 1;
  std::vector<kv2test::MetadataEntry> extra = {};
  bool georeferenced = true;

  // Encodes anew from the fields at each call. A mosaic's embedded file and the file that a test
  // renders alone are therefore made from the same input, without the tests having to share a
  // buffer.
  Bytes bytes() const {
    kv2test::EncodeOptions o;
    o.levels = levels;
    o.tiles.blockWidth = 32;
    o.tiles.blockHeight = 32;
    o.tiles.codeBlockWidth = 16;
    o.tiles.codeBlockHeight = 16;
    if (georeferenced)
      o.metadata = kv3test::kv2Georeferencing(kLeft + pixel * static_cast<double>(column),
                                              kTop - pixel * static_cast<double>(row), pixel, -pixel);
    o.metadata.insert(o.metadata.end(), extra.begin(), extra.end());
    return kv2test::encodeKV2(kv2test::patternImage(width, height, bands, seed), o);
  }
};

// A KV3 tile: image information, georeferencing and opaque subblocks.
struct KV3Tile {
  uint32_t width, height, levels;
  int64_t column, row;
  uint16_t bands = 1;
  uint8_t sampleBits = 8;
  double pixel = kPixel;
  bool georeferenced = true;

  // Gives the tile the records that opening needs. The tests here take pixels from KV2 tiles and
  // do not decode these subblocks. Without georeferencing, geo stays unset, which one of the
  // refused mosaics relies on.
  kv3test::SingleImage image() const {
    kv3test::SingleImage s;
    s.info.width = width;
    s.info.height = height;
    s.info.levels = static_cast<uint8_t>(levels);
    s.info.bands = bands;
    s.info.colorCode = bands == 1 ? 1 : 10;
    s.info.sampleBits = sampleBits;
    // Sample bits other than 8 get the full 16-bit range here; sixteenBitTiles() sets a narrower
    // one afterwards for signed samples.
    s.info.maxValue = sampleBits == 8 ? 255 : 65535;
    s.info.blockSize = 32;
    if (georeferenced)
      s.geo = kv3test::tileGeoRecord(kLeft + pixel * static_cast<double>(column), kTop - pixel * static_cast<double>(row),
                                     pixel, -pixel, width, height);
    s.subblocks = kv3test::everySubblock(kv3test::gridOf(s.info), 3);
    return s;
  }
};

// KV3 tiles are written before KV2 tiles, though the parameters come the other way round, and ids
// run from 1 in that order. The first tile gives the mosaic its pixel description, so in a mixed
// mosaic the KV2 tiles have to match a KV3 tile. A tile carries either an image or the bytes of a
// file, not both.
Bytes mosaicOf(const std::vector<KV2Tile>& kv2, const std::vector<KV3Tile>& kv3 = {},
               std::array<uint8_t, 4> version = {3, 0, 26, 113}) {
  kv3test::Mosaic m;
  m.version = version;
  uint32_t id = 1;
  for (const KV3Tile& t : kv3) m.tiles.push_back({id++, t.image(), {}});
  for (const KV2Tile& t : kv2) m.tiles.push_back({id++, std::nullopt, t.bytes()});
  return kv3test::writeMosaic(m);
}

// What a mosaic of KV2 tiles shows at the level.
std::vector<uint8_t> expectedMosaic(const std::vector<KV2Tile>& tiles, int32_t width, int32_t height, int32_t level) {
  std::vector<kv3test::PlacedImage> placed;
  size_t pixel = 0;
  for (const KV2Tile& t : tiles) {
    kv3test::PlacedImage p;
    p.column = t.column;
    p.row = t.row;
    // One byte per band, as the tiles are rendered with 8-bit samples. The last tile's value is
    // used for the whole mosaic, so the tiles must agree in their band count.
    pixel = t.bands;
    // The deepest level that the tile can render itself. For level 3 of a tile with 1 level, own
    // is 1: the tile is rendered at its level 1 and decimate() takes it down the other 2, which
    // also updates w and h.
    const int32_t own = std::min<int32_t>(level, static_cast<int32_t>(t.levels));
    int32_t w, h;
    p.samples = kv3test::renderKV2Alone(t.bytes(), QXRect{}, own, kQXDataUInt8, 8, true, &w, &h);
    if (level > own) p.samples = kv3test::decimate(p.samples, w, h, pixel, level - own, &w, &h);
    p.width = w;
    p.height = h;
    placed.push_back(std::move(p));
  }
  return kv3test::composeMosaic(sizeAt(width, level), sizeAt(height, level), level, pixel, placed, {});
}

using kv3test::readScene;

// The mosaic chain over a file.
struct Chain {
  std::unique_ptr<kv2test::TestStream> stream;
  QXKV3Container container;
  QXKV2EmbeddedImageFactory factory{true, 32};
  QXKV3MosaicImageInfo info;
  QXKV3MosaicSource source;
  QXKV3MosaicStage stage;
  int32_t status = 0;

  Chain(const Bytes& file, bool keepOpen = false)
      : stream(kv3test::openedStream(file)),
        container(stream.get(), keepOpen),
        info(container, {&factory}),
        source(info),
        stage(source, nullptr, nullptr) {
    // Opens from the container upwards, as each step builds on the one before, and stops at the
    // first failure with its status.
    if ((status = container.open()) != 0) return;
    if ((status = info.open()) != 0) return;
    if ((status = source.open()) != 0) return;
    status = stage.initialise();
  }
};

// Registers the pixel converters under the fixture's address before each test and releases them
// afterwards, so that no test depends on what another one registered.
class Mosaic : public ::testing::Test {
 protected:
  void SetUp() override { registerPixelConverters(this); }
  void TearDown() override { releasePixelConverters(this); }
};

// KV2 tiles that abut, overlap and leave gaps, of different level counts:
// every tile at its place at every level, beyond a tile's own levels
// decimated, whole and across the tiles' corners, the container's stream
// kept open or not.
TEST_F(Mosaic, EmbeddedTilesShowAtTheirPlacesAtEveryLevel) {
  struct Case {
    const char* what;
    std::vector<KV2Tile> tiles;
  };
  // At level 0 the mosaics measure 104 x 48, 80 x 60 and 88 x 72 pixels. In the last one the
  // second tile has 1 level and the first 3, so at levels 2 and 3 a decimated tile stands beside
  // one that renders its own level.
  const Case cases[] = {
      {"two abutting", {{64, 48, 1, 2, 0, 0}, {40, 48, 1, 2, 64, 0, kPixel, 2}}},
      {"three, overlapping, rgb", {{48, 40, 3, 2, 0, 0}, {48, 40, 3, 2, 32, 16, kPixel, 3}, {20, 20, 3, 2, 8, 40}}},
      {"a gap and fewer levels", {{32, 32, 1, 3, 0, 0, kPixel, 4}, {24, 40, 1, 1, 64, 32, kPixel, 5}}},
  };
  for (const Case& c : cases) {
    for (bool keepOpen : {false, true}) {
      Chain chain(mosaicOf(c.tiles), keepOpen);
      ASSERT_EQ(chain.status, 0) << c.what;
      EXPECT_EQ(chain.info.tileCount(), static_cast<int32_t>(c.tiles.size()));
      const int32_t width = chain.info.width(), height = chain.info.height();
      // Goes one level past the grid's, where every tile has run out of levels of its own.
      for (int32_t level = 0; level <= chain.info.levels() + 1; ++level) {
        const int32_t w = sizeAt(width, level), h = sizeAt(height, level);
        for (const QXRect scene : {QXRect{0, 0, w - 1, h - 1}, QXRect{w / 4, h / 3, w - 1 - w / 5, h - 1}}) {
          if (scene.width() <= 0 || scene.height() <= 0) continue;
          SCOPED_TRACE(::testing::Message() << c.what << " keep open " << keepOpen << " level " << level);
          const auto r = readScene(chain.stage, scene, level);
          ASSERT_EQ(r.status, 0);
          const std::vector<uint8_t> all = expectedMosaic(c.tiles, width, height, level);
          std::vector<uint8_t> part;
          const size_t pixel = c.tiles.front().bands;
          // Cuts the scene out of the whole expected level. x1 belongs to the scene, so a row ends
          // before byte (y * w + x1 + 1) * pixel: for x0 = 2 and x1 = 4 with 3 bands, row 0 gives
          // bytes 6 to 14.
          for (int32_t y = scene.y0; y <= scene.y1; ++y)
            part.insert(part.end(), all.begin() + static_cast<ptrdiff_t>((static_cast<size_t>(y) * w + scene.x0) * pixel),
                        all.begin() + static_cast<ptrdiff_t>((static_cast<size_t>(y) * w + scene.x1 + 1) * pixel));
          EXPECT_EQ(r.samples, part);
        }
      }
      // The stream is expected to be open after the reads for both values of keepOpen.
      EXPECT_TRUE(chain.stream->isOpen());
    }
  }
}

TEST_F(Mosaic, TheGridAndTheDescriptionComeFromTheTiles) {
  // A KV3 tile first: the mosaic takes its pixel description.
  const std::vector<KV3Tile> kv3 = {{64, 32, 3, 0, 0}};
  const std::vector<KV2Tile> kv2 = {{32, 64, 1, 1, 64, 16}, {16, 16, 1, 4, 0, 96}};
  Chain chain(mosaicOf(kv2, kv3));
  ASSERT_EQ(chain.status, 0);
  // The second tile reaches column 64 + 32 = 96 and the third row 96 + 16 = 112. The 4 levels are
  // those of the smallest tile, as the grid takes the largest count.
  EXPECT_EQ(chain.info.width(), 96);
  EXPECT_EQ(chain.info.height(), 112);
  EXPECT_EQ(chain.info.levels(), 4);
  EXPECT_EQ(chain.info.tileCount(), 3);
  EXPECT_EQ(chain.info.bands(), 1);
  EXPECT_EQ(chain.info.bytesPerSample(), 1);
  EXPECT_DOUBLE_EQ(chain.info.xOrigin(), kLeft);
  EXPECT_DOUBLE_EQ(chain.info.yOrigin(), kTop);
  // The extent ends at the place of the last pixel, so it spans 95 and 111 pixel steps, one less
  // than the width and the height.
  EXPECT_DOUBLE_EQ(chain.info.xMaximum(), kLeft + kPixel * 95);
  EXPECT_DOUBLE_EQ(chain.info.yMinimum(), kTop - kPixel * 111);
  EXPECT_DOUBLE_EQ(chain.info.xResolution(), kPixel);
  EXPECT_DOUBLE_EQ(chain.info.yResolution(), -kPixel);
  ASSERT_NE(chain.info.imageRecord(), nullptr);
  // The record describes the mosaic and not its first tile, which is 64 pixels wide and has 3
  // levels.
  EXPECT_EQ(chain.info.imageRecord()->width(), 96u);
  EXPECT_EQ(chain.info.imageRecord()->levels(), 4);
  EXPECT_EQ(chain.info.imageRecord()->blockSize(), 32);
  EXPECT_EQ(chain.info.tiles()[1].column, 64);
  EXPECT_EQ(chain.info.tiles()[1].row, 16);
  EXPECT_EQ(chain.info.tiles()[2].row, 96);
  // A region that meets only the embedded tiles reads.
  EXPECT_EQ(readScene(chain.stage, QXRect{64, 40, 95, 111}, 0).status, 0);
}

TEST_F(Mosaic, TheNoDataPixelIsTheFirstATileHas) {
  kv3test::Mosaic m;
  const KV3Tile plain{32, 32, 1, 0, 0};
  m.tiles.push_back({1, plain.image(), {}});
  for (uint32_t id : {2u, 3u}) {
    // Ids 2 and 3 put the tiles at columns 32 and 64, with the no-data samples 20 and 30.
    kv3test::SingleImage withNoData = KV3Tile{32, 32, 1, 32 * (id - 1), 0}.image();
    withNoData.geo->flags |= 8;
    withNoData.geo->noData = kv3test::PixelValue{5, {static_cast<uint16_t>(id * 10)}};
    m.tiles.push_back({id, withNoData, {}});
  }
  Chain chain(kv3test::writeMosaic(m));
  ASSERT_EQ(chain.status, 0);
  EXPECT_EQ(chain.info.hasNoDataPixel(), 1);
  ASSERT_NE(chain.info.noDataPixel(), nullptr);
  // The first tile has no no-data pixel, so the mosaic takes the 20 of the second. That does not
  // spread to the tiles: the first stays without one and the third keeps its 30.
  EXPECT_EQ(chain.info.noDataPixel()->sampleByte(0), 20);
  EXPECT_EQ(chain.info.noDataBytes(), (std::vector<uint8_t>{20}));
  EXPECT_TRUE(chain.info.tiles()[0].noData.empty());
  EXPECT_EQ(chain.info.tiles()[2].noData, (std::vector<uint8_t>{30}));
}

// A tile's no-data record as a pixel of the strips: one sample per band in
// the sample width, missing bands 0, samples beyond the bands left out.
TEST_F(Mosaic, NoDataRecordsBecomePixelsOfTheStrips) {
  struct Case {
    const char* what;
    uint16_t bands;
    uint8_t sampleBits;
    kv3test::PixelValue record;
    std::vector<uint8_t> pixel;
  };
  // In these cases 5 marks a record of bytes and 7 one of words. Samples of 16 bits are stored low
  // byte first, so 0x1234 becomes 0x34, 0x12, and a byte of 200 is widened to 200, 0. In an 8-bit
  // image a word keeps its low byte, 0x34.
  const Case cases[] = {
      {"grey bytes", 1, 8, {5, {20}}, {20}},
      {"more samples than bands", 1, 8, {5, {20, 30, 40, 50, 60, 70, 80, 90}}, {20}},
      {"fewer samples than bands", 3, 8, {5, {7}}, {7, 0, 0}},
      {"rgb bytes", 3, 8, {5, {1, 2, 3, 4}}, {1, 2, 3}},
      {"words of a 16-bit image", 1, 16, {7, {0x1234}}, {0x34, 0x12}},
      {"more words than bands", 3, 16, {7, {0x0102, 0x0304, 0x0506, 0x0708, 0x090A}}, {2, 1, 4, 3, 6, 5}},
      {"bytes of a 16-bit image", 1, 16, {5, {200}}, {200, 0}},
      {"words of an 8-bit image", 1, 8, {7, {0x1234}}, {0x34}},
  };
  for (const Case& c : cases) {
    kv3test::Mosaic m;
    KV3Tile plain{32, 32, 1, 0, 0};
    plain.bands = c.bands;
    plain.sampleBits = c.sampleBits;
    m.tiles.push_back({1, plain.image(), {}});
    KV3Tile other = plain;
    other.column = 32;
    kv3test::SingleImage withNoData = other.image();
    withNoData.geo->flags |= 8;
    withNoData.geo->noData = c.record;
    m.tiles.push_back({2, withNoData, {}});
    Chain chain(kv3test::writeMosaic(m));
    ASSERT_EQ(chain.status, 0) << c.what;
    EXPECT_EQ(chain.info.tiles()[1].noData, c.pixel) << c.what;
    // The first tile has no record, so the mosaic's pixel has to come from the second tile,
    // converted in the same way.
    EXPECT_EQ(chain.info.noDataBytes(), c.pixel) << c.what;
  }
}

// 16-bit KV3 tiles side by side, each of unsigned samples (sample bits 16)
// or of signed ones (15) from its minimum to 1000.
struct SixteenBits {
  bool isSigned;
  int32_t minimum;
};
Bytes sixteenBitTiles(const std::vector<SixteenBits>& tiles) {
  kv3test::Mosaic m;
  uint32_t id = 1;
  for (const SixteenBits& t : tiles) {
    kv3test::SingleImage s =
        KV3Tile{32, 32, 1, 32 * (id - 1), 0, 1, static_cast<uint8_t>(t.isSigned ? 15 : 16)}.image();
    // An unsigned tile ignores minimum and keeps the range set by image().
    if (t.isSigned) {
      // The field is unsigned, so a negative minimum is stored as its 32-bit two's complement:
      // -100 becomes 0xFFFFFF9C.
      s.info.minValue = static_cast<uint32_t>(t.minimum);
      s.info.maxValue = 1000;
    }
    m.tiles.push_back({id++, s, {}});
  }
  return kv3test::writeMosaic(m);
}

// What the reader answers for mosaics it cannot place or copy, or that do
// not carry the current signature.
TEST_F(Mosaic, RefusedMosaicsOpenWithAClearError) {
  const KV2Tile base{32, 32, 1, 1, 0, 0};
  struct Case {
    const char* what;
    Bytes file;
    int32_t code;
  };
  // Tiles that do not fit together give 13018, a signature with another version 13011. Signed and
  // unsigned tiles are tried in both orders, because the first tile sets what the others must
  // match. In the mixed cases mosaicOf() writes the KV3 tile first, so there it is the base tile
  // that fails to match.
  const Case cases[] = {
      {"a KV3 tile without georeferencing", mosaicOf({base}, {{32, 32, 1, 32, 0, 1, 8, kPixel, false}}), 13018},
      // Its reader's default pixel size of 1 is the other tile's.
      {"a KV2 tile without georeferencing",
       mosaicOf({{32, 32, 1, 1, 0, 0, 1.0}, {32, 32, 1, 1, 32, 0, 1.0, 1, {}, false}}), 13018},
      {"a KV2 tile of another pixel size", mosaicOf({base, {32, 32, 1, 1, 64, 0, 0.25}}), 13018},
      {"a KV3 tile of another pixel size", mosaicOf({base}, {{32, 32, 1, 32, 0, 1, 8, 1.0}}), 13018},
      {"another band count", mosaicOf({base, {32, 32, 3, 1, 32, 0}}), 13018},
      {"another sample type", mosaicOf({base}, {{32, 32, 1, 32, 0, 1, 16}}), 13018},
      {"signed samples after unsigned ones", sixteenBitTiles({{false, 0}, {true, -100}}), 13018},
      {"unsigned samples after signed ones", sixteenBitTiles({{true, 0}, {false, 0}}), 13018},
      {"signed samples, none below 0", sixteenBitTiles({{true, 0}, {true, 10}}), 0},
      // 16-bit strips are unsigned, as for a single image.
      {"a later tile of signed samples below 0", sixteenBitTiles({{true, 0}, {true, -100}}), 13018},
      {"a KV2 tile of float samples",
       mosaicOf({base, {32, 32, 1, 1, 32, 0, kPixel, 1, {kv2test::MetadataEntry{"IMAGE::DATA_TYPE", 3, {1, 1}, {1}, {}}}}}),
       13018},
      {"signature version 112", mosaicOf({base, {32, 32, 1, 1, 32, 0}}, {}, {3, 0, 26, 112}), 13011},
  };
  for (const Case& c : cases) {
    auto stream = kv3test::openedStream(c.file);
    // Stays 0 when the constructor returns, so the case that should open goes through the same
    // comparison. The reader opens the file in its constructor and reports a failure by throwing.
    int32_t code = 0;
    try {
      QXKV3ImageReader reader(stream.get(), nullptr, false, 0);
    } catch (const QXUtilException& e) {
      code = e.code();
    }
    EXPECT_EQ(code, c.code) << c.what;
  }
}

TEST_F(Mosaic, TheReaderOpensAMosaicOfItsTiles) {
  const std::vector<KV3Tile> kv3 = {{64, 32, 2, 0, 0}};
  const std::vector<KV2Tile> kv2 = {{32, 64, 1, 1, 64, 16}};
  const Bytes file = mosaicOf(kv2, kv3);
  // The answers must be the same for each setting, including a word that names no model and the
  // empty string.
  for (const char* model : {"old", "full", "partial", "garbage", ""}) {
    setenv("QX_KV3_MEMORY_MODEL", model, 1);
    auto stream = kv3test::openedStream(file);
    QXKV3ImageReader reader(stream.get(), nullptr, false, 0);
    EXPECT_EQ(reader.width(), 96) << model;
    EXPECT_EQ(reader.height(), 80) << model;
    EXPECT_EQ(reader.numLevels(), 2) << model;
    EXPECT_EQ(reader.numBands(), 1) << model;
    EXPECT_TRUE(reader.hasKV2Data());
    EXPECT_TRUE(reader.isGeoreferenced());
    double x = 0, y = 0, rx = 0, ry = 0;
    reader.xOrigin(&x);
    reader.yOrigin(&y);
    reader.xResolution(&rx);
    reader.yResolution(&ry);
    EXPECT_DOUBLE_EQ(x, kLeft);
    EXPECT_DOUBLE_EQ(y, kTop);
    EXPECT_DOUBLE_EQ(rx, kPixel);
    // The reader gives the Y pixel size without its sign, whereas the mosaic's image information
    // holds -kPixel.
    EXPECT_DOUBLE_EQ(ry, kPixel);
  }
  // The variable belongs to the whole process, so it is removed before other tests run.
  unsetenv("QX_KV3_MEMORY_MODEL");
}

TEST_F(Mosaic, OpensThroughThePlugInObject) {
  const Bytes file = mosaicOf({{32, 64, 1, 1, 64, 16}}, {{64, 32, 2, 0, 0}});
  // Three bands in the KV2 tile against one in the KV3 tile, which is written first.
  const Bytes refused = mosaicOf({{32, 64, 3, 1, 64, 16}}, {{64, 32, 2, 0, 0}});
  testfiles::TempFolder folder;
  // Built from a pair of iterators, so that zero bytes in the file do not end the string.
  const std::string path = folder.write("mosaic.kv3", std::string(file.begin(), file.end()));
  const std::string refusedPath = folder.write("refused.kv3", std::string(refused.begin(), refused.end()));
  plugintest::Host host;
  // The refused file comes first on purpose: the same host must still be able to open a good file
  // after a failed one.
  EXPECT_FALSE(host.open(refusedPath));
  ASSERT_TRUE(host.open(path));
  EXPECT_EQ(host.t->width(host.o), 96);
  EXPECT_EQ(host.t->height(host.o), 80);
  EXPECT_EQ(host.t->numLevels(host.o), 2);
  EXPECT_EQ(host.t->isGeoreferenced(host.o), 1);
  double v = 0;
  host.t->getXOrigin(host.o, &v);
  EXPECT_EQ(v, kLeft);
  host.t->getYOrigin(host.o, &v);
  EXPECT_EQ(v, kTop);
  host.t->getYResolution(host.o, &v);
  EXPECT_EQ(v, kPixel);
}

// The bitmap rows of the whole image at level 0 through the plug-in object.
std::vector<std::vector<uint8_t>> bitmapRows(const std::string& path) {
  plugintest::Host host;
  if (!host.open(path)) return {};
  const int32_t width = host.t->width(host.o), height = host.t->height(host.o);
  // Centred on the image and as large as it, so that at level 0 one bitmap pixel stands for one
  // image pixel. A failure to open or render gives no rows, which callers notice by the row count.
  HBITMAP bitmap = host.render(width / 2, height / 2, width, height, 0);
  if (!bitmap) return {};
  const standin::gdi::BitmapView v = plugintest::view(bitmap);
  std::vector<std::vector<uint8_t>> rows;
  for (int64_t y = 0; y < v.height; ++y) {
    const auto* row = static_cast<const uint8_t*>(v.bits) + y * v.stride;
    // Copies the bytes that hold pixels and leaves out the padding up to the stride. Rows of two
    // tiles can then be joined and compared with a row of the mosaic.
    rows.emplace_back(row, row + v.width * v.header.biBitCount / 8);
  }
  return rows;
}

// A mosaic whose first tile is an embedded KV2 file takes that file's pixel
// description: its colour space by band count, its sample width and the
// value range of its significant bits; side by side, its tiles render as
// their files alone (where the tile's strips hold the bitmap's samples:
// CMYK strips and 16-bit strips are rounded once more on their way to the
// bitmap, which may then differ from the file alone by one).
TEST_F(Mosaic, AFirstKV2TileGivesTheMosaicItsPixelDescription) {
  // Twelve significant bits in 16-bit samples: the value range must end at 2^12 - 1 = 4095 and not
  // at 65535.
  const std::vector<kv2test::MetadataEntry> twelveBits = {
      kv2test::MetadataEntry{"IMAGE::DATA_TYPE", 3, {1, 1}, {2}, {}},
      kv2test::MetadataEntry{"IMAGE::BITS_PER_SAMPLE", 2, {1, 1}, {12}, {}}};
  struct Case {
    const char* what;
    std::vector<KV2Tile> tiles;
    int32_t colorSpace, dataType;
    double maxValue;
    // Whether the bitmap must equal the tiles' own bitmaps byte for byte. Where it is false, the
    // test still checks the description, the value range and the number of rows.
    bool asAlone;
  };
  const Case cases[] = {
      {"grey", {{40, 24, 1, 1, 0, 0}, {24, 24, 1, 1, 40, 0, kPixel, 2}}, kQXColorGray, kQXDataUInt8, 255, true},
      {"rgb", {{40, 24, 3, 1, 0, 0}, {24, 24, 3, 1, 40, 0, kPixel, 2}}, kQXColorRGB, kQXDataUInt8, 255, true},
      {"cmyk", {{40, 24, 4, 1, 0, 0}, {24, 24, 4, 1, 40, 0, kPixel, 2}}, kQXColorCMYK, kQXDataUInt8, 255, false},
      {"12 of 16 bits",
       {{40, 24, 1, 1, 0, 0, kPixel, 1, twelveBits}, {24, 24, 1, 1, 40, 0, kPixel, 2, twelveBits}},
       kQXColorGray, kQXDataUInt16, 4095, false},
  };
  testfiles::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = mosaicOf(c.tiles);
    {
      auto stream = kv3test::openedStream(file);
      QXKV3ImageReader reader(stream.get(), nullptr, false, 0);
      EXPECT_EQ(reader.numBands(), static_cast<int32_t>(c.tiles.front().bands));
      EXPECT_EQ(reader.pixelProps().colorSpace(), c.colorSpace);
      EXPECT_EQ(reader.pixelProps().dataType(), c.dataType);
      double lo = -1, hi = -1;
      ASSERT_TRUE(reader.getDynamicRange(&lo, &hi));
      EXPECT_DOUBLE_EQ(lo, 0.0);
      EXPECT_DOUBLE_EQ(hi, c.maxValue);
    }
    const std::string path = folder.write(std::string(c.what) + ".kv3", std::string(file.begin(), file.end()));
    const Bytes left = c.tiles[0].bytes(), right = c.tiles[1].bytes();
    const auto mosaic = bitmapRows(path);
    const auto a = bitmapRows(folder.write("left.kv2", std::string(left.begin(), left.end())));
    const auto b = bitmapRows(folder.write("right.kv2", std::string(right.begin(), right.end())));
    // Both tiles are 24 rows high and start at row 0, so the three bitmaps have the same rows. An
    // empty result from bitmapRows() stops the test here, before the rows are indexed.
    ASSERT_EQ(mosaic.size(), 24u);
    ASSERT_EQ(a.size(), 24u);
    ASSERT_EQ(b.size(), 24u);
    if (!c.asAlone) continue;
    for (size_t y = 0; y < mosaic.size(); ++y) {
      // The second tile starts at column 40, where the first one ends, so a row of the mosaic is
      // the left file's row followed by the right file's.
      std::vector<uint8_t> want = a[y];
      want.insert(want.end(), b[y].begin(), b[y].end());
      ASSERT_EQ(mosaic[y], want) << "row " << y;
    }
  }
}

// Every truncation and many byte changes of a small mosaic end with a
// status or an exception, never a crash or a hang; what opens reads.
TEST_F(Mosaic, DamagedMosaicsFailCleanly) {
  const Bytes file = mosaicOf({{24, 20, 1, 1, 0, 0}, {16, 20, 1, 0, 24, 0, kPixel, 2}});
  // Opens the bytes and, if that works, reads a corner at three levels. The statuses of the reads
  // are not compared, as damaged pixels may or may not decode; what counts is that the calls
  // return.
  auto tryFile = [](const Bytes& bytes) {
    Chain chain(bytes);
    if (chain.status != 0) return;
    // A damaged georeferencing may spread the tiles far apart: the first
    // 256 x 256 pixels at each level.
    const QXRect scene{0, 0, chain.info.width() - 1, chain.info.height() - 1};
    // The undamaged mosaic has 1 level, so level 2 also takes the path through the decimating
    // stages.
    for (int32_t level = 0; level <= 2; ++level) {
      QXRect at;
      if (chain.stage.mapToLevel(scene, level, &at) != 0) continue;
      // Limits the size of the output, since a damaged size or origin can make the mosaic very
      // large. Smaller scenes keep their own corner.
      at.x1 = std::min(at.x1, 255);
      at.y1 = std::min(at.y1, 255);
      readScene(chain.stage, at, level);
    }
  };
  // Cuts at every length below 64 bytes, starting with an empty file, and at every seventh length
  // after that, which keeps the number of runs down.
  for (size_t n = 0; n < file.size(); n += (n < 64 ? 1 : 7))
    tryFile(Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(n)));
  // A fixed start value makes the 300 damaged files the same in each run, so a failure can be
  // repeated.
  uint32_t state = 12345;
  for (int i = 0; i < 300; ++i) {
    Bytes damaged = file;
    for (int k = 0; k < 3; ++k) {
      state = state * 1103515245u + 12345u;
      // Flips one bit: the higher bits of state choose the byte and three lower ones the bit
      // within it. With (state >> 4) & 7 equal to 3, the mask is 8. The damage starts from a fresh
      // copy of the file in each round, so it does not add up.
      damaged[(state >> 8) % damaged.size()] ^= static_cast<uint8_t>(1u << ((state >> 4) & 7));
    }
    tryFile(damaged);
  }
}

}  // namespace
