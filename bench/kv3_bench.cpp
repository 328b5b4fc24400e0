// KV3 rendering through the reader, the strip stage and the render stage,
// in megapixels of output per second, single-threaded: writer-made 4096 x
// 4096 grey and RGB images (lossless, 64 x 64 code-blocks, 5 levels) at full
// resolution, at level 3 and for a 1024 x 1024 region; and the same region
// of a 16384 x 16384 grey image beside it, whose cost must not grow with the
// image (its top left quarter of every subband holds the 4096 image's
// code-blocks, the rest is zero). Beside the grey image, a 2 x 2 mosaic of
// writer-made 2048 x 2048 grey tiles holding the same pixels (the same
// three cases, at about the same cost), and a mosaic of the same tiles of
// which the last three have 2 levels, rendered at level 3 (one beyond their
// own) through their decimating stages.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv3/QXKV3ImageReader.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv3/KV3Encoder.h"
#include "tests/support/kv3/KV3Mosaic.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 4096;
constexpr uint32_t kLargeSide = 16384;
constexpr uint32_t kLevels = 5;
constexpr uint16_t kBlock = 64;

struct Opened {
  kv3test::Bytes file;
  std::unique_ptr<kv2test::TestStream> stream;
  std::unique_ptr<QXKV3ImageReader> reader;
  std::unique_ptr<QXRenderStage> stage;

  void open() {
    stream = kv3test::openedStream(file);
    reader = std::make_unique<QXKV3ImageReader>(stream.get(), nullptr, true, 0);
    stage.reset(reader->createRenderStage());
  }
};

std::vector<kv3test::Plane> image(uint16_t bands) { return kv3test::smoothImage(kSide, kSide, bands, 0, 255, 3); }

Opened& opened(uint16_t bands) {
  static std::map<uint16_t, Opened> files;
  Opened& o = files[bands];
  if (!o.reader) {
    kv3test::EncodeOptions options;
    options.levels = kLevels;
    options.blockSize = kBlock;
    options.transformCode = bands == 3 ? 10 : 1;
    o.file = kv3test::encodeKV3(image(bands), options).file;
    o.open();
  }
  return o;
}
Opened& grey() { return opened(1); }
Opened& rgb() { return opened(3); }

// The 4096 image's code-blocks at the same block rows and columns of a
// 16384 x 16384 image's subbands.
Opened& large() {
  static Opened o;
  if (!o.reader) {
    kv3test::CoefficientOptions c;
    c.levels = kLevels;
    c.blockSize = kBlock;
    const kv3test::CoefficientImage coded = kv3test::codeCoefficients(image(1), c);
    kv3test::SingleImage file;
    file.info.width = file.info.height = kLargeSide;
    file.info.levels = kLevels;
    file.info.parts = 32;
    file.info.colorTransform = 1;
    file.info.blockSize = kBlock;
    const kv3test::Grid big = kv3test::gridOf(file.info);
    kv3test::ImageInfo smallInfo = file.info;
    smallInfo.width = smallInfo.height = kSide;
    const kv3test::Grid little = kv3test::gridOf(smallInfo);
    for (const kv3test::CodedSegment& s : coded.segments) {
      const uint64_t across = little.blocks(s.subband).first;
      const uint64_t row = s.position / across, column = s.position % across;
      const uint32_t position = static_cast<uint32_t>(row * big.blocks(s.subband).first + column);
      kv3test::Subblock sb;
      sb.data = s.bytes;
      file.subblocks[kv3test::SubblockKey{s.subband, position, s.band, s.part}] = std::move(sb);
    }
    o.file = kv3test::writeSingleImage(file);
    o.open();
  }
  return o;
}

// The grey image cut into 2 x 2 tiles of kSide / 2, each coded on its own
// with the given levels (the first with kLevels), georeferenced at its place.
kv3test::Bytes mosaicFile(uint32_t otherLevels) {
  constexpr uint32_t half = kSide / 2;
  constexpr double pixel = 1.0;
  const kv3test::Plane whole = image(1)[0];
  kv3test::Mosaic m;
  uint32_t id = 1;
  for (uint32_t row = 0; row < 2; ++row)
    for (uint32_t column = 0; column < 2; ++column) {
      kv3test::Plane tile(half, half);
      for (uint32_t y = 0; y < half; ++y)
        for (uint32_t x = 0; x < half; ++x) tile.at(x, y) = whole.at(column * half + x, row * half + y);
      kv3test::EncodeOptions options;
      options.levels = id == 1 ? kLevels : otherLevels;
      options.blockSize = kBlock;
      options.transformCode = 1;
      options.geo = kv3test::tileGeoRecord(pixel * column * half, -pixel * row * half, pixel, -pixel, half, half);
      m.tiles.push_back({id++, kv3test::encodeKV3({tile}, options).image, {}});
    }
  return kv3test::writeMosaic(m);
}

Opened& mosaicOf(uint32_t otherLevels) {
  static std::map<uint32_t, Opened> files;
  Opened& o = files[otherLevels];
  if (!o.reader) {
    o.file = mosaicFile(otherLevels);
    o.open();
  }
  return o;
}
Opened& mosaic() { return mosaicOf(kLevels); }
// Three tiles of 2 levels: level 3 is one beyond their own.
Opened& decimatedMosaic() { return mosaicOf(2); }

void render(benchmark::State& state, Opened& (*file)(), const QXRect& scene, int32_t level) {
  registerPixelConverters();
  Opened* opened = nullptr;
  kv2test::RenderTarget target;
  try {
    opened = &file();
    target.colorSpace = opened->reader->numBands() == 1 ? 3 : 0;
    benchmark::DoNotOptimize(kv2test::renderScene(*opened->stage, scene, level, target));
  } catch (const QXUtilException& e) {
    state.SkipWithError(("refused with " + std::to_string(e.code())).c_str());
    return;
  }
  Opened& o = *opened;
  for (auto _ : state) benchmark::DoNotOptimize(kv2test::renderScene(*o.stage, scene, level, target));
  const double pixels = static_cast<double>(scene.width()) * static_cast<double>(scene.height());
  state.counters["MP/s"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

const QXRect kWhole{0, 0, kSide - 1, kSide - 1};
const QXRect kLevel3{0, 0, kSide / 8 - 1, kSide / 8 - 1};
const QXRect kRegion{1536, 1536, 2559, 2559};
const QXRect kLargeRegion{1536, 1536, 2559, 2559};

void BM_GreyFull(benchmark::State& s) { render(s, grey, kWhole, 0); }
void BM_GreyLevel3(benchmark::State& s) { render(s, grey, kLevel3, 3); }
void BM_GreyRegion(benchmark::State& s) { render(s, grey, kRegion, 0); }
void BM_MosaicFull(benchmark::State& s) { render(s, mosaic, kWhole, 0); }
void BM_MosaicLevel3(benchmark::State& s) { render(s, mosaic, kLevel3, 3); }
void BM_MosaicRegion(benchmark::State& s) { render(s, mosaic, kRegion, 0); }
void BM_MosaicDecimatedLevel3(benchmark::State& s) { render(s, decimatedMosaic, kLevel3, 3); }
void BM_RgbFull(benchmark::State& s) { render(s, rgb, kWhole, 0); }
void BM_RgbLevel3(benchmark::State& s) { render(s, rgb, kLevel3, 3); }
void BM_RgbRegion(benchmark::State& s) { render(s, rgb, kRegion, 0); }
void BM_LargeGreyRegion(benchmark::State& s) { render(s, large, kLargeRegion, 0); }

BENCHMARK(BM_GreyFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GreyLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreyRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeGreyRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MosaicFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MosaicLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MosaicRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MosaicDecimatedLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RgbLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbRegion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
