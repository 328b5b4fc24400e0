// The forward 9/7 analysis that KV2 synthesis inverts: the same lifting
// constants in the reverse order, the same whole-sample symmetric extension,
// no K scaling, and the same subband layout (low-pass extent (n + 1) / 2,
// high-pass n / 2 on each axis; rows split first, then columns, the reverse
// of the synthesis order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv2test {

// A float plane, row-major, width x height.
struct Plane {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> samples;

  Plane() = default;
  Plane(int32_t w, int32_t h) : width(w), height(h), samples(static_cast<size_t>(w) * static_cast<size_t>(h)) {}
  float& at(int32_t x, int32_t y) { return samples[static_cast<size_t>(y) * width + x]; }
  float at(int32_t x, int32_t y) const { return samples[static_cast<size_t>(y) * width + x]; }
};

// Splits the n samples in[0], in[stride], ... into (n + 1) / 2 low-pass
// samples low[0], low[outStride], ... and n / 2 high-pass samples.
void forwardLift97(const float* in, ptrdiff_t stride, int32_t n, float* low, float* high, ptrdiff_t outStride);

// The subbands of an N-level decomposition in file order: subband 0 is the
// coarsest low-pass band, then per level from the coarsest to the finest
// (high horizontal, low vertical), (low horizontal, high vertical), (high,
// high).
std::vector<Plane> analyse(const Plane& image, int32_t levels);

// Inverse of analyse through the same one-dimensional reconstruction the
// decoder uses, over whole planes (a reference for the decoder's windowed
// synthesis).
Plane synthesise(const std::vector<Plane>& subbands, int32_t width, int32_t height, int32_t levels);

// The gain of subband s of an N-level decomposition: the product, level by
// level from full resolution, of 1.1496044 for each low-pass and
// 0.8698644206960049 for each high-pass axis, in single precision.
float subbandGain(int32_t subband, int32_t levels);

// Full-image extent of subband s on each axis.
void subbandExtent(int32_t subband, int32_t width, int32_t height, int32_t levels, int32_t* w, int32_t* h);

}  // namespace kv2test
