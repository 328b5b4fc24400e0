// The KV3 coefficient decoder over the code-blocks of a writer-coded
// 4096 x 4096 grey image (lossless, 64 x 64 code-blocks, 5 levels): output
// in samples per second, input in bytes per second; and the 5/3 synthesis
// of the whole plane at level 0 (full resolution) and level 3, in pixels per
// second (and sample visits per second: samples times the bit-planes coded
// for them, one pass each). Single-threaded.
#include "raster/kv3/QXKV3CodeBlockDecoder.h"
#include "raster/kv3/QXKV3Synthesis.h"
#include "tests/raster/kv3/KV3CoderDoubles.h"
#include "tests/support/kv3/KV3CoefficientCoder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kSide = 4096;
constexpr uint32_t kLevels = 5;
constexpr uint32_t kBlock = 64;

struct Block {
  uint8_t subband;
  uint32_t position;
  uint16_t width, height;
  std::unique_ptr<QXKV3SegmentTable> table;
  int32_t* out;
  uint32_t stride;
};

struct Fixture {
  kv3test::CoefficientImage coded;
  kv3coder::MemoryBlockSource source;
  kv3coder::PlaneRowSource rows;  // decoded subbands, for the synthesis
  std::vector<Block> blocks;
  uint64_t samples = 0;
  uint64_t bytes = 0;
  uint64_t visits = 0;  // samples times the bit-planes coded for them

  Fixture() {
    // A smooth image with texture and noise, 8-bit.
    kv3test::Plane image(kSide, kSide);
    std::mt19937 rng(1);
    for (uint32_t y = 0; y < kSide; ++y) {
      for (uint32_t x = 0; x < kSide; ++x) {
        const int32_t v = static_cast<int32_t>(128 + 60 * ((x / 97 + y / 61) % 3 - 1) + ((x * 3 + y * 5) % 40) +
                                               static_cast<int32_t>(rng() % 9)) -
                          20;
        image.at(x, y) = std::clamp(v, 0, 255);
      }
    }
    kv3test::CoefficientOptions opt;
    opt.levels = kLevels;
    opt.blockSize = kBlock;
    coded = kv3test::codeCoefficients({image}, opt);
    kv3coder::putAll(source, coded);
    for (const kv3test::CodedSegment& s : coded.segments) bytes += s.bytes.size();
    const QXKV3ComponentTransform none(1, 0, 255, 1);
    kv3coder::decodeSubbands(source, kSide, kSide, kLevels, 1, kBlock, none, rows.subbands);

    // Every block with its segments collected once, so that the benchmark
    // times the decode itself.
    QXKV3CodeBlockDecoder dec;
    for (uint32_t s = 0; s < rows.subbands.size(); ++s) {
      kv3test::Plane& p = rows.subbands[s][0];
      const uint32_t across = kv3test::blocksAlong(p.width, kBlock);
      const uint32_t down = kv3test::blocksAlong(p.height, kBlock);
      for (uint32_t r = 0; r < down; ++r) {
        for (uint32_t c = 0; c < across; ++c) {
          Block b;
          b.subband = static_cast<uint8_t>(s);
          b.position = r * across + c;
          b.width = static_cast<uint16_t>(std::min(kBlock, p.width - c * kBlock));
          b.height = static_cast<uint16_t>(std::min(kBlock, p.height - r * kBlock));
          b.table = std::make_unique<QXKV3SegmentTable>(1);
          dec.reset(b.subband, b.position, b.width, b.height, QXRect{0, 0, b.width - 1, b.height - 1}, 1);
          dec.collectSegments(source, *b.table);
          b.out = p.samples.data() + static_cast<size_t>(r) * kBlock * p.width + c * kBlock;
          b.stride = p.width;
          samples += static_cast<uint64_t>(b.width) * b.height;
          const QXKV3SegmentList& list = b.table->list(0);
          if (list.firstSegment() >= 0)
            visits += static_cast<uint64_t>(list.lastPresent() - std::max<int>(list.firstSegment(), 1) + 1) * b.width *
                      b.height;
          blocks.push_back(std::move(b));
        }
      }
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CodeBlockDecoder(benchmark::State& state) {
  Fixture& f = fixture();
  QXKV3CodeBlockDecoder dec;
  for (auto _ : state) {
    for (Block& b : f.blocks) {
      dec.reset(b.subband, b.position, b.width, b.height, QXRect{0, 0, b.width - 1, b.height - 1}, 1);
      dec.decodeInto(*b.table, &b.out, 1, b.stride);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.samples));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bytes));
  state.counters["Msamples/s"] =
      benchmark::Counter(static_cast<double>(f.samples) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["Mvisits/s"] =
      benchmark::Counter(static_cast<double>(f.visits) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s in"] =
      benchmark::Counter(static_cast<double>(f.bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CodeBlockDecoder)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole plane at a level: 0 full resolution, 3 an eighth of it.
void BM_Synthesis(benchmark::State& state) {
  Fixture& f = fixture();
  const uint32_t reduction = static_cast<uint32_t>(state.range(0));
  const uint32_t c = kLevels - reduction;
  const uint32_t side = (kSide + (1u << reduction) - 1) >> reduction;
  std::vector<int32_t> strip(static_cast<size_t>(side) * 16);
  int32_t* plane = strip.data();
  for (auto _ : state) {
    QXKV3Synthesis syn(1, c, side, side, QXRect{0, 0, static_cast<int32_t>(side) - 1, static_cast<int32_t>(side) - 1},
                       side, side, f.rows);
    for (uint32_t y = 0; y < side; y += 16) syn.nextRows(&plane, std::min(16u, side - y));
    benchmark::DoNotOptimize(strip.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(side) * side / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Synthesis)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
