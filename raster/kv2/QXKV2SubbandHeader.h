// One subband of a KV2 file as the decoder keeps it: the header fields, where
// it lies, its full size, and (with the cache flag) the block sets already
// decoded.
#pragma once

#include "raster/kv2/QXKV2BlockSet.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV2SubbandHeader {
 public:
  uint8_t ditherColumn() const { return ditherColumn_; }
  uint8_t ditherRow() const { return ditherRow_; }
  uint32_t blockCount() const { return blockCount_; }
  // File offset of the header; its block records follow it.
  uint64_t offset() const { return offset_; }
  // Full size of the subband for the whole image.
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  friend class QXKV2Decoder;

  uint8_t ditherColumn_ = 0;
  uint8_t ditherRow_ = 0;
  uint32_t blockCount_ = 0;
  uint64_t offset_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  // With the cache flag: K slots, filled on first use.
  std::vector<std::unique_ptr<QXKV2BlockSet>> cached_;
};
