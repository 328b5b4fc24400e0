// Entropy decoding of KV2 code-blocks, the inner loop of KV2 decoding: a
// 64 x 64 code-block of typical detail-band indices (mostly zero runs and
// small literals), decoded whole and in two resumed halves.
#include "raster/kv2/QXKV2EntropyDecoder.h"
#include "tests/support/kv2/KV2Writer.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int32_t kSide = 64;

struct CodedBlock {
  kv2test::HuffmanDesc desc;
  std::vector<uint8_t> bytes;
};

// zeroPercent: share of zero indices; the rest are small, with a few large.
CodedBlock makeBlock(int zeroPercent) {
  // The fixed seed makes each call with the same zeroPercent yield the same samples, so runs stay
  // comparable.
  std::mt19937 rng(1);
  std::vector<int32_t> samples(kSide * kSide);
  for (int32_t& v : samples) {
    const int p = static_cast<int>(rng() % 100);
    // With zeroPercent 60, p gives 60% zeros, 37% values from -8 to 8 and 3% from -1000 to 999.
    // The small range includes 0 too, so the true share of zeros is about 62%. The casts come
    // before the subtraction because rng() is unsigned and would wrap.
    v = p < zeroPercent ? 0 : p < 97 ? static_cast<int32_t>(rng() % 17) - 8 : static_cast<int32_t>(rng() % 2000) - 1000;
  }
  const auto tokens = kv2test::tokenize(samples.data(), samples.size());
  CodedBlock block{kv2test::huffmanFor(tokens), {}};
  block.bytes = kv2test::encodeCodeBlock(tokens, block.desc);
  block.bytes.push_back(0xFF);
  block.bytes.push_back(0xAA);
  return block;
}

void BM_DecodeCodeBlock(benchmark::State& state) {
  const CodedBlock block = makeBlock(static_cast<int>(state.range(0)));
  // Built before the loop, so the timing covers decoding alone.
  const QXKV2HuffmanTable table(block.desc.counts.data(), block.desc.symbols.data(),
                                static_cast<uint32_t>(block.desc.symbols.size()));
  std::vector<int32_t> out(kSide * kSide);
  for (auto _ : state) {
    // Both rectangles have inclusive corners, 0 to 63, and here the wanted area is the whole
    // block.
    decodeKV2CodeBlock(table, block.bytes, out.data(), 0, 0, kSide - 1, kSide - 1, 0, 0, kSide - 1, kSide - 1,
                       nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.bytes.size()));
}
BENCHMARK(BM_DecodeCodeBlock)->Arg(30)->Arg(60)->Arg(90);

// Uses the same block as the Arg(60) case above, so the gap in items per second is the cost of
// stopping and resuming.
void BM_DecodeCodeBlockInTwoStrips(benchmark::State& state) {
  const CodedBlock block = makeBlock(60);
  const QXKV2HuffmanTable table(block.desc.counts.data(), block.desc.symbols.data(),
                                static_cast<uint32_t>(block.desc.symbols.size()));
  std::vector<int32_t> out(kSide * kSide);
  constexpr int32_t kHalf = kSide / 2;
  for (auto _ : state) {
    // Rows 0 to 31. The result carries the state the second call resumes from, so the order of the
    // calls matters.
    const auto top = decodeKV2CodeBlock(table, block.bytes, out.data(), 0, 0, kSide - 1, kSide - 1, 0, 0, kSide - 1,
                                        kHalf - 1, nullptr);
    // Rows 32 to 63, written from index 32 * 64 = 2048 on, just after the top half.
    decodeKV2CodeBlock(table, block.bytes, out.data() + kHalf * kSide, 0, 0, kSide - 1, kSide - 1, 0, kHalf,
                       kSide - 1, kSide - 1, &*top);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_DecodeCodeBlockInTwoStrips);

}  // namespace

BENCHMARK_MAIN();
