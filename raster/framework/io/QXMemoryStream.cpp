/*
 * Keeps a byte stream in one heap block that grows as writes pass its capacity. size_ marks the
 * end of the content, capacity_ the end of the block, and position_ moves between 0 and size_
 * while the stream is open. create supplies the block and open starts at position 0; closing keeps
 * the content, so it can be opened and read again. The block is obtained, resized and freed
 * through one set of callbacks, which change only together.
 */
#include "raster/framework/io/QXMemoryStream.h"

#include "raster/framework/io/QXStreamHelpers.h"
#include "raster/framework/base/QXUtilException.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

QXMemoryStream::~QXMemoryStream() {
  close();
  if (data_) free_(data_);
}

int32_t QXMemoryStream::create(uint32_t initialCapacity, AllocFn alloc, FreeFn free, ReallocFn realloc) {
  if (open_) return QXError::kStreamAlreadyOpen;
  if (alloc && free) {
    // The old block goes back to the allocator it came from.
    if (data_) free_(data_);
    data_ = nullptr;
    // Cleared along with the pointer, so that if the allocation in the other create fails, the
    // stream is empty and claims no bytes.
    capacity_ = size_ = 0;
    alloc_ = alloc;
    free_ = free;
    realloc_ = realloc;
  }
  return create(initialCapacity);
}

int32_t QXMemoryStream::create(uint32_t initialCapacity) {
  if (open_) return QXError::kStreamAlreadyOpen;
  // A zero-byte request may legally answer null; ask for one byte then.
  auto* block = static_cast<uint8_t*>(alloc_(std::max<size_t>(initialCapacity, 1)));
  if (!block) return QXError::kStreamNoMemory;
  // The old block is freed only once the new one exists; a failed allocation leaves the old
  // content in place.
  if (data_) free_(data_);
  data_ = block;
  initialCapacity_ = initialCapacity;
  capacity_ = initialCapacity;
  size_ = 0;
  position_ = 0;
  eof_ = false;
  return QXError::kOk;
}

int32_t QXMemoryStream::open() {
  if (open_) return QXError::kOk;
  eof_ = false;
  open_ = true;
  position_ = 0;
  return QXError::kOk;
}

int32_t QXMemoryStream::close() {
  if (open_) {
    position_ = -1;
    open_ = false;
  }
  return QXError::kOk;
}

uint32_t QXMemoryStream::read(void* buffer, uint32_t count) {
  status_ = 1;
  if (!open_ || !buffer) return 0;
  const int64_t available = std::max<int64_t>(size_ - position_, 0);
  const auto n = static_cast<uint32_t>(std::min<int64_t>(count, available));
  if (n) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  eof_ = n < count;
  return n;
}

bool QXMemoryStream::grow(int64_t needed) {
  if (needed > kMaxSize) return false;
  // At least doubling keeps many small writes from reallocating each time. From capacity 4096, a
  // write ending at 5000 gives 8192 and one ending at 10000 gives 10000; the result is capped at
  // kMaxSize.
  const int64_t target = std::min<int64_t>(std::max<int64_t>(needed, 2 * capacity_), kMaxSize);
  uint8_t* block;
  if (realloc_ && data_) {
    block = static_cast<uint8_t*>(realloc_(data_, static_cast<size_t>(target)));
    // A failed realloc leaves the old block valid, so data_ must not be overwritten with null.
    if (!block) return false;
  } else {
    block = static_cast<uint8_t*>(alloc_(static_cast<size_t>(target)));
    if (!block) return false;
    if (data_) {
      std::memcpy(block, data_, static_cast<size_t>(capacity_));
      free_(data_);
    }
  }
  data_ = block;
  capacity_ = target;
  return true;
}

uint32_t QXMemoryStream::write(const void* buffer, uint32_t count) {
  status_ = 1;
  if (!open_ || !buffer) return 0;
  eof_ = false;
  const int64_t end = position_ + static_cast<int64_t>(count);
  // Growth comes before any change to position_ or size_, so a failed write leaves both untouched.
  if (end > capacity_ && !grow(end)) {
    status_ = QXError::kStreamNoMemory;
    return 0;
  }
  if (count) std::memcpy(data_ + position_, buffer, count);
  position_ = end;
  // Overwriting inside the content does not shorten it: 10 bytes written at position 0 of 100
  // leave the size at 100.
  size_ = std::max(size_, end);
  return count;
}

int32_t QXMemoryStream::seek(int64_t offset, int32_t origin) {
  if (offset < INT32_MIN || offset > INT32_MAX) return QXError::kStreamArgument;
  int64_t base;
  switch (origin) {
    case kFromStart: base = 0; break;
    case kFromCurrent: base = position_; break;
    case kFromEnd: base = size_; break;
    default: return QXError::kStreamFailure;
  }
  eof_ = false;
  if (!open_) return QXError::kStreamFailure;
  const int64_t target = base + offset;
  // The size itself is a valid target, where writing appends. With size 100, an offset of -10 from
  // the end gives 90, while +1 fails and leaves the position unchanged.
  if (target < 0 || target > size_) return QXError::kStreamFailure;
  position_ = target;
  return QXError::kOk;
}

int64_t QXMemoryStream::tell() {
  status_ = 1;
  return static_cast<int64_t>(static_cast<uint32_t>(position_));
}

QXStream* QXMemoryStream::duplicate() {
  auto* copy = new QXMemoryStream;
  if (copy->create(4096) != QXError::kOk || copy->open() != QXError::kOk) {
    status_ = QXError::kStreamNoMemory;
    delete copy;
    return nullptr;
  }
  // Copying reads through this stream's own position, so it is saved here and restored afterwards,
  // even when the copy failed. A closed stream has no position to restore and gives null.
  const int64_t position = open_ ? position_ : -1;
  if (position < 0 || seek(0, kFromStart) != QXError::kOk) {
    delete copy;
    return nullptr;
  }
  const int32_t copied = copyStream(*copy, *this);
  const int32_t restored = seek(position, kFromStart);
  if (copied != QXError::kOk || restored != QXError::kOk || copy->seek(0, kFromStart) != QXError::kOk) {
    if (copied != QXError::kOk) status_ = copy->lastError();
    delete copy;
    return nullptr;
  }
  return copy;
}
