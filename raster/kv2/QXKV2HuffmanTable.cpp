#include "raster/kv2/QXKV2HuffmanTable.h"

#include "raster/framework/base/QXUtilException.h"

int32_t canonicalHuffmanCodes(const uint8_t* counts, uint8_t sizes[256], uint16_t codes[256]) {
  // Code sizes in order of length.
  int32_t n = 0;
  for (uint32_t length = 1; length <= 16; ++length) {
    for (uint32_t i = 0; i < counts[length - 1]; ++i) {
      if (n == 256) return -1;
      sizes[n++] = static_cast<uint8_t>(length);
    }
  }
  // Codes: consecutive values within a length, doubled between lengths.
  uint32_t code = 0;
  uint32_t size = n > 0 ? sizes[0] : 0;
  int32_t k = 0;
  while (k < n) {
    while (k < n && sizes[k] == size) codes[k++] = static_cast<uint16_t>(code++);
    if (code > (1u << size)) return -1;  // more codes than the length can hold
    code <<= 1;
    ++size;
  }
  return n;
}

QXKV2HuffmanTable::QXKV2HuffmanTable(const uint8_t* counts, const uint8_t* symbols, uint32_t symbolCount)
    : counts_(counts), symbols_(symbols), symbolCount_(symbolCount), nodeCount_(1) {
  for (uint32_t i = 0; i < kMaxNodes; ++i) zero_[i] = one_[i] = kEmpty;
  uint8_t sizes[256];
  uint16_t codes[256];
  const int32_t n = canonicalHuffmanCodes(counts, sizes, codes);
  if (n < 0 || static_cast<uint32_t>(n) != symbolCount) throw QXUtilException(QXError::kKV2HuffmanTable);
  for (int32_t c = 0; c < n; ++c) {
    uint32_t node = 0;
    for (int32_t bit = sizes[c] - 1; bit >= 0; --bit) {
      uint16_t* child = ((codes[c] >> bit) & 1) ? &one_[node] : &zero_[node];
      if (bit == 0) {
        // A canonical code of valid lengths never ends on a taken entry.
        if (*child != kEmpty) throw QXUtilException(QXError::kKV2HuffmanTable);
        *child = static_cast<uint16_t>(kLeaf + symbols[c]);
        break;
      }
      if (*child == kEmpty) {
        if (nodeCount_ == kMaxNodes) throw QXUtilException(QXError::kKV2HuffmanTable);
        *child = static_cast<uint16_t>(nodeCount_++);
      } else if (*child >= kLeaf) {
        throw QXUtilException(QXError::kKV2HuffmanTable);
      }
      node = *child;
    }
  }
  fillLookahead(0, 0, 0);
}

void QXKV2HuffmanTable::fillLookahead(uint32_t node, uint32_t depth, uint32_t prefix) {
  // Every value whose first depth + 1 bits are prefix then b walks to the
  // same child: a leaf or an empty child ends the walk there, as does the
  // eighth bit; an internal node before it goes on (at most eight deep).
  for (uint32_t b = 0; b < 2; ++b) {
    const uint16_t entry = b ? one_[node] : zero_[node];
    const uint32_t bits = depth + 1;
    const uint32_t path = (prefix << 1) | b;
    if (entry < kLeaf && bits < 8) {
      fillLookahead(entry, bits, path);
      continue;
    }
    const uint32_t first = path << (8 - bits);
    for (uint32_t v = first; v < first + (1u << (8 - bits)); ++v) {
      lookaheadEntry_[v] = entry;
      lookaheadBits_[v] = static_cast<uint8_t>(bits);
    }
  }
}
