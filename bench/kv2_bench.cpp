// KV2 decoding speed: images decoded through the render stage into 8-bit
// grey and 24-bit buffers, at full resolution, at level 3 and as a
// 1024 x 1024 region. Reports megapixels of output per second over repeated
// renders of one stage, minor page faults per render (minflt), the time and
// faults of a fresh stage's first render (first_ms, first_minflt), the pages
// of the output bitmap (outpages) and the peak resident memory of the case
// (peakMB). A case's first render depends on what the process did before:
// run one case per process (--benchmark_filter) for figures of a fresh
// process.
//
// Two kinds of image:
// - Pattern: a writer-made 4096 x 4096 smooth pattern (grey and RGB), in
//   memory, 64 x 64 blocks.
// - Aerial: an aerial-like image (tests/support/kv2/KV2AerialImage.h) coded at
//   about 1 bit per pixel with one block record per subband, read from a file
//   as the plug-in reads it. Grey and RGB 4096 x 4096, and a grey
//   16384 x 16384 image whose 1024 x 1024 region is the same as the 4096 x
//   4096 one's. The files are made on first use and kept in the folder named
//   by KV2_BENCH_DIR (default: kv2_bench_images in the system's temporary
//   folder); the large one takes a few minutes and a few GB to make.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/io/QXStdioStream.h"
#include "raster/framework/io/QXStreamHelpers.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "tests/support/kv2/KV2AerialImage.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace {

constexpr uint32_t kSize = 4096;
constexpr uint32_t kLargeSize = 16384;
// The quantisation step that codes the aerial image at about 1 bit per pixel.
constexpr float kAerialStep = 13.0f;

struct Image {
  std::unique_ptr<QXStream> stream;
  std::unique_ptr<QXKV2ImageReader> reader;
  std::unique_ptr<QXRenderStage> stage;
  uint64_t fileBytes = 0;
  uint32_t width = 0;
};

void openStage(Image& im) {
  im.stream->open();
  im.reader = std::make_unique<QXKV2ImageReader>(im.stream.get(), nullptr, 0);
  im.stage.reset(im.reader->createRenderStage());
}

// The pattern images are made once, in memory.
Image& patternImage(uint32_t bands) {
  static std::map<uint32_t, Image> images;
  Image& im = images[bands];
  if (!im.stage) {
    registerPixelConverters(&images);
    kv2test::EncodeOptions options;
    options.levels = 5;
    options.step = 1.0f;
    std::vector<uint8_t> bytes = kv2test::encodeKV2(kv2test::patternImage(kSize, kSize, bands, 7), options);
    im.fileBytes = bytes.size();
    im.width = kSize;
    im.stream = std::make_unique<kv2test::TestStream>(std::move(bytes));
    openStage(im);
  }
  return im;
}

std::filesystem::path imageFolder() {
  const char* dir = std::getenv("KV2_BENCH_DIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path() / "kv2_bench_images";
}

// The aerial images are made once and kept as files.
Image& aerialImage(uint32_t size, uint32_t bands) {
  static std::map<std::pair<uint32_t, uint32_t>, Image> images;
  Image& im = images[{size, bands}];
  if (!im.stage) {
    registerPixelConverters(&images);
    const std::filesystem::path folder = imageFolder();
    std::filesystem::create_directories(folder);
    const std::filesystem::path path =
        folder / ("aerial-" + std::to_string(size) + (bands == 1 ? "-grey" : "-rgb") + "-v1.kv2");
    if (!std::filesystem::exists(path)) {
      kv2test::EncodeOptions options;
      options.levels = 6;
      options.step = kAerialStep;
      // One block record per subband, 32 x 32 code-blocks.
      options.tiles.blockWidth = options.tiles.blockHeight = size;
      const std::filesystem::path part = path.string() + ".part";
      kv2test::saveFile(part.string(), kv2test::encodeKV2(kv2test::aerialImage(size, size, bands), options));
      std::filesystem::rename(part, path);
    }
    im.fileBytes = std::filesystem::file_size(path);
    im.width = size;
    im.stream.reset(openStdioStreamByPath(path.string().c_str()));
    if (!im.stream) throw std::runtime_error("cannot open " + path.string());
    openStage(im);
  }
  return im;
}

// Peak resident memory since the last reset, in bytes: the kernel's
// high-water mark, reset per case where the kernel allows it, else the
// process's peak.
void resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  if (clear) clear << "5";
}
double peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void decode(benchmark::State& state, Image& im, uint32_t bands, const QXRect& scene, int32_t level) {
  kv2test::RenderTarget target;
  const int32_t bgr[3] = {2, 1, 0};
  if (bands != 1) {
    target.colorSpace = 0;
    target.bandMap = bgr;
  }
  // The first time a case runs it takes a fresh stage, whose first render
  // (which sizes the stage's buffers) is counted on its own; the harness
  // runs a case more than once, and later runs go on with that stage.
  struct First {
    double ms;
    long faults;
  };
  static std::map<std::tuple<const Image*, int32_t, int32_t, int32_t>, First> firsts;
  const auto key = std::make_tuple(&im, level, scene.x0, scene.x1);
  resetPeakResident();
  if (!firsts.count(key)) {
    im.stage.reset(im.reader->createRenderStage());
    const long before = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(kv2test::renderScene(*im.stage, scene, level, target));
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    firsts[key] = First{ms, minorFaults() - before};
  } else {
    benchmark::DoNotOptimize(kv2test::renderScene(*im.stage, scene, level, target));
  }
  state.counters["first_ms"] = firsts[key].ms;
  state.counters["first_minflt"] = static_cast<double>(firsts[key].faults);
  const long faults = minorFaults();
  for (auto _ : state) benchmark::DoNotOptimize(kv2test::renderScene(*im.stage, scene, level, target));
  const double pixels = static_cast<double>(scene.width()) * static_cast<double>(scene.height());
  state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["minflt"] =
      benchmark::Counter(static_cast<double>(minorFaults() - faults), benchmark::Counter::kAvgIterations);
  // The pages of the output bitmap each render writes, for comparison.
  state.counters["outpages"] = pixels * bands / 4096.0;
  state.counters["peakMB"] = peakResidentBytes() / 1e6;
  state.counters["bpp"] = 8.0 * static_cast<double>(im.fileBytes) / (static_cast<double>(im.width) * im.width);
}

constexpr int32_t kLast = kSize - 1;
constexpr int32_t kLevel3Last = kSize / 8 - 1;
const QXRect kFull{0, 0, kLast, kLast};
const QXRect kLevel3{0, 0, kLevel3Last, kLevel3Last};
const QXRect kRegion{1536, 1536, 2559, 2559};

void BM_PatternGreyFull(benchmark::State& s) { decode(s, patternImage(1), 1, kFull, 0); }
void BM_PatternGreyLevel3(benchmark::State& s) { decode(s, patternImage(1), 1, kLevel3, 3); }
void BM_PatternGreyRegion1024(benchmark::State& s) { decode(s, patternImage(1), 1, kRegion, 0); }
void BM_PatternRgbFull(benchmark::State& s) { decode(s, patternImage(3), 3, kFull, 0); }
void BM_PatternRgbLevel3(benchmark::State& s) { decode(s, patternImage(3), 3, kLevel3, 3); }
void BM_PatternRgbRegion1024(benchmark::State& s) { decode(s, patternImage(3), 3, kRegion, 0); }

void BM_AerialGreyFull(benchmark::State& s) { decode(s, aerialImage(kSize, 1), 1, kFull, 0); }
void BM_AerialGreyLevel3(benchmark::State& s) { decode(s, aerialImage(kSize, 1), 1, kLevel3, 3); }
void BM_AerialGreyRegion1024(benchmark::State& s) { decode(s, aerialImage(kSize, 1), 1, kRegion, 0); }
void BM_AerialGrey16kRegion1024(benchmark::State& s) { decode(s, aerialImage(kLargeSize, 1), 1, kRegion, 0); }
void BM_AerialRgbFull(benchmark::State& s) { decode(s, aerialImage(kSize, 3), 3, kFull, 0); }
void BM_AerialRgbLevel3(benchmark::State& s) { decode(s, aerialImage(kSize, 3), 3, kLevel3, 3); }
void BM_AerialRgbRegion1024(benchmark::State& s) { decode(s, aerialImage(kSize, 3), 3, kRegion, 0); }

BENCHMARK(BM_PatternGreyFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PatternGreyLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternGreyRegion1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternRgbFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PatternRgbLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternRgbRegion1024)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_AerialGreyFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AerialGreyLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AerialGreyRegion1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AerialGrey16kRegion1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AerialRgbFull)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AerialRgbLevel3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AerialRgbRegion1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
