/*
 * Copies a mosaic's image entries once the container's signature and then that of its private
 * database copy have both been checked, so refused files leave the list empty.
 */
#include "raster/kv3/QXKV3MosaicEntryList.h"

#include "raster/framework/base/QXUtilException.h"

#include <exception>

int32_t QXKV3MosaicEntryList::open() {
  if (!container_.signature().isCurrent()) return QXError::kKV3Format;
  if (const int32_t status = container_.createQuery(database_)) return status;
  if (!database_ || !database_->signature().isCurrent()) return QXError::kKV3Format;
  try {
    entries_ = container_.entries();
  } catch (const std::exception&) {
    return QXError::kOutOfMemory;
  }
  return 0;
}
