// The KV2 decoder that reads no block record until a block is fetched; its
// iterator yields every block of a subband.
#pragma once

#include "raster/kv2/QXKV2Decoder.h"

class QXKV2PlainDecoder : public QXKV2Decoder {
 public:
  QXKV2PlainDecoder(QXStreamHandle stream, void* reserved, bool dither, bool keepOpen, bool cache);
  using QXKV2Decoder::createBlockIterator;
  std::unique_ptr<QXKV2BlockIterator> createBlockIterator(uint32_t subband, int32_t x0, int32_t y0, int32_t x1,
                                                          int32_t y1) override;
  std::unique_ptr<QXKV2Decoder> duplicate() override;
};
