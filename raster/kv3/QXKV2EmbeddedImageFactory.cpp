/*
 * Turns a tile of the matching kind into an opened stage over its embedded stream; the result
 * stays null unless every step succeeds.
 */
#include "raster/kv3/QXKV2EmbeddedImageFactory.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/io/QXSubStream.h"
#include "raster/kv3/QXKV2EmbeddedImageStage.h"

#include <exception>

int32_t QXKV2EmbeddedImageFactory::create(QXKV3Container& container, const QXKV3Entry& tile,
                                          std::unique_ptr<QXImageStage>& out) {
  out.reset();
  if (!enabled() || tile.kind != tileKind()) return 0;
  std::unique_ptr<QXSubStream> window;
  if (const int32_t status = container.openEmbeddedStream(tile.id, window)) return status;
  // No window is not an error: the caller gets status 0 and a null stage.
  if (!window) return 0;
  try {
    auto stage = std::make_unique<QXKV2EmbeddedImageStage>(std::move(window), option());
    if (const int32_t status = stage->open()) return status;
    out = std::move(stage);
  } catch (const std::exception&) {
    return QXError::kOutOfMemory;
  }
  return 0;
}
