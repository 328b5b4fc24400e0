// The context tables of the bit-plane pass, built at compile time from their
// rules and indexed directly by a sample's neighbour-flags word.
//
// Flags word of a sample: bits 0 to 3 the south-east, south-west, north-east
// and north-west neighbours significant; bits 4 and 5 the east and west, 6
// and 7 the north and south neighbours significant; bits 8 to 11 the east,
// west, north and south neighbours significant and non-negative; bit 12 the
// sample refined at least once; bit 13 the sample significant.
#pragma once

#include <array>
#include <cstdint>

namespace QXKV3Flags {
inline constexpr uint32_t kSigSE = 1u << 0;
inline constexpr uint32_t kSigSW = 1u << 1;
inline constexpr uint32_t kSigNE = 1u << 2;
inline constexpr uint32_t kSigNW = 1u << 3;
inline constexpr uint32_t kSigE = 1u << 4;
inline constexpr uint32_t kSigW = 1u << 5;
inline constexpr uint32_t kSigN = 1u << 6;
inline constexpr uint32_t kSigS = 1u << 7;
inline constexpr uint32_t kPosE = 1u << 8;
inline constexpr uint32_t kPosW = 1u << 9;
inline constexpr uint32_t kPosN = 1u << 10;
inline constexpr uint32_t kPosS = 1u << 11;
inline constexpr uint32_t kRefined = 1u << 12;
inline constexpr uint32_t kSignificant = 1u << 13;
}  // namespace QXKV3Flags

// The zero-coding table kinds: low-pass and vertically high-pass subbands,
// horizontally high-pass, and diagonally high-pass.
enum class QXKV3ZeroCodingKind : uint8_t { LowOrLH = 0, HL = 1, HH = 2 };

namespace QXKV3ContextTables {

using Table = std::array<uint8_t, 256>;

// The zero-coding kind of a subband index: 0 and (index - 1) mod 4 of 0 or
// 2 the low-pass table, 1 the HL table, 3 the HH table.
constexpr QXKV3ZeroCodingKind kindOf(uint32_t subband) {
  if (subband == 0) return QXKV3ZeroCodingKind::LowOrLH;
  switch ((subband - 1) % 4) {
    case 1:
      return QXKV3ZeroCodingKind::HL;
    case 3:
      return QXKV3ZeroCodingKind::HH;
    default:
      return QXKV3ZeroCodingKind::LowOrLH;
  }
}

// Context 0 to 8 from the counts of significant horizontal (0 to 2),
// vertical (0 to 2) and diagonal (0 to 4) neighbours.
constexpr uint8_t zeroContext(QXKV3ZeroCodingKind kind, int h, int v, int d) {
  if (kind == QXKV3ZeroCodingKind::HL) {
    const int t = h;
    h = v;
    v = t;
  }
  if (kind == QXKV3ZeroCodingKind::HH) {
    const int hv = h + v;
    if (d >= 3) return 8;
    if (d == 2) return hv >= 1 ? 7 : 6;
    if (d == 1) return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
    return hv >= 2 ? 2 : static_cast<uint8_t>(hv);
  }
  if (h == 2) return 8;
  if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
  if (v == 2) return 4;
  if (v == 1) return 3;
  return d >= 2 ? 2 : static_cast<uint8_t>(d);
}

constexpr Table makeZeroCoding(QXKV3ZeroCodingKind kind) {
  Table t{};
  for (uint32_t f = 0; f < 256; ++f) {
    const int h = ((f >> 4) & 1) + ((f >> 5) & 1);
    const int v = ((f >> 6) & 1) + ((f >> 7) & 1);
    const int d = (f & 1) + ((f >> 1) & 1) + ((f >> 2) & 1) + ((f >> 3) & 1);
    t[f] = zeroContext(kind, h, v, d);
  }
  return t;
}

// Sign tables over bits 4 to 11 of the flags word (index = flags >> 4 &
// 0xFF): a neighbour contributes +1 when significant and non-negative, -1
// when significant and negative; the horizontal and vertical sums are
// clipped to -1..1. Context 9 to 13, and the bit the decision is XORed with.
constexpr int contribution(uint32_t index, int sigBit, int posBit) {
  if (((index >> sigBit) & 1) == 0) return 0;
  return ((index >> posBit) & 1) != 0 ? 1 : -1;
}
constexpr int clip(int s) { return s > 1 ? 1 : (s < -1 ? -1 : s); }

constexpr Table makeSign(bool xorTable) {
  Table t{};
  for (uint32_t i = 0; i < 256; ++i) {
    // In the shifted index: E sig 0, W sig 1, N sig 2, S sig 3, E pos 4, W pos 5, N pos 6, S pos 7.
    const int h = clip(contribution(i, 0, 4) + contribution(i, 1, 5));
    const int v = clip(contribution(i, 2, 6) + contribution(i, 3, 7));
    int hh = h;
    int vv = v;
    uint8_t x = 0;
    if (hh < 0 || (hh == 0 && vv < 0)) {
      hh = -hh;
      vv = -vv;
      x = 1;
    }
    // (1, 1) 13, (1, 0) 12, (1, -1) 11, (0, 1) 10, (0, 0) 9.
    const uint8_t cx = static_cast<uint8_t>(hh == 1 ? 12 + vv : 9 + vv);
    t[i] = xorTable ? x : cx;
  }
  return t;
}

// Refinement of a sample not refined before: 14 without a significant
// neighbour, else 15 (16, for a sample refined before, is not in the table).
constexpr Table makeRefinement() {
  Table t{};
  for (uint32_t f = 0; f < 256; ++f) t[f] = f == 0 ? 14 : 15;
  return t;
}

inline constexpr Table kZeroLowOrLH = makeZeroCoding(QXKV3ZeroCodingKind::LowOrLH);
inline constexpr Table kZeroHL = makeZeroCoding(QXKV3ZeroCodingKind::HL);
inline constexpr Table kZeroHH = makeZeroCoding(QXKV3ZeroCodingKind::HH);
inline constexpr Table kSignContext = makeSign(false);
inline constexpr Table kSignXor = makeSign(true);
inline constexpr Table kRefinement = makeRefinement();

constexpr const Table& zeroCoding(QXKV3ZeroCodingKind kind) {
  return kind == QXKV3ZeroCodingKind::HL ? kZeroHL : (kind == QXKV3ZeroCodingKind::HH ? kZeroHH : kZeroLowOrLH);
}

}  // namespace QXKV3ContextTables
