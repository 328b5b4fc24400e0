// Fuzzes the KV2 reader and render stage with files that our own writer
// lays out from fuzzed geometry (size, levels, bands, block and code-block
// sizes, brick rows, metadata) and random indices, then damages at fuzzed
// offsets. Byte-level mutation alone rarely keeps a file's offsets
// consistent; this reaches the decoder's geometry with valid and nearly
// valid files. Input: the control prefix, 12 geometry bytes, then pairs of
// (16-bit offset, byte) edits.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/QXUtilException.h"
#include "tests/fuzz/FuzzControls.h"
#include "tests/fuzz/FuzzRender.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2Writer.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr size_t kGeometryBytes = 12;

std::vector<uint8_t> writeFile(const uint8_t* g) {
  const uint32_t width = 1 + g[0] % 48, height = 1 + g[1] % 48;
  const uint32_t levels = g[2] % 7;
  static constexpr uint32_t kBands[4] = {1, 3, 4, 1};
  const uint32_t bands = kBands[g[3] & 3];
  kv2test::TileOptions tiles =
      kv2test::tiling(1 + g[4] % 40, 1 + g[5] % 40, 1 + g[6] % 24, 1 + g[7] % 24, (g[3] & 4) != 0);
  tiles.emptyWhenZero = (g[3] & 8) != 0;
  kv2test::TestImage image = kv2test::makeTestImage(width, height, levels, bands, tiles, g[8] | (g[9] << 8));
  if (g[3] & 16) image.spec.version = {0, g[10], 0};
  const uint8_t meta = g[11];
  if (meta & 1) {
    image.spec.withMetadata = true;
    if (meta & 2) image.spec.metadata.push_back({"IMAGE::NO_DITHER", 2, {1}, {1}, {}});
    if (meta & 4) image.spec.metadata.push_back({"IMAGE::BITS_PER_SAMPLE", 2, {1}, {double(meta >> 4)}, {}});
    if (meta & 8) {
      image.spec.metadata.push_back({"IMAGE::DATA_TYPE", 3, {1}, {double((meta >> 4) % 3)}, {}});
      image.spec.metadata.push_back({"IMAGE::DYNAMIC_RANGE_WINDOW", 7, {1}, {double(meta) * 17}, {}});
      image.spec.metadata.push_back({"IMAGE::DYNAMIC_RANGE_LEVEL", 7, {1}, {double(meta) * 5}, {}});
    }
  }
  return kv2test::writeKV2(image.spec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  registerPixelConverters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < fuzzing::kControlBytes + kGeometryBytes) return 0;
  const fuzzing::Controls controls = fuzzing::Controls::read(data);
  std::vector<uint8_t> file = writeFile(data + fuzzing::kControlBytes);
  for (size_t i = fuzzing::kControlBytes + kGeometryBytes; i + 3 <= size; i += 3)
    file[(data[i] | (data[i + 1] << 8)) % file.size()] = data[i + 2];
  try {
    fuzzing::openAndRender(controls, std::move(file));
  } catch (const QXUtilException&) {
  }
  return 0;
}
