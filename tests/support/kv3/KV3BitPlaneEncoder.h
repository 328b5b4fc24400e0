// Our own bit-plane encoder of KV3 code-blocks: one pass per bit-plane in
// raster order, contexts computed afresh from the neighbours' significance
// (reset per band of a block, kept across its segments), the MQ coder
// restarted per segment. Part k holds plane 31 - k; a band codes parts
// first..last without gaps, first = 31 - floor(log2 max |c|); part 0 is never
// written and an all-zero band has no parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv3test {

// Zero-coding context (0 to 8) of a subband kind (0 LL/LH, 1 HL, 2 HH) from
// the counts of significant horizontal, vertical and diagonal neighbours.
int zeroCodingContext(int kind, int h, int v, int d);
int zeroCodingKind(uint32_t subband);
// Sign context (9 to 13) and the bit the sign is XORed with, from the
// clipped horizontal and vertical sign sums (-1..1).
int signContext(int h, int v);
int signXor(int h, int v);

struct BandParts {
  int first = -1;  // no parts when negative
  int last = -1;
  std::vector<std::vector<uint8_t>> parts = std::vector<std::vector<uint8_t>>(32);
};

// Codes the width x height coefficients at c (row stride in elements) of
// one band of a block of the given subband. lastPart below 31 drops the
// lower planes. Magnitudes must stay below 2^31.
BandParts encodeBlockBand(const int32_t* c, uint32_t width, uint32_t height, ptrdiff_t rowStride, uint32_t subband,
                          int lastPart = 31);

// What the decoder reconstructs from parts first..last of a coefficient at
// block position index (row x block width + column): the kept planes and
// half a step of the lowest kept plane (one less at even positions).
int32_t reconstructLossy(int32_t c, int first, int last, uint32_t positionIndex);

}  // namespace kv3test
