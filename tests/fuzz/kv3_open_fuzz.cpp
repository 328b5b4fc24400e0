// Fuzzes the KV3 reader over a file in memory: the first byte picks the
// memory model (old, full, unset), the rest is the file. The reader opens
// it; for a single image a block source is made and the stored subblocks of
// the first positions are fetched, a mosaic is read through its stage. Anything the reader cannot read must end in a
// QXUtilException or a status, never a crash, a hang or an allocation
// beyond a small multiple of the input.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/readers/QXImageStage.h"
#include "raster/kv3/QXKV3Geometry.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3ImageReader.h"
#include "raster/kv3/QXKV3MosaicStage.h"
#include "raster/kv3/QXKV3SubblockSource.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Embedded KV2 tiles convert their strips through the registry.
  registerPixelConverters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0: setenv("QX_KV3_MEMORY_MODEL", "old", 1); break;
    case 1: setenv("QX_KV3_MEMORY_MODEL", "full", 1); break;
    default: unsetenv("QX_KV3_MEMORY_MODEL"); break;
  }
  kv2test::TestStream stream(std::vector<uint8_t>(data + 1, data + size));
  if (stream.open() != 0) return 0;
  try {
    QXKV3ImageReader reader(&stream, nullptr, true, 0);
    reader.width();
    reader.numLevels();
    reader.noDataPixel();
    if (auto* mosaic = dynamic_cast<QXKV3MosaicStage*>(reader.lastStage())) {
      // A mosaic: its first 64 x 64 pixels at full resolution and one level
      // beyond its own, strip by strip.
      if (mosaic->initialise() != 0) return 0;
      for (int32_t level : {0, reader.numLevels() + 1}) {
        QXRect extent;
        if (mosaic->mapToLevel(QXRect{0, 0, reader.width() - 1, reader.height() - 1}, level, &extent) != 0) continue;
        extent.x1 = std::min(extent.x1, 63);
        extent.y1 = std::min(extent.y1, 63);
        if (mosaic->setScene(extent, level) != 0 || mosaic->beginRead() != 0) continue;
        while (mosaic->hasMoreStrips()) {
          uint8_t* samples;
          QXRect strip;
          int64_t count;
          if (mosaic->readStrip(&samples, &strip, &count) != 0) break;
        }
        mosaic->endRead();
      }
      return 0;
    }
    std::unique_ptr<QXKV3BlockSource> blocks;
    if (reader.dataSource().createBlockSource(blocks) != 0 || !blocks) return 0;
    const QXKV3Geometry& g = *reader.imageInfo().imageRecord();
    uint32_t fetched = 0;
    for (uint32_t s = 0; s < g.subbandCount(); ++s)
      for (uint64_t p = 0; p < g.subband(s).blocks() && p < 64; ++p)
        for (uint16_t b = 0; b < g.bands() && b < 4; ++b)
          for (uint8_t part = 0; part < g.partCount() && part < 4; ++part) {
            if (++fetched > 4096) return 0;
            QXKV3SubblockSlot slot;
            const QXKV3SubblockId id{static_cast<uint32_t>(p), b, static_cast<uint8_t>(s), part};
            if (blocks->read(id, slot) != 0) return 0;
            slot.clear();
          }
  } catch (const QXUtilException&) {
  }
  return 0;
}
