/*
 * Keeps the held rows between the row indexes head_ and tail_ of one block; push copies in at the
 * tail, take hands out pointers at the head.
 */
#include "raster/kv3/QXKV3RowFifo.h"

#include <cstring>

QXKV3RowFifo::QXKV3RowFifo(int64_t rowCount, int64_t rowBytes)
    : capacity_(rowCount > 0 ? rowCount : 0),
      rowBytes_(rowBytes > 0 ? rowBytes : 0),
      rows_(new uint8_t[static_cast<size_t>(capacity_ * rowBytes_ > 0 ? capacity_ * rowBytes_ : 1)]) {}

bool QXKV3RowFifo::push(int64_t rows, const uint8_t* data) {
  if (rows < 0 || rows > capacity_ - rowsAvailable()) return false;
  if (rows == 0) return true;
  // With capacity 10, head 6 and tail 8, pushing 4 rows fits only after the two held rows move
  // down.
  if (rows > capacity_ - tail_) compact();
  std::memcpy(rows_.get() + tail_ * rowBytes_, data, static_cast<size_t>(rows * rowBytes_));
  tail_ += rows;
  return true;
}

const uint8_t* QXKV3RowFifo::take(int64_t n) {
  if (n <= 0 || n > rowsAvailable()) return nullptr;
  const uint8_t* first = rows_.get() + head_ * rowBytes_;
  head_ += n;
  if (head_ == tail_) head_ = tail_ = 0;
  return first;
}

void QXKV3RowFifo::compact() {
  if (head_ == 0) return;
  const int64_t held = rowsAvailable();
  // Source and target may overlap, hence memmove.
  if (held > 0) std::memmove(rows_.get(), rows_.get() + head_ * rowBytes_, static_cast<size_t>(held * rowBytes_));
  head_ = 0;
  tail_ = held;
}
