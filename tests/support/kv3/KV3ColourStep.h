// Our own forward colour step for KV3 test files, on the subband
// coefficients of every band: transform 10 for stored codes 10, 13 and 16,
// transform 4 for 4 and 7 (the decoder runs the other one), and for codes 19
// and 20 the DC offset taken off entry 0 (20 leaves bands 1 and 2 alone).
#pragma once

#include "tests/support/kv3/KV3Wavelet.h"

#include <cstdint>
#include <vector>

namespace kv3test {

// The two lifting transforms on one triple of samples (bands 0, 1, 2).
void colourTransform10(int32_t& band0, int32_t& band1, int32_t& band2);
void colourTransform4(int32_t& band0, int32_t& band1, int32_t& band2);

// The DC offset of codes 19 and 20: the largest power of two not above the
// maximum (1 for a maximum of 1 or less), 0 for a negative minimum.
int32_t dcOffsetFor(int32_t minValue, int32_t maxValue);

// subbands[s][b]: plane of band b of subband s.
void forwardColourStep(std::vector<std::vector<Plane>>& subbands, int32_t storedCode, int32_t minValue,
                       int32_t maxValue);

}  // namespace kv3test
