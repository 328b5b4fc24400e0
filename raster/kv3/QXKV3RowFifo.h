// A queue of sample rows between a stage's source strips and its own
// strips: rows are pushed a strip at a time and taken from the front as one
// contiguous block. The storage is one block of a fixed number of rows;
// taking moves the front on, and a push that would run past the end first
// moves the rows still held to the front (compact). Nothing is allocated
// after construction.
#pragma once

#include <cstdint>
#include <memory>

class QXKV3RowFifo {
 public:
  // Storage for rowCount rows of rowBytes bytes each; the caller has checked
  // that the product fits (allocation failure throws std::bad_alloc).
  QXKV3RowFifo(int64_t rowCount, int64_t rowBytes);

  int64_t capacity() const { return capacity_; }
  int64_t rowBytes() const { return rowBytes_; }
  int64_t rowsAvailable() const { return tail_ - head_; }

  // Appends rows rows starting at data (rows x rowBytes bytes); false, with
  // nothing changed, when they do not fit beside the rows still held.
  bool push(int64_t rows, const uint8_t* data);
  // The first of the n oldest rows, which are removed; null when fewer than
  // n rows are held or n is not positive. The pointer stays valid until the
  // next push or clear.
  const uint8_t* take(int64_t n);
  // Moves the rows still held to the start of the storage.
  void compact();
  void clear() { head_ = tail_ = 0; }

 private:
  int64_t capacity_;
  int64_t rowBytes_;
  std::unique_ptr<uint8_t[]> rows_;
  int64_t head_ = 0;
  int64_t tail_ = 0;
};
