// Colour conversion speed, in megapixels per second, for strips of the size
// the decoders hand to a scene buffer, converted into a 24-bit
// blue-green-red row as the plug-in's bitmaps hold it.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/pixels/QXConverterRegistry.h"
#include "raster/framework/pixels/QXPixelConverter.h"
#include "raster/framework/pixels/QXPixelProps.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kRows = 128;

template <class T>
constexpr int32_t dataTypeOf() {
  if constexpr (sizeof(T) == 1) return 0;
  if constexpr (sizeof(T) == 2) return 1;
  return 10;
}

// A strip of pixels that walks through the whole sample range.
template <class S>
std::vector<S> strip(int32_t bands) {
  std::vector<S> samples(static_cast<size_t>(kWidth) * kRows * bands);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<S>((i * 37 + i / 7) % 251);
  return samples;
}

template <class S>
void convertIntoBgr(benchmark::State& state, int32_t sourceSpace) {
  registerPixelConverters();
  int32_t rgb = 0;
  QXPixelProps destination(0, rgb, 0);
  const int32_t bgr[3] = {2, 1, 0};
  destination.setBandMap(bgr);
  QXPixelProps source(0, sourceSpace, dataTypeOf<S>());
  if (dataTypeOf<S>() == 10) source.setBitsPerSample(8);  // float strips of 8-bit images
  const int32_t sourceBands = source.bandCount();
  const std::vector<S> in = strip<S>(sourceBands);
  const int32_t rowStride = (kWidth * 3 + 3) / 4 * 4;
  std::vector<uint8_t> out(static_cast<size_t>(rowStride) * kRows);

  for (auto _ : state) {
    // A converter per strip, as the scene buffer makes one.
    std::unique_ptr<QXPixelConverter> converter = QXConverterRegistry::createConverter(destination, source);
    converter->setSource(in.data(), kWidth, kRows, kWidth * sourceBands * static_cast<int32_t>(sizeof(S)), source);
    converter->setDestination(out.data(), kWidth, kRows, rowStride, destination);
    converter->convert();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kWidth) * kRows * 1e-6 * state.iterations(),
                                              benchmark::Counter::kIsRate);
}

// Float YIQ of 8 bits, as the older decoder delivers colour strips.
void YiqFloatToBgr8(benchmark::State& state) { convertIntoBgr<float>(state, 10); }
void YiqToBgr8(benchmark::State& state) { convertIntoBgr<uint8_t>(state, 10); }
// 8-bit CMYK through L*a*b*.
void CmykToBgr8(benchmark::State& state) { convertIntoBgr<uint8_t>(state, 2); }
void YiqkFloatToBgr8(benchmark::State& state) { convertIntoBgr<float>(state, 11); }

BENCHMARK(YiqFloatToBgr8);
BENCHMARK(YiqToBgr8);
BENCHMARK(CmykToBgr8);
BENCHMARK(YiqkFloatToBgr8);

}  // namespace

BENCHMARK_MAIN();
