// The KV2 decoder that reads every block rectangle at construction and keeps
// one index per subband, so that a region's blocks are found without
// scanning; its iterator yields the blocks that intersect the region.
#pragma once

#include "raster/kv2/QXKV2BlockIndex.h"
#include "raster/kv2/QXKV2Decoder.h"

#include <vector>

class QXKV2IndexedDecoder : public QXKV2Decoder {
 public:
  // Also reads every block rectangle and builds one index per subband.
  QXKV2IndexedDecoder(QXStreamHandle stream, void* reserved, bool dither, bool keepOpen, bool cache);
  using QXKV2Decoder::createBlockIterator;
  std::unique_ptr<QXKV2BlockIterator> createBlockIterator(uint32_t subband, int32_t x0, int32_t y0, int32_t x1,
                                                          int32_t y1) override;
  std::unique_ptr<QXKV2Decoder> duplicate() override;
  const QXKV2BlockIndex& blockIndex(uint32_t subband) const { return indexes_[subband]; }

 private:
  std::vector<QXKV2BlockIndex> indexes_;
};
