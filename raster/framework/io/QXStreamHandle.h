// Shared ownership of one byte stream: the stream pointer and a heap count.
// The last handle to drop its reference deletes the stream.
#pragma once

#include <windows.h>

#include "raster/framework/io/QXStream.h"

class QXStreamHandle {
 public:
  QXStreamHandle() = default;
  // Takes ownership of a new stream with a fresh count of 1 (null gives an
  // empty handle). When the count cannot be allocated the stream is deleted
  // and 3001 is thrown.
  explicit QXStreamHandle(QXStream* stream);
  QXStreamHandle(const QXStreamHandle& other);
  QXStreamHandle& operator=(const QXStreamHandle& other);
  ~QXStreamHandle();

  // The stream; throws 3001 when the handle is empty.
  QXStream* get() const;
  QXStream* operator->() const { return get(); }
  bool isEmpty() const { return stream_ == nullptr; }
  // Drops this handle's reference; the handle is empty afterwards.
  void release();

 private:
  QXStream* stream_ = nullptr;
  LONG* count_ = nullptr;
};
