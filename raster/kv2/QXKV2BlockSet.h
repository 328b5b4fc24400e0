// One decoded block record of a subband: its rectangle and one band block
// per image band.
#pragma once

#include "raster/framework/scene/QXScene.h"
#include "raster/kv2/QXKV2BandBlock.h"

#include <cstdint>
#include <memory>
#include <vector>

class QXKV2Decoder;

class QXKV2BlockSet {
 public:
  QXKV2BlockSet(QXKV2Decoder* owner, uint32_t bands, bool exactSymbols);
  ~QXKV2BlockSet();
  QXKV2BlockSet(const QXKV2BlockSet&) = delete;
  QXKV2BlockSet& operator=(const QXKV2BlockSet&) = delete;

  // Index of the block record within its subband.
  uint32_t blockIndex() const { return blockIndex_; }
  // The block's rectangle, inclusive, in sample coordinates of the subband;
  // always inside the subband. Empty (0, 0, -1, -1) before the first decode.
  int32_t x0() const { return x0_; }
  int32_t y0() const { return y0_; }
  int32_t x1() const { return x1_; }
  int32_t y1() const { return y1_; }
  // The rectangle as a scene at level 0 (the empty scene before the first
  // decode).
  QXScene rectangle() const { return x1_ < x0_ ? QXScene() : QXScene(x0_, y0_, x1_, y1_, 0); }
  uint32_t bandCount() const { return static_cast<uint32_t>(bands_.size()); }
  QXKV2BandBlock& band(uint32_t b) { return *bands_[b]; }
  const QXKV2BandBlock& band(uint32_t b) const { return *bands_[b]; }
  // The heap the set takes with its band blocks.
  uint64_t heapBytes() const;

 private:
  friend class QXKV2Decoder;

  QXKV2Decoder* owner_;
  uint32_t blockIndex_ = 0;
  int32_t x0_ = 0;
  int32_t y0_ = 0;
  int32_t x1_ = -1;
  int32_t y1_ = -1;
  std::vector<std::unique_ptr<QXKV2BandBlock>> bands_;
};
