/*
 * Completes the tiles for reading: initialise takes the grid again, makes a decoder stage for each
 * KV3 tile without one and wraps each tile's stage in a decimating stage. The image information
 * and the data source must be open before that, since the grid, the tiles and their sources come
 * from them.
 */
#include "raster/kv3/QXKV3MosaicStage.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv3/QXKV3DecoderStage.h"

#include <exception>

QXKV3MosaicStage::QXKV3MosaicStage(QXKV3MosaicSource& source, QXProgressDelegate* progress,
                                   QXInterruptDelegate* interrupt)
    : QXKV3MosaicStageBase(source.mosaicInfo().tiles(), source.mosaicInfo().grid(), source.mosaicInfo().noDataBytes(),
                           progress, interrupt),
      info_(source.mosaicInfo()) {}

int32_t QXKV3MosaicStage::createImageStage(QXKV3MosaicTile& tile, std::unique_ptr<QXImageStage>& out) {
  out.reset();
  if (!tile.source) return QXError::kKV3Absent;
  // The mosaic reports progress for its own strips; the tiles hear the
  // client's interrupts.
  out = std::make_unique<QXKV3DecoderStage>(*tile.source, nullptr, interruptDelegate());
  return 0;
}

int32_t QXKV3MosaicStage::initialise() {
  // The base was built from whatever the information held at construction, which may have been
  // before its open.
  describe(info_.grid(), info_.noDataBytes());
  try {
    for (QXKV3MosaicTile& tile : tiles_) {
      if (!tile.stage && tile.kind == QXKV3Entry::kImage) {
        if (const int32_t status = createImageStage(tile, tile.stage)) return status;
        if (tile.stage) {
          if (const int32_t status = tile.stage->initialise()) return status;
        }
      }
      // Embedded tiles join here, with the stage their factory made.
      if (tile.stage && !tile.decimating)
        tile.decimating = std::make_unique<QXKV3DecimatingStage>(*tile.stage, tile.levels);
      if (tile.decimating) tile.decimating->initialise();
    }
  } catch (const std::exception&) {
    return QXError::kOutOfMemory;
  }
  return 0;
}
