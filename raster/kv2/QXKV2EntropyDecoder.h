// Decoding of one KV2 code-block: Huffman symbols of a run-and-value alphabet
// coding the quantisation indices of a rectangle of one subband in raster
// order. A decode can stop at the end of a wanted rectangle and later resume
// further down the same code-block, so a code-block spanning several strips
// is read once.
//
// Alphabet: 0..100 a run of that many zeros; 101/102 +/- the next 8 bits;
// 103/104 +/- the next 16 bits as a signed 16-bit number; 105/106 a run whose
// length is the next 8/16 bits; 107..255 the index symbol - 180 (-73..75).
// Extra bits follow the code, most significant first. A data byte FF is
// followed by a stuffed 00; FF followed by anything else is a marker, which
// ends the code-block's data.
#pragma once

#include "raster/kv2/QXKV2HuffmanTable.h"

#include <cstdint>
#include <optional>
#include <span>

// Where a decode stopped; handed back by every completed call.
struct QXKV2DecodeState {
  // Bytes of the code-block taken so far, counted from its first byte (the
  // marker included): the offset of the next byte to load.
  uint32_t consumed;
  // The byte whose bits are being taken.
  uint32_t currentByte;
  // Its next bit, 0 the most significant; 8 when it is used up.
  uint32_t bitIndex;
  // Position of the next sample: (row - cy0) x (cx1 - cx0 + 1) + (col - cx0).
  uint32_t position;
};

namespace QXKV2Symbol {
inline constexpr uint32_t kMaxShortRun = 100;
inline constexpr uint32_t kPlus8 = 101;
inline constexpr uint32_t kMinus8 = 102;
inline constexpr uint32_t kPlus16 = 103;
inline constexpr uint32_t kMinus16 = 104;
inline constexpr uint32_t kRun8 = 105;
inline constexpr uint32_t kRun16 = 106;
inline constexpr uint32_t kFirstLiteral = 107;
inline constexpr int32_t kLiteralBias = 180;  // literal value = symbol - 180
inline constexpr int32_t kMinLiteral = -73;
inline constexpr int32_t kMaxLiteral = 75;
}  // namespace QXKV2Symbol

// Decodes the code-block whose samples cover (cx0, cy0)..(cx1, cy1) into out,
// keeping the samples of the wanted rectangle (rx0, ry0)..(rx1, ry1), which
// lies inside it (both inclusive, subband coordinates). out holds
// (rx1 - rx0 + 1) x (ry1 - ry0 + 1) values, row-major, zeroed by the caller;
// runs leave zeros. bytes are the code-block's fetched bytes (its length plus
// the two bytes after it); nothing beyond them is read.
//
// Without a state the code-block must start with FF A3 (8021); a code-block
// whose first data byte is FF followed by a non-zero byte is empty: the answer
// is none and nothing is written. With the state of an earlier call the
// decode resumes exactly there. The decode stops once the wanted rectangle's
// last sample has been passed and answers where it stopped.
//
// Throws 8022 for a bit sequence that reaches no symbol, 8032 when the
// symbols end (end of the bytes, or a marker) before the wanted rectangle is
// filled, 8033 for a wanted rectangle not inside the code-block or a
// code-block of more than 2^32 - 1 samples.
std::optional<QXKV2DecodeState> decodeKV2CodeBlock(const QXKV2HuffmanTable& table, std::span<const uint8_t> bytes,
                                                   int32_t* out, int32_t cx0, int32_t cy0, int32_t cx1, int32_t cy1,
                                                   int32_t rx0, int32_t ry0, int32_t rx1, int32_t ry1,
                                                   const QXKV2DecodeState* state);
