/*
 * Throws for an empty handle; operator-> goes through the same check.
 */
#include "raster/framework/io/QXStreamHandle.h"

#include "raster/framework/base/QXUtilException.h"

QXStream* QXStreamHandle::get() const {
  if (isEmpty()) throw QXUtilException(QXError::kNullHandle);
  return object();
}
