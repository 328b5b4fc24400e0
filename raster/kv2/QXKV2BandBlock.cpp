/*
 * Gives access to one band's code-blocks and Huffman table, reading and building on demand from
 * fields the decoder fills in.
 */
#include "raster/kv2/QXKV2BandBlock.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2Decoder.h"
#include "raster/kv2/QXKV2File.h"

QXKV2BandBlock::QXKV2BandBlock(QXKV2Decoder* owner, bool exactSymbols) : owner_(owner), exactSymbols_(exactSymbols) {}

QXKV2BandBlock::~QXKV2BandBlock() = default;

std::span<const uint8_t> QXKV2BandBlock::codeBlockData(uint32_t j) {
  if (j >= offsets_.size()) throw QXUtilException(QXError::kKV2BlockGeometry);
  // The length is widened before the addition, so one near the 32-bit limit cannot wrap.
  return owner_->readAt(offsets_[j], uint64_t{lengths_[j]} + QXKV2File::kCodeBlockOverread);
}

uint64_t QXKV2BandBlock::heapBytes() const {
  // Capacities are counted, not sizes, because reserved space is also held.
  return heapBlockBytes(sizeof(*this)) + heapBlockBytes(symbols_.capacity()) +
         heapBlockBytes(offsets_.capacity() * sizeof(uint32_t)) + heapBlockBytes(lengths_.capacity() * sizeof(uint32_t));
}

const QXKV2HuffmanTable& QXKV2BandBlock::huffmanTable() {
  if (!table_) table_.emplace(counts_, symbols_.data(), symbolCount_);
  return *table_;
}
