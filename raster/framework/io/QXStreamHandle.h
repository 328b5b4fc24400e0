// Shared ownership of one byte stream: the last handle to drop its
// reference deletes the stream.
#pragma once

#include "raster/framework/base/QXSharedCount.h"
#include "raster/framework/io/QXStream.h"

struct QXDeleteStream {
  void operator()(QXStream* stream) const { delete stream; }
};

class QXStreamHandle : public QXCountedReference<QXStream, QXDeleteStream> {
 public:
  QXStreamHandle() = default;
  // Takes ownership of a new stream with a fresh count of 1 (null gives an
  // empty handle). When the count cannot be allocated the stream is deleted
  // and 3001 is thrown.
  explicit QXStreamHandle(QXStream* stream) : QXCountedReference(stream) {}

  // The stream; throws 3001 when the handle is empty.
  QXStream* get() const;
  QXStream* operator->() const { return get(); }
};
