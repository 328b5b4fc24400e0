// Dequantisation of KV2 code-block indices, with the fixed dither table.
#pragma once

#include <cstddef>
#include <cstdint>

// The 128 x 128 dither table, indexed [row][column]: 16384 single-precision
// values spread evenly over [-0.25, 0.25] with mean about 0, whose first row
// begins -0.164586, 0.124951, -0.201814, 0.185233, 0.038652, 0.1429.
//
// How it is made (once, on first use, the same on every build): the values of
// the even grid -0.25 + (i + 0.5) / 32768 for i = 0 .. 16383 are shuffled by a
// Fisher-Yates pass driven by the 32-bit linear congruential generator
// s = 1664525 s + 1013904223 from the seed 0x4B563244 (the swap partner of
// position i, counting down from 16383, is the high 32 bits of s x (i + 1));
// then, for each of the six leading values in turn, the grid value nearest to
// it is swapped into its place in the first row and replaced by it exactly.
class QXKV2DitherTable {
 public:
  static constexpr int32_t kSize = 128;
  static const float (&values())[kSize][kSize];
  static float at(int32_t row, int32_t column) { return values()[row & (kSize - 1)][column & (kSize - 1)]; }
};

// Dequantises the width x height indices (row-major, rowStride between rows)
// of a rectangle whose top-left sample is (x, y) in subband coordinates and
// writes the values to out (outStride floats between rows). Index k becomes
// (k - 0.44) step + step / 2 for k > 0, (k + 0.44) step - step / 2 for k < 0
// and 0 for k = 0, in single precision; a step of 0 gives zeros. With dither
// on, the value at row r, column c loses step x D[(y + dy + r) mod 128][(x +
// dx + c) mod 128].
void dequantise(const int32_t* indices, ptrdiff_t rowStride, int32_t width, int32_t height, float step, bool dither,
                int32_t dx, int32_t dy, int32_t x, int32_t y, float* out, ptrdiff_t outStride);

// The value of one index, without dither.
inline float dequantiseIndex(int32_t k, float step) {
  if (k > 0) return (static_cast<float>(k) - 0.44f) * step + step / 2.0f;
  if (k < 0) return (static_cast<float>(k) + 0.44f) * step - step / 2.0f;
  return 0.0f;
}
