/*
 * Shares one malloc block between buffers through a count held on the heap; the buffer that drops
 * the last reference frees the block.
 */
#include "raster/framework/io/QXSharedBuffer.h"

#include "raster/framework/base/QXSharedCount.h"

#include <cstdlib>

QXSharedBuffer::QXSharedBuffer(void* block) { *this = block; }

QXSharedBuffer::QXSharedBuffer(const QXSharedBuffer& other) {
  if (!other.block_) return;
  addSharedReference(other.count_);
  block_ = other.block_;
  count_ = other.count_;
}

QXSharedBuffer& QXSharedBuffer::operator=(const QXSharedBuffer& other) {
  // Also covers self-assignment, where release would clear the very block about to be copied.
  if (block_ == other.block_) return *this;
  release();
  if (other.block_) {
    addSharedReference(other.count_);
    block_ = other.block_;
    count_ = other.count_;
  }
  return *this;
}

QXSharedBuffer& QXSharedBuffer::operator=(void* block) {
  if (block == block_) return *this;
  release();
  if (!block) return *this;
  try {
    count_ = newSharedCount();
  } catch (...) {
    // The block belongs to this buffer from the call on, so it must not leak when the count cannot
    // be allocated.
    std::free(block);
    throw;
  }
  block_ = block;
  return *this;
}

QXSharedBuffer::~QXSharedBuffer() { release(); }

void QXSharedBuffer::release() {
  if (!block_) return;
  void* block = block_;
  LONG* count = count_;
  // With the fields cleared, a second release does nothing.
  block_ = nullptr;
  count_ = nullptr;
  if (dropSharedReference(count)) std::free(block);
}
