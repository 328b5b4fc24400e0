// Our own coefficient coder for KV3 test files: the bands of an image
// through the forward 5/3 (with the subband layout of the image geometry),
// the forward colour step, and the bit-plane encoder block by block. It
// yields the coded segments per (subband, block position, band, part), which
// the container writer lays into files, and the samples a decoder must
// produce at every level.
#pragma once

#include "tests/support/kv3/KV3BitPlaneEncoder.h"
#include "tests/support/kv3/KV3Wavelet.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kv3test {

// A rectangle of the full-resolution image (inclusive): only the part of
// each code-block that its samples depend on is coded.
struct ValidArea {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct CoefficientOptions {
  uint32_t levels = 3;
  uint32_t blockSize = 64;
  int32_t transformCode = 1;  // the image's stored transform code
  int32_t minValue = 0;
  int32_t maxValue = 255;
  bool splitLowBand = false;
  bool residuals = false;
  int lastPart = 31;  // below 31: the lower planes are dropped (lossy)
  uint32_t seed = 1;
  std::optional<ValidArea> validArea;
};

struct CodedSegment {
  uint8_t subband = 0;
  uint32_t position = 0;
  uint16_t band = 0;
  uint8_t part = 0;
  std::vector<uint8_t> bytes;
};

struct CoefficientImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bands = 0;
  CoefficientOptions options;
  std::vector<std::vector<Plane>> subbands;  // [subband][band], as coded (after the colour step)
  std::vector<CodedSegment> segments;
  // expected[c][band]: the samples at the level of c synthesised levels
  // (c = levels is full resolution), clamped to the sample range.
  std::vector<std::vector<Plane>> expected;
};

// bands: one plane per image band, all of one size.
CoefficientImage codeCoefficients(const std::vector<Plane>& bands, const CoefficientOptions& options);

// Block grid of a subband: blocks across and down for the block size.
inline uint32_t blocksAlong(uint32_t size, uint32_t blockSize) { return (size + blockSize - 1) / blockSize; }

}  // namespace kv3test
