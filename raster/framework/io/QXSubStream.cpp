/*
 * Maps window-relative positions to positions of the source and cuts transfers at the window end.
 * initialize sets source and window, and open then moves the source to the window start. Later
 * calls ask the source for its position each time; only the end-of-window flag is kept here.
 */
#include "raster/framework/io/QXSubStream.h"

#include <algorithm>

QXSubStream::~QXSubStream() { dropSource(); }

// Closes the source even when it is not owned, so destroying a duplicate also closes the source it
// shares with others.
void QXSubStream::dropSource() {
  if (!source_) return;
  source_->close();
  if (owning_) delete source_;
  source_ = nullptr;
  owning_ = false;
}

int32_t QXSubStream::initialize(QXStream* source, int64_t start, int64_t end, bool owning) {
  if (!source) return QXError::kStreamArgument;
  if (end < start) return QXError::kStreamFailure;
  if (source != source_) {
    dropSource();
  } else {
    // Re-initialising over the source already held: close it, but never
    // delete the stream that is about to be used.
    source_->close();
  }
  source_ = source;
  // Over the same source the flag may change: passing false leaves the deletion to the caller from
  // now on.
  owning_ = owning;
  start_ = start;
  end_ = end;
  eof_ = false;
  return QXError::kOk;
}

bool QXSubStream::isOpen() { return source_ && source_->isOpen(); }

int32_t QXSubStream::close() { return source_ ? source_->close() : QXError::kOk; }

int32_t QXSubStream::open() {
  eof_ = false;
  if (!source_) return QXError::kStreamFailure;
  // A source that is already open is only moved, which also moves every other window over it.
  if (!source_->isOpen()) {
    if (int32_t status = source_->open()) return status;
  }
  return source_->seek(start_, kFromStart);
}

uint32_t QXSubStream::read(void* buffer, uint32_t count) {
  if (!source_) return 0;
  const int64_t position = source_->tell();
  if (position < 0) {
    eof_ = false;
    return 0;
  }
  // With a window [100, 150) and the source at 140, a count of 10 is read whole and leaves eof_
  // false; a count of 20 sets it and reads 10.
  if (position + static_cast<int64_t>(count) <= end_) {
    uint32_t n = source_->read(buffer, count);
    eof_ = n < count;
    return n;
  }
  eof_ = true;
  // The shared source may have been moved past the window's end by another
  // user: then nothing of the window is left to read.
  if (position >= end_) return 0;
  return source_->read(buffer, static_cast<uint32_t>(end_ - position));
}

uint32_t QXSubStream::write(const void* buffer, uint32_t count) {
  eof_ = false;
  if (!source_) return 0;
  const int64_t position = source_->tell();
  // A write never grows the window: at its end nothing is written, and before it the count is cut
  // to the room left, which the caller sees as a short count.
  if (position < 0 || position >= end_) return 0;
  const int64_t room = end_ - position;
  return source_->write(buffer, static_cast<uint32_t>(std::min<int64_t>(count, room)));
}

int32_t QXSubStream::seek(int64_t offset, int32_t origin) {
  if (!source_) return QXError::kStreamFailure;
  int64_t base;
  switch (origin) {
    case kFromStart: base = start_; break;
    case kFromCurrent:
      base = source_->tell();
      if (base < 0) return source_->lastError();
      break;
    case kFromEnd: base = end_; break;
    default: return QXError::kStreamFailure;
  }
  int64_t target;
  // The end itself is a valid target, the position after the last byte. In [100, 150), -10 from
  // the end gives 140, which tell reports as 40. The overflow test keeps a huge offset from
  // wrapping back into the window.
  if (__builtin_add_overflow(base, offset, &target) || target < start_ || target > end_)
    return QXError::kStreamArgument;
  eof_ = false;
  return source_->seek(target, kFromStart);
}

int64_t QXSubStream::tell() {
  if (!source_) return -1;
  const int64_t position = source_->tell();
  return position < 0 ? position : position - start_;
}

QXStream* QXSubStream::duplicate() {
  if (!source_) return nullptr;
  auto* copy = new QXSubStream;
  // The copy holds no source yet, so initialize closes nothing here. It does not own the source,
  // which must outlive it.
  if (copy->initialize(source_, start_, end_, false) != QXError::kOk) {
    delete copy;
    return nullptr;
  }
  return copy;
}
