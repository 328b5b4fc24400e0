// Writes the seed corpora of the fuzz harnesses with our own KV2 writer:
// OUT/metadata holds metadata blocks, OUT/kv2 small KV2 files behind the
// harnesses' control prefix (the render and plug-in harnesses share them),
// OUT/structured geometry inputs of the structured KV2 harness, OUT/kv3
// KV3 files of our KV3 writer behind the KV3 harness's model byte, and
// OUT/kv3render complete coded KV3 files of our encoder behind the control
// prefix (the KV3 render and plug-in harnesses take them).
//
//   fuzzseeds OUT
#include "tests/fuzz/FuzzControls.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2Writer.h"
#include "tests/support/kv3/KV3Mosaic.h"
#include "tests/support/kv3/KV3Encoder.h"
#include "tests/support/kv3/KV3Writer.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using kv2test::MetadataEntry;

// Owns the numbering of one corpus folder. Whoever fills it shares the same object, so names stay
// distinct across several writer functions, as with `kv3Seeds` and `mosaicSeeds`, which both write
// into one folder.
struct Seeds {
  std::filesystem::path dir;
  int serial = 0;
  // `serial` goes up before the name is built: the first file is seed-001, and afterwards `serial`
  // equals the number of files saved, which `main` prints. A number above 999 simply makes the
  // name longer.
  void save(const std::vector<uint8_t>& bytes) {
    char name[32];
    std::snprintf(name, sizeof name, "seed-%03d", ++serial);
    kv2test::saveFile((dir / name).string(), bytes);
  }
};

// Each entry gives name, type code, dimensions, numbers and strings; text goes in the last list
// and leaves the numbers empty. The dimensions multiply to the value count, as {2, 2} goes with
// four floats, and empty dimensions go with a single value. Several values sit at the edge of
// their type, such as 65535, -32768 and 2147483647, and 4000000000 fits 32 bits only when
// unsigned.
std::vector<MetadataEntry> everyType() {
  return {
      {"IMAGE::A_UINT8", 1, {3}, {1, 2, 255}, {}},
      {"IMAGE::A_UINT16", 2, {2, 1}, {65535, 7}, {}},
      {"IMAGE::A_UINT32", 3, {1}, {4000000000.0}, {}},
      {"IMAGE::A_STRING", 5, {2}, {}, {"first", ""}},
      {"IMAGE::A_FLOAT32", 6, {2, 2}, {0.5, -1.5, 3.25, 1e30}, {}},
      {"IMAGE::A_FLOAT64", 7, {1, 3}, {1.0 / 3.0, -2e300, 0.0}, {}},
      {"IMAGE::A_SINT8", 8, {}, {-128}, {}},
      {"IMAGE::A_SINT16", 9, {1, 1}, {-32768}, {}},
      {"IMAGE::A_SINT32", 10, {2}, {-1, 2147483647}, {}},
  };
}

// Shared by the metadata, KV2 and KV3 seeds, so a change here alters all three corpora. The Y
// resolution is negative, so y falls as the rows go down.
std::vector<MetadataEntry> georeferencing() {
  return {
      {"IMAGE::XY_ORIGIN", 7, {2, 1}, {1000.5, 2000.25}, {}},
      {"IMAGE::X_RESOLUTION", 7, {1, 1}, {0.5}, {}},
      {"IMAGE::Y_RESOLUTION", 7, {1, 1}, {-0.5}, {}},
      {"IMAGE::X_ROTATION", 7, {1, 1}, {0.0}, {}},
      {"IMAGE::Y_ROTATION", 7, {1, 1}, {0.0}, {}},
  };
}

// Saves 13 files: the empty block, all nine types together, each type alone, the georeferencing,
// and a 3 by 4 table with a name. With the single-entry files a fuzzer can vary one type without
// carrying the others along.
void metadataSeeds(Seeds& seeds) {
  seeds.save(kv2test::metadataBlock({}));
  const std::vector<MetadataEntry> all = everyType();
  seeds.save(kv2test::metadataBlock(all));
  for (const MetadataEntry& e : all) seeds.save(kv2test::metadataBlock({e}));
  seeds.save(kv2test::metadataBlock(georeferencing()));
  seeds.save(kv2test::metadataBlock({{"IMAGE::INPUT_LUT", 1, {3, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}},
                                     {"IMAGE::NAME", 5, {1}, {}, {"lookup"}}}));
}

// The same file behind a few control prefixes.
void withControls(Seeds& seeds, const std::vector<uint8_t>& file, const std::vector<fuzzing::Controls>& controls) {
  for (const fuzzing::Controls& c : controls) {
    // The vector starts zeroed, so prefix bytes that `write` leaves alone are 0 and the seeds come
    // out the same on every run. The file must begin exactly at offset `kControlBytes`.
    std::vector<uint8_t> bytes(fuzzing::kControlBytes);
    c.write(bytes.data());
    bytes.insert(bytes.end(), file.begin(), file.end());
    seeds.save(bytes);
  }
}

// Callers vary the mode, level, target and position; the size and strip height stay fixed. The
// height of 24 is no multiple of 7 (3 * 7 + 3), so whole strips do not fill it.
fuzzing::Controls control(uint8_t mode, int8_t level, uint8_t target, uint8_t x = 0, uint8_t y = 0) {
  fuzzing::Controls c;
  c.mode = mode;
  c.level = level;
  c.target = target;
  c.x = x;
  c.y = y;
  c.width = 40;
  c.height = 24;
  c.stripRows = 7;
  return c;
}

// Blocks of 8 by 6 hold code-blocks of 4 by 3, so even images of a few dozen pixels are split into
// several blocks while the seed files stay small.
kv2test::EncodeOptions smallTiles(uint32_t levels, bool brick = false) {
  kv2test::EncodeOptions o;
  o.levels = levels;
  o.step = 0.5f;
  o.tiles = kv2test::tiling(8, 6, 4, 3, brick);
  return o;
}

// Goes from ordinary images of one, three and four bands to special metadata and hand-made
// indices, 24 files in all. Images with ordinary content run through the four controls of
// `variety`; the special ones get one or two chosen for them.
void kv2Seeds(Seeds& seeds) {
  const std::vector<fuzzing::Controls> variety = {control(0, 0, 0), control(2, 1, 1, 64, 32), control(6, 2, 4 | 16),
                                                  control(3, -1, 8 | 2, 128, 128)};
  {
    kv2test::EncodeOptions o = smallTiles(2);
    o.metadata = georeferencing();
    o.metadata.push_back({"IMAGE::BITS_PER_SAMPLE", 2, {1}, {8}, {}});
    withControls(seeds, kv2test::encodeKV2(kv2test::patternImage(24, 17, 1, 3), o), variety);
  }
  withControls(seeds, kv2test::encodeKV2(kv2test::patternImage(19, 13, 3, 4), smallTiles(1, true)), variety);
  withControls(seeds, kv2test::encodeKV2(kv2test::patternImage(12, 10, 4, 5), smallTiles(1)), variety);
  withControls(seeds, kv2test::encodeKV2(kv2test::patternImage(9, 7, 1, 6), smallTiles(0)), {control(1, 0, 0)});
  // Tiny files whose headers claim 2^30 columns, rendered whole.
  for (uint32_t bands : {1u, 3u}) {
    kv2test::EncodedImage claim = kv2test::encodeImage(kv2test::patternImage(12, 5, bands, 9), smallTiles(1));
    // Only the width in the description changes, after encoding: the subbands are still those of
    // the 12 by 5 image, which keeps the file tiny. With three bands a row would have 3 * 2^30 =
    // 3221225472 samples, more than a signed 32-bit integer holds.
    claim.desc.width = uint32_t{1} << 30;
    withControls(seeds, kv2test::writeKV2(claim.desc), {control(8, 1, 0), control(8 | 1, -1, 1)});
  }
  {
    kv2test::EncodeOptions o = smallTiles(1);
    o.dither = false;
    // The values fit each other: 12 bits give 2^12 = 4096 levels, the window spans 4096 and its
    // level is the middle, 2048.
    o.metadata = {{"IMAGE::DATA_TYPE", 3, {1}, {2}, {}},
                  {"IMAGE::BITS_PER_SAMPLE", 2, {1}, {12}, {}},
                  {"IMAGE::DYNAMIC_RANGE_WINDOW", 7, {1}, {4096}, {}},
                  {"IMAGE::DYNAMIC_RANGE_LEVEL", 7, {1}, {2048}, {}},
                  {"IMAGE::DEFAULT_DATA_VALUE", 2, {1}, {0}, {}}};
    withControls(seeds, kv2test::encodeKV2(kv2test::smoothImage(16, 16, 1), o), {control(4, 1, 4), control(5, 0, 0)});
  }
  {
    kv2test::EncodeOptions o = smallTiles(1);
    // The table needs 3 * 4 = 12 values. It shares a file with a no-data value so that one input
    // carries both.
    o.metadata = {{"IMAGE::INPUT_LUT", 1, {3, 4}, {0, 50, 100, 150, 200, 250, 1, 2, 3, 4, 5, 6}, {}},
                  {"IMAGE::NO_DATA_VALUE", 1, {1}, {0}, {}}};
    withControls(seeds, kv2test::encodeKV2(kv2test::patternImage(10, 10, 1, 7), o), {control(7, 0, 1)});
  }
  // Indices straight from the writer: large values, long zero runs, empty
  // code-blocks, and both first version bytes.
  for (const std::array<uint8_t, 3>& version : {std::array<uint8_t, 3>{1, 0, 0}, std::array<uint8_t, 3>{0, 0, 0}}) {
    // Seeded anew for each version, so both files hold the same indices and differ in the version
    // alone. The standard fixes the output of `mt19937` for a given seed, so the indices do not
    // depend on the library.
    std::mt19937 rng(11);
    kv2test::ImageDesc desc = kv2test::makeImage(14, 11, 2, 1);
    desc.version = version;
    for (uint32_t s = 0; s < desc.subbands.size(); ++s) {
      // The size, level count and subband number must match those given to `makeImage` above, or
      // the plane would not have the extent of the subband it fills.
      const kv2test::Extent e = kv2test::subbandSize(14, 11, 2, s);
      std::vector<int32_t> plane(size_t{e.width} * e.height, 0);
      for (int32_t& v : plane) {
        const uint32_t p = rng() % 100;
        // Out of 100 draws, 0 to 59 give zero, 60 to 89 give -15 to 14, 90 to 96 give multiples of
        // 70 from -210 to 210, and 97 to 99 give -20000, 0 or 20000. For example, p = 95 gives (95
        // - 93) * 70 = 140. As 75, 93 and 98 also give zero, about 63 percent of the indices are
        // zero.
        v = p < 60 ? 0 : p < 90 ? static_cast<int32_t>(p) - 75 : p < 97 ? (static_cast<int32_t>(p) - 93) * 70
                                                                          : (static_cast<int32_t>(p) - 98) * 20000;
      }
      // The plane goes in as a bare pointer, so its length must be width times height. Code-blocks
      // of 3 by 2 do not divide a block 5 wide, which leaves narrower ones of 2 columns at its
      // edge.
      desc.subbands[s] = kv2test::tileSubband(e.width, e.height, {plane.data()}, {0.75f}, kv2test::tiling(5, 4, 3, 2));
    }
    desc.withMetadata = true;
    desc.metadata = {{"IMAGE::COLOR_SCHEME", 3, {1}, {3}, {}}, {"IMAGE::NAME", 5, {1}, {}, {"indices"}}};
    withControls(seeds, kv2test::writeKV2(desc), {control(0, 0, 0), control(2, 2, 0)});
  }
}

// The structured harness writes its own files: its seeds are the control
// prefix and the geometry bytes alone (size, levels, bands and flags, block
// and code-block sizes, index seed, version, metadata flags, colour scheme,
// look-up table and no-data flags).
void structuredSeeds(Seeds& seeds) {
  // Each row has 14 bytes in the order given above, and adding or dropping one shifts the meaning
  // of those after it. The rows include extremes: a single pixel with 3 levels, and 47 by 2 pixels
  // with 6 levels.
  const std::vector<std::vector<uint8_t>> geometries = {
      {24, 17, 2, 0, 8, 6, 4, 3, 1, 0, 0, 0, 0, 0},         {19, 13, 1, 1 | 4, 9, 5, 3, 4, 2, 0, 0, 1, 8 | 4, 1 | 6},
      {12, 10, 1, 2 | 8, 7, 7, 7, 7, 3, 0, 0, 3, 8 | 3, 0}, {1, 1, 3, 0, 1, 1, 1, 1, 4, 0, 0, 0, 0, 2},
      {47, 2, 6, 16, 40, 2, 23, 1, 5, 0, 0, 5, 8 | 2, 1},   {5, 40, 4, 1 | 8, 3, 39, 2, 17, 6, 0, 0, 13 | 0x30, 0, 0},
  };
  for (const std::vector<uint8_t>& g : geometries) {
    std::vector<uint8_t> bytes(fuzzing::kControlBytes);
    // `serial` is read before `save` raises it, so the six seeds get modes 0 to 5.
    control(static_cast<uint8_t>(seeds.serial), 1, 0, 32, 16).write(bytes.data());
    bytes.insert(bytes.end(), g.begin(), g.end());
    seeds.save(bytes);
  }
}

// Single images of both storage orders and layouts, every header form of
// the subblock records, with metadata, georeferencing and a no-data pixel;
// each behind a model byte.
void kv3Seeds(Seeds& seeds) {
  // The model byte counts through the eight combinations, 0 to 7, so each layout variant is paired
  // with a different value.
  uint8_t model = 0;
  for (uint8_t layout : {0, 2})
    for (uint8_t order : {5, 2})
      for (uint8_t tag2 : {0, 1}) {
        kv3test::SingleImage image;
        image.info.width = 40;
        image.info.height = 24;
        image.info.levels = 2;
        image.info.bands = 3;
        image.info.parts = 2;
        image.info.blockSize = 8;
        image.info.colorCode = 10;
        image.layout.layout = layout;
        image.layout.order = order;
        image.layout.tag2 = tag2;
        // `hasValue16` and the skip style follow `tag2`, and the extra width follows the layout,
        // so these choices are covered without more loops.
        image.layout.hasValue16 = tag2 == 0;
        image.layout.extraWidth = layout == 2 ? 1 : 4;
        image.layout.skip = tag2 ? kv3test::SkipStyle::kMerged : kv3test::SkipStyle::kCutPerBand;
        image.metadata = georeferencing();
        kv3test::GeoRecord geo;
        geo.flags = 1 | 2 | 8;
        // The corners follow from the size set above: 100 + 40 * 1 = 140 and 200 - 24 * 1 = 176.
        // Change them together with the width and height.
        geo.transform = {100.0, 200.0, 140.0, 176.0, 1.0, -1.0};
        geo.noData = kv3test::PixelValue{5, {0, 0, 0}, std::nullopt};
        image.geo = geo;
        // Leaves out subblocks 0, 4, 8 and so on, keeping three of every four, so the file has
        // gaps where a reader finds no subblock.
        uint32_t i = 0;
        for (auto& [key, sb] : kv3test::everySubblock(kv3test::gridOf(image.info), 4))
          if (i++ % 4) image.subblocks[key] = sb;
        std::vector<uint8_t> bytes = {model++};
        const std::vector<uint8_t> file = kv3test::writeSingleImage(image);
        bytes.insert(bytes.end(), file.begin(), file.end());
        seeds.save(bytes);
      }
}

// Mosaics behind a model byte: KV3 tiles with an embedded KV2 tile of fewer
// levels, abutting and overlapping.
void mosaicSeeds(Seeds& seeds) {
  uint8_t model = 0;
  for (int32_t overlap : {0, 8}) {
    kv3test::Mosaic mosaic;
    for (uint32_t id : {1u, 2u}) {
      kv3test::SingleImage image;
      image.info.width = 24;
      image.info.height = 16;
      image.info.levels = 2;
      image.info.blockSize = 8;
      // Tile 1 covers x from 100 to 124 and tile 2 from 124 to 148, so they meet without a gap;
      // both run from y = 200 down to 184.
      image.geo = kv3test::tileGeoRecord(100.0 + 24.0 * (id - 1), 200.0, 1.0, -1.0, 24, 16);
      image.subblocks = kv3test::everySubblock(kv3test::gridOf(image.info), 3);
      mosaic.tiles.push_back({id, image, {}});
    }
    kv2test::EncodeOptions options;
    options.levels = 1;
    // With overlap 0 the KV2 tile starts at (100, 184), right below the other two. With 8 it
    // starts at (108, 192), reaching 8 rows up into them and, being 32 wide, across their seam at
    // x = 124.
    options.metadata = kv3test::kv2Georeferencing(100.0 + overlap, 200.0 - 16.0 + overlap, 1.0, -1.0);
    mosaic.tiles.push_back({3, std::nullopt, kv2test::encodeKV2(kv2test::patternImage(32, 16, 1), options)});
    std::vector<uint8_t> bytes = {model++};
    const std::vector<uint8_t> file = kv3test::writeMosaic(mosaic);
    bytes.insert(bytes.end(), file.begin(), file.end());
    seeds.save(bytes);
  }
}

// Complete grey and RGB files of every transform kind, layout and order,
// with a crop and a magnification among them; each behind a control prefix.
void kv3RenderSeeds(Seeds& seeds) {
  int serial = 0;
  for (uint16_t bands : {uint16_t{1}, uint16_t{3}})
    for (uint8_t layout : {0, 2})
      for (uint8_t order : {5, 2}) {
        kv3test::EncodeOptions o;
        o.levels = 2;
        o.blockSize = 8;
        // RGB takes its code from the order (10 or 4), grey from the layout (19 or 1), so four
        // codes are spread over the eight files.
        o.transformCode = bands == 3 ? (order == 5 ? 10 : 4) : (layout == 2 ? 19 : 1);
        o.sampleBits = layout == 2 && bands == 1 ? 16 : 8;
        // The 16-bit files use values up to 4095 only. The same limit goes to `smoothImage` below,
        // so the samples keep within the maximum the encoder is told.
        o.maxValue = o.sampleBits == 16 ? 4095 : 255;
        o.layout.layout = layout;
        o.layout.order = order;
        o.layout.hasValue16 = order == 5;
        o.layout.skip = layout == 2 ? kv3test::SkipStyle::kPerSubblock : kv3test::SkipStyle::kMerged;
        // File 3 is the grey 16-bit one with layout 2 and order 2; the crop applies to it alone.
        if (serial == 3) o.crop = kv3test::Crop{3, 2, 27, 17, 0};
        const std::vector<kv3test::Plane> image = kv3test::smoothImage(30, 21, bands, 0, static_cast<int32_t>(o.maxValue));
        const std::vector<uint8_t> file = kv3test::encodeKV3(image, o).file;
        fuzzing::Controls c;
        c.mode = static_cast<uint8_t>(serial);
        // Runs through -2, -1, 0, 1, 2 and starts again at file 5, so both signs occur.
        c.level = static_cast<int8_t>(serial % 5 - 2);
        // The cast wraps for the last file: 7 * 40 = 280 becomes 280 - 256 = 24. The other
        // products fit a byte.
        c.x = static_cast<uint8_t>(serial * 40);
        c.y = static_cast<uint8_t>(serial * 24);
        c.width = static_cast<uint8_t>(20 + serial * 5);
        c.height = static_cast<uint8_t>(15 + serial * 3);
        c.stripRows = static_cast<uint8_t>(serial * 7);
        c.target = static_cast<uint8_t>(serial);
        std::vector<uint8_t> bytes(fuzzing::kControlBytes);
        c.write(bytes.data());
        bytes.insert(bytes.end(), file.begin(), file.end());
        seeds.save(bytes);
        ++serial;
      }
}

}  // namespace

// Exit code 2 means wrong usage, 1 a failure reported by an exception, and 0 that the writers ran
// to the end.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzzseeds OUT\n");
    return 2;
  }
  try {
    const std::filesystem::path out = argv[1];
    Seeds metadata{out / "metadata"};
    Seeds kv2{out / "kv2"};
    Seeds structured{out / "structured"};
    Seeds kv3{out / "kv3"};
    Seeds kv3render{out / "kv3render"};
    // Runs before the first save, since the seeds go straight into these folders. Existing folders
    // are accepted and missing parents are made; a failure throws and ends in the handler below.
    for (const Seeds* s : {&metadata, &kv2, &structured, &kv3, &kv3render})
      std::filesystem::create_directories(s->dir);
    metadataSeeds(metadata);
    kv2Seeds(kv2);
    structuredSeeds(structured);
    kv3Seeds(kv3);
    // Continues the numbering of `kv3Seeds`: its eight files come first, so the mosaics are
    // seed-009 and seed-010.
    mosaicSeeds(kv3);
    kv3RenderSeeds(kv3render);
    std::printf("%d metadata seeds, %d KV2 seeds, %d structured seeds, %d KV3 seeds, %d KV3 render seeds in %s\n",
                metadata.serial, kv2.serial, structured.serial, kv3.serial, kv3render.serial, argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzzseeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
