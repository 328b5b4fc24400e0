#include "raster/framework/base/QXSharedCount.h"

#include "raster/framework/base/QXSync.h"
#include "raster/framework/base/QXUtilException.h"

#include <new>

LONG* newSharedCount() {
  LONG* count = new (std::nothrow) LONG(1);
  if (!count) throw QXUtilException(QXError::kOutOfMemory);
  return count;
}

void addSharedReference(LONG* count) {
  if (int32_t status = atomicIncrement(count)) throw QXUtilException(status);
}

bool dropSharedReference(LONG* count) {
  // The decrement's own result decides who is last: reading the count after
  // the decrement would race with a release on another thread.
  LONG remaining = InterlockedDecrement(count);
  if (remaining != 0) return false;
  delete count;
  return true;
}
