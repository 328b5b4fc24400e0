// KV2 decoding speed: writer-made 4096 x 4096 grey and RGB images decoded
// through the render stage into 8-bit grey and 24-bit buffers, at full
// resolution, at level 3 and as a 1024 x 1024 region; reports megapixels of
// output per second.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr uint32_t kSize = 4096;

struct Image {
  std::unique_ptr<kv2test::TestStream> stream;
  std::unique_ptr<QXKV2ImageReader> reader;
  std::unique_ptr<QXRenderStage> stage;
};

// The images are made once, on first use.
Image& image(uint32_t bands) {
  static std::map<uint32_t, Image> images;
  Image& im = images[bands];
  if (!im.stage) {
    registerPixelConverters(&images);
    kv2test::EncodeOptions options;
    options.levels = 5;
    options.step = 1.0f;
    im.stream = std::make_unique<kv2test::TestStream>(
        kv2test::encodeKV2(kv2test::patternImage(kSize, kSize, bands, 7), options));
    im.stream->open();
    im.reader = std::make_unique<QXKV2ImageReader>(im.stream.get(), nullptr, 0);
    im.stage.reset(im.reader->createRenderStage());
  }
  return im;
}

void decode(benchmark::State& state, uint32_t bands, const QXRect& scene, int32_t level) {
  Image& im = image(bands);
  kv2test::RenderTarget target;
  const int32_t bgr[3] = {2, 1, 0};
  if (bands != 1) {
    target.colorSpace = 0;
    target.bandMap = bgr;
  }
  for (auto _ : state) benchmark::DoNotOptimize(kv2test::renderScene(*im.stage, scene, level, target));
  const double pixels = static_cast<double>(scene.width()) * static_cast<double>(scene.height());
  state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

constexpr int32_t kLast = kSize - 1;
constexpr int32_t kLevel3Last = kSize / 8 - 1;

void BM_GreyFull(benchmark::State& s) { decode(s, 1, QXRect{0, 0, kLast, kLast}, 0); }
void BM_GreyLevel3(benchmark::State& s) { decode(s, 1, QXRect{0, 0, kLevel3Last, kLevel3Last}, 3); }
void BM_GreyRegion1024(benchmark::State& s) { decode(s, 1, QXRect{1536, 1536, 2559, 2559}, 0); }
void BM_RgbFull(benchmark::State& s) { decode(s, 3, QXRect{0, 0, kLast, kLast}, 0); }
void BM_RgbLevel3(benchmark::State& s) { decode(s, 3, QXRect{0, 0, kLevel3Last, kLevel3Last}, 3); }
void BM_RgbRegion1024(benchmark::State& s) { decode(s, 3, QXRect{1536, 1536, 2559, 2559}, 0); }

BENCHMARK(BM_GreyFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GreyLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreyRegion1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RgbLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbRegion1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
