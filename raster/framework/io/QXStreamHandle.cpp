#include "raster/framework/io/QXStreamHandle.h"

#include "raster/framework/base/QXSharedCount.h"
#include "raster/framework/base/QXUtilException.h"

QXStreamHandle::QXStreamHandle(QXStream* stream) {
  if (!stream) return;
  try {
    count_ = newSharedCount();
  } catch (...) {
    delete stream;
    throw;
  }
  stream_ = stream;
}

QXStreamHandle::QXStreamHandle(const QXStreamHandle& other) {
  if (!other.stream_) return;
  addSharedReference(other.count_);
  stream_ = other.stream_;
  count_ = other.count_;
}

QXStreamHandle& QXStreamHandle::operator=(const QXStreamHandle& other) {
  if (stream_ == other.stream_) return *this;
  release();
  if (other.stream_) {
    addSharedReference(other.count_);
    stream_ = other.stream_;
    count_ = other.count_;
  }
  return *this;
}

QXStreamHandle::~QXStreamHandle() { release(); }

QXStream* QXStreamHandle::get() const {
  if (!stream_) throw QXUtilException(QXError::kNullHandle);
  return stream_;
}

void QXStreamHandle::release() {
  if (!stream_) return;
  QXStream* stream = stream_;
  LONG* count = count_;
  stream_ = nullptr;
  count_ = nullptr;
  if (dropSharedReference(count)) delete stream;
}
