#include "Driver_Code/services/FlashPage.h"

#include <bit>
#include <cstring>

namespace {

// Positions 0-63 whose bit i is clear, for i = 0 to 5.
constexpr uint64_t kClearPatterns[6] = {
    0x5555555555555555ull, 0x3333333333333333ull, 0x0F0F0F0F0F0F0F0Full,
    0x00FF00FF00FF00FFull, 0x0000FFFF0000FFFFull, 0x00000000FFFFFFFFull,
};
// The same within the 20 bits of a protected field, for i = 0 to 4.
constexpr uint32_t kFieldClearPatterns[5] = {0x55555, 0x33333, 0xF0F0F, 0xF00FF, 0x0FFFF};
constexpr uint32_t kFieldValueMask = 0xFFFFF;

uint32_t parity(uint64_t v) { return static_cast<uint32_t>(std::popcount(v) & 1); }

// Code bits i and offset + i from the parities over the positions whose bit
// i is set and clear, each complemented.
uint32_t pairBits(uint64_t vector, int i, int offset) {
  const uint64_t clear = kClearPatterns[i];
  return (parity(vector & ~clear) ^ 1u) << i | (parity(vector & clear) ^ 1u) << (offset + i);
}

bool singleBit(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

uint32_t ReadLe32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

void WriteLe32(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t ComputePageEcc(const uint8_t* page) {
  // One pass: each 8-byte row is two little-endian words; the column
  // accumulator gathers every row by exclusive-or, and each row's parity
  // becomes one bit of the row vector.
  uint64_t columns = 0, rows = 0;
  for (int r = 0; r < 64; ++r) {
    const uint32_t lo = ReadLe32(page + r * 8), hi = ReadLe32(page + r * 8 + 4);
    columns ^= static_cast<uint64_t>(hi) << 32 | lo;
    uint32_t fold = lo ^ hi;
    fold ^= fold >> 16;
    fold ^= fold >> 8;
    fold ^= fold >> 4;
    fold ^= fold >> 2;
    fold ^= fold >> 1;
    rows |= static_cast<uint64_t>(fold & 1) << r;
  }
  uint32_t code = 0;
  for (int i = 0; i < 6; ++i) code |= pairBits(rows, i, 6) | pairBits(columns, i, 6) << 12;
  return code;
}

uint32_t StorePageEcc(uint8_t* page) {
  const uint32_t code = ComputePageEcc(page);
  WriteLe32(page + kPageEcc, code);
  return code;
}

int CheckPageEcc(uint8_t* page) {
  const uint32_t stored = page[kPageEcc] | page[kPageEcc + 1] << 8 | page[kPageEcc + 2] << 16;
  const uint32_t computed = ComputePageEcc(page);
  const uint32_t s = stored ^ computed;
  if (s == 0) return 0;
  if (singleBit(s)) {
    WriteLe32(page + kPageEcc, computed);
    return 1;
  }
  const uint32_t rowBits = s & 0x3F, rowCheck = (s >> 6) & 0x3F;
  const uint32_t columnBits = (s >> 12) & 0x3F, columnCheck = (s >> 18) & 0x3F;
  if (rowBits == (~rowCheck & 0x3F) && columnBits == (~columnCheck & 0x3F)) {
    const uint32_t a = rowBits * 64 + columnBits;
    page[a >> 3] ^= static_cast<uint8_t>(1u << (a & 7));
    return 2;
  }
  return 3;
}

uint32_t ComputeFieldCheck(uint32_t value) {
  const uint32_t v = value & kFieldValueMask;
  uint32_t word = v;
  for (int i = 0; i < 5; ++i) {
    const uint32_t clear = kFieldClearPatterns[i];
    word |= (parity(v & ~clear & kFieldValueMask) ^ 1u) << (20 + i);
    word |= (parity(v & clear) ^ 1u) << (25 + i);
  }
  return word;
}

int CheckProtectedField(uint8_t* field) {
  const uint32_t w = ReadLe32(field);
  const uint32_t fresh = ComputeFieldCheck(w);
  const uint32_t d = ((fresh ^ w) >> 20) & 0x3FF;
  if (d == 0) return 0;
  if (singleBit(d)) {
    field[2] = static_cast<uint8_t>(fresh >> 16);
    field[3] = static_cast<uint8_t>(fresh >> 24);
    return 1;
  }
  const uint32_t p = d & 0x1F;
  if (p == (~(d >> 5) & 0x1F) && p < 20) {
    WriteLe32(field, w ^ (1u << p));
    return 2;
  }
  return 3;
}

int32_t AccessProtectedField(int mode, int32_t value, uint8_t* field) {
  if (mode == 1) {
    if (value < 0 || value >= 0x100000) return -2;
    WriteLe32(field, ComputeFieldCheck(static_cast<uint32_t>(value)));
    return value;
  }
  if (mode == 0) {
    if (CheckProtectedField(field) == 3) return -1;
    return field[0] + 256 * field[1] + 65536 * (field[2] & 0x0F);
  }
  return -3;
}

int32_t AccessProtectedField516(int mode, int32_t value, uint8_t* page) {
  return AccessProtectedField(mode, value, page + kPageWriteCount);
}

int32_t AccessProtectedField520(int mode, int32_t value, uint8_t* page) {
  return AccessProtectedField(mode, value, page + kPageAuxCount);
}

int ZeroFillBuffer(size_t count, uint8_t* buffer) {
  if (count > 0) std::memset(buffer, 0, count);
  return 0;
}
