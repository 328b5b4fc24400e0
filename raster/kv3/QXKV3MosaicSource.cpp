/*
 * Opens a subblock source for each tile that has its own image information, attaching it only
 * after its open succeeded, so a repeated open passes over finished tiles and goes on with the
 * rest.
 */
#include "raster/kv3/QXKV3MosaicSource.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv3/QXKV3SubblockIndex.h"

#include <exception>

int32_t QXKV3MosaicSourceBase::open() {
  try {
    for (QXKV3MosaicTile& tile : info_.tiles()) {
      if (!tile.info || tile.source) continue;
      auto source = std::make_unique<QXKV3SubblockSource>(*tile.info, kKV3MemoryAuto);
      if (const int32_t status = source->open()) return status;
      tile.source = std::move(source);
    }
  } catch (const std::exception&) {
    return QXError::kOutOfMemory;
  }
  return 0;
}

int32_t QXKV3MosaicSourceBase::createBlockSource(std::unique_ptr<QXKV3BlockSource>& out) {
  out.reset();
  return QXError::kKV3NotSupported;
}
