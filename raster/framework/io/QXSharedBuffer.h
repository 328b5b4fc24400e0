// Shared ownership of a raw heap block (from malloc): the last reference
// frees the block with free.
#pragma once

#include "raster/framework/base/QXSharedCount.h"

#include <cstdlib>

struct QXFreeBlock {
  void operator()(void* block) const { std::free(block); }
};

class QXSharedBuffer : public QXCountedReference<void, QXFreeBlock> {
 public:
  QXSharedBuffer() = default;
  // Takes the block with a fresh count of 1 (null gives an empty buffer).
  // When the count cannot be allocated the block is freed and 3001 thrown.
  explicit QXSharedBuffer(void* block) : QXCountedReference(block) {}
  // Does nothing for the block already held; else releases and takes the
  // block with a new count of 1 (null leaves the buffer empty).
  QXSharedBuffer& operator=(void* block) {
    adopt(block);
    return *this;
  }

  void* data() const { return object(); }
};
