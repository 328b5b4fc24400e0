// Fuzzes the KV2 reader and render stage with files that our own writer
// lays out from fuzzed geometry (size, levels, bands, block and code-block
// sizes, brick rows, metadata) and random indices, then damages at fuzzed
// offsets. Byte-level mutation alone rarely keeps a file's offsets
// consistent; this reaches the decoder's geometry with valid and nearly
// valid files. Input: the control prefix, 14 geometry bytes, then pairs of
// (16-bit offset, byte) edits.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/base/QXUtilException.h"
#include "tests/fuzz/FuzzControls.h"
#include "tests/fuzz/FuzzRender.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2Writer.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr size_t kGeometryBytes = 14;

std::vector<uint8_t> writeFile(const uint8_t* g) {
  const uint32_t width = 1 + g[0] % 48, height = 1 + g[1] % 48;
  // Mostly a few levels; now and then up to one past the most a file may have.
  const uint32_t levels = g[2] < 224 ? g[2] % 7 : g[2] - 224u;
  static constexpr uint32_t kBands[4] = {1, 3, 4, 1};
  const uint32_t bands = kBands[g[3] & 3];
  kv2test::TileOptions tiles =
      kv2test::tiling(1 + g[4] % 40, 1 + g[5] % 40, 1 + g[6] % 24, 1 + g[7] % 24, (g[3] & 4) != 0);
  tiles.emptyWhenZero = (g[3] & 8) != 0;
  kv2test::TestImage image = kv2test::makeTestImage(width, height, levels, bands, tiles, g[8] | (g[9] << 8));
  if (g[3] & 16) image.desc.version = {0, g[10], 0};
  const uint8_t meta = g[11];
  if (meta & 1) {
    image.desc.withMetadata = true;
    if (meta & 2) image.desc.metadata.push_back({"IMAGE::NO_DITHER", 2, {1}, {1}, {}});
    if (meta & 4) image.desc.metadata.push_back({"IMAGE::BITS_PER_SAMPLE", 2, {1}, {double(meta >> 4)}, {}});
    if (meta & 8) {
      image.desc.metadata.push_back({"IMAGE::DATA_TYPE", 3, {1}, {double((meta >> 4) % 3)}, {}});
      image.desc.metadata.push_back({"IMAGE::DYNAMIC_RANGE_WINDOW", 7, {1}, {double(meta) * 17}, {}});
      image.desc.metadata.push_back({"IMAGE::DYNAMIC_RANGE_LEVEL", 7, {1}, {double(meta) * 5}, {}});
    }
  }
  // A colour scheme of the file's own choosing, and a look-up table or a
  // no-data value of some bands.
  static constexpr uint32_t kSchemes[8] = {0, 2, 3, 4, 10, 11, 1, 1000};
  if (g[12] & 8) {
    image.desc.withMetadata = true;
    image.desc.metadata.push_back({"IMAGE::COLOR_SCHEME", 3, {1}, {double(kSchemes[g[12] & 7])}, {}});
  }
  if (g[13] & 1) {
    image.desc.withMetadata = true;
    const uint32_t lutBands = 1 + (g[13] >> 1) % 4, entries = 1 + (g[13] >> 3) % 8;
    std::vector<double> values(size_t{lutBands} * entries);
    for (size_t i = 0; i < values.size(); ++i) values[i] = double((i * 37 + g[13]) % 256);
    image.desc.metadata.push_back({"IMAGE::INPUT_LUT", 1, {lutBands, entries}, values, {}});
  }
  if (g[13] & 2) {
    image.desc.withMetadata = true;
    const uint32_t n = 1 + (g[13] >> 4) % 4;
    image.desc.metadata.push_back(
        {(g[13] & 4) ? "IMAGE::NO_DATA_VALUE" : "IMAGE::DEFAULT_DATA_VALUE", 1, {n}, std::vector<double>(n, 7), {}});
  }
  return kv2test::writeKV2(image.desc);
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
