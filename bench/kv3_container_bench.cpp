// The KV3 container and subblock index: a writer-made file holding the
// subblock records of a 16384 x 16384 grey image (5 levels, 64 x 64
// code-blocks, opaque 48-byte payloads, every subblock stored). Reports the
// open time in ms and the index build in MB/s of subblock records under the
// FULL and OLD memory models, and subblock fetches per second along the
// first block row of the finest high-high subband.
#include "raster/kv3/QXKV3Container.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3SubblockSource.h"
#include "tests/support/kv3/KV3Writer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace {

struct BenchFile {
  std::vector<uint8_t> bytes;
  uint64_t recordsBytes = 0;
  kv3test::Grid grid;
};

const BenchFile& benchFile() {
  static const BenchFile file = [] {
    BenchFile f;
    kv3test::SingleImage image;
    image.info.width = 16384;
    image.info.height = 16384;
    image.info.levels = 5;
    image.info.blockSize = 64;
    f.grid = kv3test::gridOf(image.info);
    image.subblocks = kv3test::everySubblock(f.grid, 48);
    kv3test::SubblockData where;
    f.bytes = kv3test::writeSingleImage(image, &where);
    f.recordsBytes = where.recordsBytes;
    return f;
  }();
  return file;
}

struct Open {
  std::unique_ptr<kv2test::TestStream> stream;
  std::unique_ptr<QXKV3Container> container;
  std::unique_ptr<QXKV3SingleImageInfo> info;
  std::unique_ptr<QXKV3SubblockSource> source;
};

Open openFile(const std::vector<uint8_t>& bytes) {
  Open o;
  o.stream = kv3test::openedStream(bytes);
  o.container = std::make_unique<QXKV3Container>(o.stream.get(), true);
  int32_t status = o.container->open();
  o.info = std::make_unique<QXKV3SingleImageInfo>(*o.container, 1);
  if (status == 0) status = o.info->open();
  o.source = std::make_unique<QXKV3SubblockSource>(*o.info, 0);
  if (status == 0) status = o.source->open();
  if (status) std::abort();
  return o;
}

// model null: unset, so that AUTO picks FULL for this file without FULL's
// report lines on every open.
void BM_OpenAndBuildIndex(benchmark::State& state, const char* model, int32_t expected) {
  const BenchFile& f = benchFile();
  if (model) setenv("QX_KV3_MEMORY_MODEL", model, 1);
  else unsetenv("QX_KV3_MEMORY_MODEL");
  for (auto _ : state) {
    Open o = openFile(f.bytes);
    if (o.source->model() != expected) std::abort();
    benchmark::DoNotOptimize(o.source->index());
  }
  unsetenv("QX_KV3_MEMORY_MODEL");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.recordsBytes));
  state.counters["subblocks"] = static_cast<double>(f.grid.totalBlocks());
}
BENCHMARK_CAPTURE(BM_OpenAndBuildIndex, full, nullptr, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenAndBuildIndex, old, "old", 1)->Unit(benchmark::kMillisecond);

void BM_FetchAlongBlockRow(benchmark::State& state) {
  const BenchFile& f = benchFile();
  unsetenv("QX_KV3_MEMORY_MODEL");
  Open o = openFile(f.bytes);
  std::unique_ptr<QXKV3BlockSource> blocks;
  if (o.source->createBlockSource(blocks)) std::abort();
  const uint8_t finest = static_cast<uint8_t>(f.grid.subbandCount() - 1);
  const uint32_t across = static_cast<uint32_t>(f.grid.blocks(finest).first);
  int64_t fetched = 0;
  for (auto _ : state) {
    for (uint32_t column = 0; column < across; ++column) {
      QXKV3SubblockSlot slot;
      if (blocks->read(QXKV3SubblockId{column, 0, finest, 0}, slot)) std::abort();
      benchmark::DoNotOptimize(slot.data);
      slot.clear();
    }
    fetched += across;
  }
  state.SetItemsProcessed(fetched);
}
BENCHMARK(BM_FetchAlongBlockRow);

}  // namespace

BENCHMARK_MAIN();
