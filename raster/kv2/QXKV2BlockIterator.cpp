/*
 * Steps through a subband's blocks by count or by an index search, fetching one from the decoder
 * at each next.
 */
#include "raster/kv2/QXKV2BlockIterator.h"

#include "raster/kv2/QXKV2Decoder.h"

QXKV2BlockIterator::~QXKV2BlockIterator() = default;

void QXKV2PlainBlockIterator::prepare(uint32_t subband, int32_t, int32_t, int32_t, int32_t) {
  subband_ = subband;
  position_ = 0;
  current_ = nullptr;
}

QXKV2BlockSet* QXKV2PlainBlockIterator::next() {
  const uint32_t count = subband_ < decoder_->subbandCount() ? decoder_->subbandHeader(subband_).blockCount() : 0;
  // The position advances before the fetch runs, so a fetch that throws is not repeated by the
  // following next.
  current_ = position_ < count ? decoder_->fetchBlock(subband_, position_++) : nullptr;
  return current_;
}

void QXKV2IndexedBlockIterator::prepare(uint32_t subband, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  subband_ = subband;
  position_ = 0;
  current_ = nullptr;
  // find is skipped for an unknown subband, so the previous list must be cleared here.
  blocks_.clear();
  if (subband < indexes_->size()) (*indexes_)[subband].find(x0, y0, x1, y1, blocks_);
}

QXKV2BlockSet* QXKV2IndexedBlockIterator::next() {
  current_ = position_ < blocks_.size() ? decoder_->fetchBlock(subband_, blocks_[position_++]) : nullptr;
  return current_;
}
