// One band's part of a KV2 block: its Huffman table source (code-length
// counts and symbol values), quantisation step, code-block size and the
// offsets and lengths of its code-blocks. Filled by the decoder when a block
// is fetched.
#pragma once

#include "raster/framework/scene/QXImageDims.h"
#include "raster/kv2/QXKV2HuffmanTable.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class QXKV2Decoder;

// What a heap block of n bytes takes: the bytes and the allocator's own two
// words beside them (none for an empty buffer).
inline uint64_t heapBlockBytes(uint64_t n) { return n == 0 ? 0 : n + 2 * sizeof(void*); }

class QXKV2BandBlock {
 public:
  // exactSymbols: keep the symbols in an exactly sized buffer (a cached block
  // set) rather than the reused 256-byte one.
  QXKV2BandBlock(QXKV2Decoder* owner, bool exactSymbols);
  virtual ~QXKV2BandBlock();
  QXKV2BandBlock(const QXKV2BandBlock&) = delete;
  QXKV2BandBlock& operator=(const QXKV2BandBlock&) = delete;

  // True when the block record holds no data for this band (offset 0); an
  // absent band has no code-blocks.
  bool isAbsent() const { return absent_; }
  // The 16 code-length counts L1..L16.
  const uint8_t* counts() const { return counts_; }
  const uint8_t* symbols() const { return symbols_.data(); }
  uint32_t symbolCount() const { return symbolCount_; }
  float step() const { return step_; }
  uint32_t codeBlockWidth() const { return codeBlockWidth_; }
  uint32_t codeBlockHeight() const { return codeBlockHeight_; }
  // Both fit the signed range: larger sizes are refused when read.
  QXImageDims codeBlockSize() const {
    return QXImageDims(static_cast<int32_t>(codeBlockWidth_), static_cast<int32_t>(codeBlockHeight_));
  }
  // Code-blocks per row and rows of code-blocks; they are numbered in raster
  // order, and the last column and row are narrower or shorter when the block
  // is not a multiple of the code-block size.
  uint32_t codeBlockColumns() const { return columns_; }
  uint32_t codeBlockRows() const { return rows_; }
  uint32_t codeBlockCount() const { return static_cast<uint32_t>(offsets_.size()); }
  uint64_t codeBlockOffset(uint32_t j) const { return offsets_[j]; }
  uint64_t codeBlockLength(uint32_t j) const { return lengths_[j]; }
  // The bytes of code-block j: its length plus the two bytes after it, read
  // into the decoder's buffer (valid until the decoder's next read). Throws
  // 8033 for j out of range, and the decoder's read failures.
  std::span<const uint8_t> codeBlockData(uint32_t j);
  // The Huffman table of the counts and symbols, built on first use and kept
  // until the band block is read again (8031 for a malformed one).
  const QXKV2HuffmanTable& huffmanTable();
  // The heap this band block takes: the object (its table included) and its
  // symbol, offset and length buffers, each with the allocator's overhead.
  uint64_t heapBytes() const;

 private:
  friend class QXKV2Decoder;

  QXKV2Decoder* owner_;
  bool exactSymbols_;
  bool absent_ = true;
  uint8_t counts_[16] = {};
  uint32_t symbolCount_ = 0;
  std::vector<uint8_t> symbols_;
  float step_ = 0.0f;
  uint32_t codeBlockWidth_ = 0;
  uint32_t codeBlockHeight_ = 0;
  uint32_t columns_ = 0;
  uint32_t rows_ = 0;
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> lengths_;
  std::optional<QXKV2HuffmanTable> table_;
};
