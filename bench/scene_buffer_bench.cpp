// A whole render into a bitmap-like scene buffer: strips of each source
// layout the decoders produce, converted into 8-bit grey or blue-green-red
// rows padded to 4 bytes.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/scene/QXSceneBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kSide = 1024;

QXPixelProps bitmapProps(int32_t space) {
  QXPixelProps p(0, space, kQXDataUInt8);
  if (space == kQXColorRGB) {
    const int32_t bgr[] = {2, 1, 0};
    p.setBandMap(bgr);
  }
  p.setRowAlignment(4);
  return p;
}

// Renders the scene window by window from one strip of samples that is
// large enough for any window.
void render(benchmark::State& state, const QXPixelProps& target, const QXPixelProps& strip, int32_t stripStride,
            int32_t bytesPerPixel) {
  registerPixelConverters(&state);
  std::vector<uint8_t> samples(static_cast<size_t>(stripStride) * 128 * 4, 0);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 31 + 7);
  std::vector<uint8_t> bitmap(static_cast<size_t>(kSide) * ((kSide * bytesPerPixel + 3) / 4 * 4));
  for (auto _ : state) {
    QXSceneBuffer buffer(target, bitmap.data());
    buffer.setScene(QXScene(0, 0, kSide - 1, kSide - 1, 0));
    buffer.reset();
    while (buffer.hasWindow()) {
      const int32_t rows = static_cast<int32_t>(buffer.window().height());
      buffer.copyFrom(samples.data(), QXImageDims(kSide, rows), stripStride, strip, QXScenePoint{0, 0, 0});
      buffer.advance();
    }
    buffer.endStrip();
    benchmark::DoNotOptimize(bitmap.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  releasePixelConverters(&state);
}

void BM_GreyCopy(benchmark::State& state) {
  const QXPixelProps grey = bitmapProps(kQXColorGray);
  render(state, grey, grey, kSide, 1);
}

void BM_Rgb8IntoBgr(benchmark::State& state) {
  render(state, bitmapProps(kQXColorRGB), QXPixelProps(0, kQXColorRGB, kQXDataUInt8), kSide * 3, 3);
}

void BM_Rgb16IntoBgr(benchmark::State& state) {
  render(state, bitmapProps(kQXColorRGB), QXPixelProps(0, kQXColorRGB, kQXDataUInt16), kSide * 6, 3);
}

// Float planes of 8-bit range, one after the other, as the older decoder
// hands them.
void BM_PlanarFloatIntoBgr(benchmark::State& state) {
  QXPixelProps planes(1, kQXColorRGB, kQXDataFloat32);
  planes.setBitsPerSample(8);
  const int32_t planeFloats = kSide * 128;
  const int32_t offsets[] = {0, planeFloats, 2 * planeFloats};
  planes.setBandMap(offsets);
  render(state, bitmapProps(kQXColorRGB), planes, kSide * 4, 3);
}

}  // namespace

BENCHMARK(BM_GreyCopy);
BENCHMARK(BM_Rgb8IntoBgr);
BENCHMARK(BM_Rgb16IntoBgr);
BENCHMARK(BM_PlanarFloatIntoBgr);

BENCHMARK_MAIN();
