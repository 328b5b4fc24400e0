// Layout of a KV2 file: the fixed header, the subband offset table, the
// optional metadata pointer, subband headers with their block records, band
// blocks and code-blocks. Every integer is big-endian; every offset is an
// absolute unsigned 32-bit byte position.
//
//   0   "ombl", 3 version bytes, u32 bands B, u32 levels N, u32 width, u32 height
//   23  3N+1 u32 subband offsets (subband 0 = coarsest low-pass, then per level
//       from the coarsest: high-low, low-high, high-high)
//   27+12N  optional FF D0, u32 metadata offset (top bit set: no metadata)
//   subband header: FF AC, dither column u8, dither row u8, u32 block count K,
//       then K block records of B u32 band-block offsets (0 = absent band) and
//       u32 x0, y0, x1, y1 (inclusive, subband sample coordinates)
//   band block: FF AA, 16 code-length counts, S symbols, f32 step, u32 cw,
//       u32 ch, C u32 code-block offsets (C = ceil(W / cw) x ceil(H / ch))
//   code-block: FF A3 and entropy-coded bytes; its length is the distance to
//       the next structure in the file
//   metadata: FF D1 and a metadata block
//   the file ends with a two-byte trailer, which the last code-block's fetch
//   reads as its two extra bytes when there is no metadata.
#pragma once

#include <cstdint>

namespace QXKV2File {

inline constexpr uint32_t kHeaderSize = 23;
inline constexpr uint32_t kTableOffset = 23;
inline constexpr uint32_t kSubbandHeaderSize = 8;
inline constexpr uint32_t kRectangleSize = 16;
// Counts, markers and the three trailing u32 fields of a band block.
inline constexpr uint32_t kBandBlockFixedSize = 2 + 16 + 4 + 4 + 4;
inline constexpr uint32_t kMaxSymbols = 256;
// Bytes read past a code-block's length: the marker of whatever follows.
inline constexpr uint32_t kCodeBlockOverread = 2;
// Bound on the level count, so that a size shifted by the level count stays
// inside 64 bits and a halving loop stays short.
inline constexpr uint32_t kMaxLevels = 30;

inline constexpr uint8_t kMarker = 0xFF;
inline constexpr uint8_t kMetadataPointerMark = 0xD0;
inline constexpr uint8_t kMetadataMark = 0xD1;
inline constexpr uint8_t kSubbandMark = 0xAC;
inline constexpr uint8_t kBandBlockMark = 0xAA;
inline constexpr uint8_t kCodeBlockMark = 0xA3;
inline constexpr uint8_t kTrailerMark = 0xD9;
inline constexpr uint32_t kNoMetadataBit = 0x80000000u;

inline constexpr uint64_t subbandCount(uint32_t levels) { return 3ull * levels + 1; }
inline constexpr uint64_t tableEntryOffset(uint64_t subband) { return kTableOffset + 4 * subband; }
inline constexpr uint64_t metadataPointerOffset(uint32_t levels) { return 27ull + 12ull * levels; }
inline constexpr uint64_t blockRecordSize(uint32_t bands) { return 4ull * bands + kRectangleSize; }
inline constexpr uint64_t blockRecordOffset(uint64_t subbandOffset, uint32_t bands, uint64_t k) {
  return subbandOffset + kSubbandHeaderSize + k * blockRecordSize(bands);
}

// Full size of one subband of an image of the given full-resolution size and
// level count. Subband 0 is the low-pass band after N halvings (rounding up);
// subband 1 + 3(N - d) + {0, 1, 2} are the high-low, low-high and high-high
// bands made from the low-pass band at depth d - 1: a high-pass axis keeps
// the lower half (v / 2), a low-pass one the upper ((v + 1) / 2).
struct QXKV2SubbandExtent {
  uint32_t width;
  uint32_t height;
};
QXKV2SubbandExtent subbandExtent(uint32_t width, uint32_t height, uint32_t levels, uint32_t subband);

}  // namespace QXKV2File
