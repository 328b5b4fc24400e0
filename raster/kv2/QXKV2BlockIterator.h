// Iteration over the blocks of one subband that a region needs. The plain
// iterator yields every block of the subband in record order; the indexed one
// yields, in record order, every block whose rectangle intersects the region.
#pragma once

#include "raster/kv2/QXKV2BlockIndex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class QXKV2BlockSet;
class QXKV2Decoder;

class QXKV2BlockIterator {
 public:
  virtual ~QXKV2BlockIterator();
  QXKV2BlockIterator(const QXKV2BlockIterator&) = delete;
  QXKV2BlockIterator& operator=(const QXKV2BlockIterator&) = delete;

  // Restarts over the subband's blocks needed for the region (inclusive,
  // subband coordinates) and answers the first, or null. A new iterator from
  // createBlockIterator is already started but has fetched nothing: its
  // first next() answers the first block.
  QXKV2BlockSet* start(uint32_t subband, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    prepare(subband, x0, y0, x1, y1);
    return next();
  }
  // The first half of start: positions before the first block, fetching
  // nothing.
  virtual void prepare(uint32_t subband, int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;
  // Answers the next block, or null after the last. The block set is the
  // decoder's (with the cache flag or while it holds blocks, its kept set,
  // which a later fetch beyond its hold limit lets go; otherwise the one
  // current set, overwritten by the next fetch).
  virtual QXKV2BlockSet* next() = 0;
  QXKV2BlockSet* current() const { return current_; }

 protected:
  explicit QXKV2BlockIterator(QXKV2Decoder* decoder) : decoder_(decoder) {}
  QXKV2Decoder* decoder_;
  QXKV2BlockSet* current_ = nullptr;
};

class QXKV2PlainBlockIterator : public QXKV2BlockIterator {
 public:
  explicit QXKV2PlainBlockIterator(QXKV2Decoder* decoder) : QXKV2BlockIterator(decoder) {}
  void prepare(uint32_t subband, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  QXKV2BlockSet* next() override;

 private:
  uint32_t subband_ = 0;
  uint32_t position_ = 0;
};

class QXKV2IndexedBlockIterator : public QXKV2BlockIterator {
 public:
  // indexes: one per subband, owned by the decoder.
  QXKV2IndexedBlockIterator(QXKV2Decoder* decoder, const std::vector<QXKV2BlockIndex>* indexes)
      : QXKV2BlockIterator(decoder), indexes_(indexes) {}
  void prepare(uint32_t subband, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  QXKV2BlockSet* next() override;

 private:
  const std::vector<QXKV2BlockIndex>* indexes_;
  uint32_t subband_ = 0;
  std::vector<uint32_t> blocks_;
  std::size_t position_ = 0;
};
