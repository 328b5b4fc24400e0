// Decoded code-block rows of the subbands, kept while the synthesis walks
// down a region: per subband one buffer of a column range and the rows of
// one code-block row, one int32 plane per band. Buffers keep their memory
// from region to region; invalidate() only forgets what they hold.
#pragma once

#include <cstdint>
#include <vector>

class QXKV3BandBuffer {
 public:
  bool holds(uint32_t row, uint32_t firstColumn, uint32_t lastColumn) const {
    return valid_ && firstColumn == c0_ && lastColumn == c1_ && row >= r0_ && row <= r1_;
  }
  // Takes the column and row ranges (inclusive) and sizes the planes for
  // them; the contents are undefined until filled. Answers 3001 when the
  // planes cannot be allocated.
  int32_t place(uint16_t bands, uint32_t firstColumn, uint32_t lastColumn, uint32_t firstRow, uint32_t lastRow);
  void invalidate() { valid_ = false; }

  uint32_t firstColumn() const { return c0_; }
  uint32_t firstRow() const { return r0_; }
  uint32_t lastRow() const { return r1_; }
  uint32_t columns() const { return c1_ - c0_ + 1; }
  uint32_t rows() const { return r1_ - r0_ + 1; }
  uint64_t samples() const { return static_cast<uint64_t>(columns()) * rows(); }
  int32_t* plane(uint16_t band) { return planes_.data() + band * stride_; }
  int32_t* const* planePointers() { return pointers_.data(); }
  // Bytes the planes hold on to.
  uint64_t capacityBytes() const { return planes_.capacity() * sizeof(int32_t); }

 private:
  bool valid_ = false;
  uint32_t c0_ = 0, c1_ = 0, r0_ = 0, r1_ = 0;
  uint64_t stride_ = 0;
  std::vector<int32_t> planes_;
  std::vector<int32_t*> pointers_;
};

class QXKV3BandBufferSet {
 public:
  explicit QXKV3BandBufferSet(uint32_t subbands) : buffers_(subbands) {}
  QXKV3BandBuffer& buffer(uint32_t subband) { return buffers_[subband]; }
  uint32_t count() const { return static_cast<uint32_t>(buffers_.size()); }
  void invalidate() {
    for (QXKV3BandBuffer& b : buffers_) b.invalidate();
  }
  uint64_t capacityBytes() const {
    uint64_t n = 0;
    for (const QXKV3BandBuffer& b : buffers_) n += b.capacityBytes();
    return n;
  }

 private:
  std::vector<QXKV3BandBuffer> buffers_;
};
