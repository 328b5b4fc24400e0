// Our own forward 5/3 transform for KV3 test files, the exact inverse of the
// decoder's synthesis: rows first, then columns; predict (odd samples), then
// update (even samples); whole-sample symmetric extension; lines of one
// sample unchanged. Sums wrap around at 32 bits, as the decoder's do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv3test {

struct Plane {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<int32_t> samples;

  Plane() = default;
  Plane(uint32_t w, uint32_t h) : width(w), height(h), samples(static_cast<size_t>(w) * h, 0) {}
  int32_t& at(uint32_t x, uint32_t y) { return samples[static_cast<size_t>(y) * width + x]; }
  int32_t at(uint32_t x, uint32_t y) const { return samples[static_cast<size_t>(y) * width + x]; }
  bool operator==(const Plane&) const = default;
};

// The forward lifting of one line of n samples, stride apart.
void forwardLine(int32_t* x, size_t n, ptrdiff_t stride);

struct Split {
  Plane ll, hl, lh, hh;
};
// One level: LL (ceil, ceil), HL (floor w / 2, ceil h / 2), LH (ceil, floor),
// HH (floor, floor).
Split analyse(const Plane& p);

struct WaveletOptions {
  uint32_t levels = 3;
  // Entry 1 takes part of the coarsest low band (entry 0 + entry 1 is it).
  bool splitLowBand = false;
  // Every finer level's LL entry holds a residual that the decoder adds to
  // the low band coming up from the coarser level.
  bool residuals = false;
  uint32_t seed = 1;
};

struct Decomposition {
  std::vector<Plane> subbands;  // 4 x levels + 1 entries, in the table's order
  // expected[c]: what a synthesis of c levels gives (c = 0 .. levels); its
  // size is that of the image at that level.
  std::vector<Plane> expected;
};

Decomposition decompose(const Plane& image, const WaveletOptions& options);

// Subband sizes of the table for an image of the given size and levels.
void subbandSize(uint32_t width, uint32_t height, uint32_t levels, uint32_t subband, uint32_t& w, uint32_t& h);

}  // namespace kv3test
