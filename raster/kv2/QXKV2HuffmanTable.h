// The Huffman table of a KV2 band block: canonical codes built from the 16
// code-length counts (code sizes, then codes in order of size, as baseline
// sequential coding does), held as a binary decode tree of at most 256
// internal nodes.
#pragma once

#include <cstdint>

class QXKV2HuffmanTable {
 public:
  // Entry values of the two child arrays: below kLeaf an internal node,
  // kLeaf + symbol a leaf, kEmpty a child no code reaches.
  static constexpr uint16_t kLeaf = 256;
  static constexpr uint16_t kEmpty = 666;
  static constexpr uint32_t kMaxNodes = 256;

  // Decoding walks the tree; a 256-entry table of the first 8 bits' walks
// takes most codes in one step.
//
// counts: L1..L16, the number of codes of each length; symbols: the value
  // of code n is symbols[n]; symbolCount must equal the counts' sum. Both
  // arrays are referenced, not copied. Throws 8031 for more than 256
  // symbols, a symbol count that does not match the counts, lengths that no
  // prefix code can have (over-subscribed), or a tree of more than 256 nodes.
  QXKV2HuffmanTable(const uint8_t* counts, const uint8_t* symbols, uint32_t symbolCount);

  const uint8_t* counts() const { return counts_; }
  const uint8_t* symbols() const { return symbols_; }
  uint32_t symbolCount() const { return symbolCount_; }
  uint32_t nodeCount() const { return nodeCount_; }
  // The child of node reached by a 0 bit and by a 1 bit.
  uint16_t zeroChild(uint32_t node) const { return zero_[node]; }
  uint16_t oneChild(uint32_t node) const { return one_[node]; }
  const uint16_t* children(uint32_t bit) const { return bit ? one_ : zero_; }
  // The walk from the root along the 8 bits of v (most significant first):
  // the entry it stops at (a leaf, an empty child, or the internal node
  // reached after all 8 bits) and the number of bits it took.
  uint16_t lookaheadEntry(uint32_t v) const { return lookaheadEntry_[v]; }
  uint8_t lookaheadBits(uint32_t v) const { return lookaheadBits_[v]; }

 private:
  // The lookahead entries of the values that reach node after depth bits
  // equal to prefix.
  void fillLookahead(uint32_t node, uint32_t depth, uint32_t prefix);

  const uint8_t* counts_;
  const uint8_t* symbols_;
  uint32_t symbolCount_;
  uint32_t nodeCount_;
  uint16_t zero_[kMaxNodes];
  uint16_t one_[kMaxNodes];
  uint16_t lookaheadEntry_[256];
  uint8_t lookaheadBits_[256];
};

// Sizes and codes in canonical order, as the table builds them: code n has
// sizes[n] bits, value codes[n]. Answers the number of codes (at most 256),
// or -1 when the counts add up to more than 256 or are over-subscribed.
// Shared with the test writer so both sides derive the same codes.
int32_t canonicalHuffmanCodes(const uint8_t* counts, uint8_t sizes[256], uint16_t codes[256]);
