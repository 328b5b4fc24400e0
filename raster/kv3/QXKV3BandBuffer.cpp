/*
 * Lays out one int32 plane per band, back to back in a single vector that grows but does not
 * shrink, and records the column and row range they stand for once both allocations have
 * succeeded.
 */
#include "raster/kv3/QXKV3BandBuffer.h"

#include "raster/framework/base/QXUtilException.h"

#include <cstdint>
#include <cstddef>
#include <new>

int32_t QXKV3BandBuffer::place(uint16_t bands, uint32_t firstColumn, uint32_t lastColumn, uint32_t firstRow,
                               uint32_t lastRow) {
  // Dropped first, so that a failed call leaves holds() answering false.
  valid_ = false;
  const uint64_t columns = static_cast<uint64_t>(lastColumn) - firstColumn + 1;
  const uint64_t rows = static_cast<uint64_t>(lastRow) - firstRow + 1;
  // Both below 2^32: the product and the band multiple stay in 64 bits.
  const uint64_t stride = columns * rows;
  if (bands == 0 || stride > (UINT64_MAX / sizeof(int32_t)) / bands || stride * bands > SIZE_MAX / sizeof(int32_t))
    return QXError::kOutOfMemory;
  try {
    if (planes_.size() < stride * bands) planes_.resize(static_cast<size_t>(stride * bands));
    pointers_.resize(bands);
  } catch (const std::bad_alloc&) {
    return QXError::kOutOfMemory;
  }
  stride_ = stride;
  // Set again on each call: growing planes_ may move its storage, and the stride follows the new
  // ranges.
  for (uint16_t b = 0; b < bands; ++b) pointers_[b] = planes_.data() + b * stride_;
  c0_ = firstColumn;
  c1_ = lastColumn;
  r0_ = firstRow;
  r1_ = lastRow;
  valid_ = true;
  return 0;
}
