// One segment list per image band, for the decode of one code-block. The
// lists are kept when the table is reset for the next code-block, so that
// decoding block after block allocates nothing.
#pragma once

#include "raster/kv3/QXKV3SegmentList.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV3SegmentTable {
 public:
  explicit QXKV3SegmentTable(uint16_t bands = 0) { reset(bands); }

  // bands empty lists (the data of former segments freed).
  void reset(uint16_t bands);

  uint16_t bandCount() const { return bands_; }
  QXKV3SegmentList& list(uint16_t band) { return *lists_[band]; }
  const QXKV3SegmentList& list(uint16_t band) const { return *lists_[band]; }

 private:
  std::vector<std::unique_ptr<QXKV3SegmentList>> lists_;
  uint16_t bands_ = 0;
};
