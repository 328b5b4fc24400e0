// Shared ownership of a raw heap block (from malloc): the block pointer and
// a heap count. The last reference frees the block with free.
#pragma once

#include <windows.h>

class QXSharedBuffer {
 public:
  QXSharedBuffer() = default;
  // Takes the block with a fresh count of 1 (null gives an empty buffer).
  // When the count cannot be allocated the block is freed and 3001 thrown.
  explicit QXSharedBuffer(void* block);
  QXSharedBuffer(const QXSharedBuffer& other);
  QXSharedBuffer& operator=(const QXSharedBuffer& other);
  // Does nothing for the block already held; else releases and takes the
  // block with a new count of 1 (null leaves the buffer empty).
  QXSharedBuffer& operator=(void* block);
  ~QXSharedBuffer();

  void* data() const { return block_; }
  bool isEmpty() const { return block_ == nullptr; }
  void release();

 private:
  void* block_ = nullptr;
  LONG* count_ = nullptr;
};
