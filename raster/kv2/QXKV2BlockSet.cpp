#include "raster/kv2/QXKV2BlockSet.h"

QXKV2BlockSet::QXKV2BlockSet(QXKV2Decoder* owner, uint32_t bands, bool exactSymbols) : owner_(owner) {
  bands_.reserve(bands);
  for (uint32_t b = 0; b < bands; ++b) bands_.push_back(std::make_unique<QXKV2BandBlock>(owner, exactSymbols));
}

QXKV2BlockSet::~QXKV2BlockSet() = default;
