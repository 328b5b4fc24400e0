/*
 * Owns one band block per band and adds up their memory.
 */
#include "raster/kv2/QXKV2BlockSet.h"

QXKV2BlockSet::QXKV2BlockSet(QXKV2Decoder* owner, uint32_t bands, bool exactSymbols) : owner_(owner) {
  bands_.reserve(bands);
  for (uint32_t b = 0; b < bands; ++b) bands_.push_back(std::make_unique<QXKV2BandBlock>(owner, exactSymbols));
}

QXKV2BlockSet::~QXKV2BlockSet() = default;

uint64_t QXKV2BlockSet::heapBytes() const {
  // sizeof does not evaluate bands_[0], so this also holds for a set without bands.
  uint64_t bytes = heapBlockBytes(sizeof(*this)) + heapBlockBytes(bands_.capacity() * sizeof(bands_[0]));
  for (const std::unique_ptr<QXKV2BandBlock>& band : bands_) bytes += band->heapBytes();
  return bytes;
}
