// Our own KV3 encoder for tests: the coefficient coder and the file layout
// joined. encodeKV3 analyses, transforms and codes the bands of an image and
// lays out a single-image file, answering the file and the samples a
// decoder must produce at every level.
#pragma once

#include "tests/support/kv3/KV3CoefficientCoder.h"
#include "tests/support/kv3/KV3Writer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kv3test {

struct EncodeOptions {
  uint32_t levels = 3;
  uint16_t blockSize = 64;
  uint8_t sampleBits = 8;      // 8 or 16 (16 also for 12-bit samples: maxValue 4095)
  uint32_t maxValue = 255;
  uint8_t colorCode = 0;       // 0: 1 for one band, 10 for three, 11 for four
  int32_t transformCode = 1;
  bool splitLowBand = false;
  bool residuals = false;
  int lastPart = 31;
  uint64_t flags = 6;          // the image-info flag word (bits 2 to 5 follow the layout)
  uint8_t codingKind = 0;
  uint8_t codingParameter = 0;
  uint32_t regionMode = 0;
  SubblockLayout layout;
  std::optional<GeoRecord> geo;
  std::optional<std::vector<kv2test::MetadataEntry>> metadata;
  // A crop rectangle (crop byte 0): edge code-blocks are coded for their
  // part inside it.
  std::optional<Crop> crop;
};

struct EncodedKV3 {
  Bytes file;
  // The records the file was written from (a mosaic's writer lays them out
  // under another id).
  SingleImage image;
  uint32_t levels = 0;
  // expected[level][band], level 0 the full resolution, sized as the image
  // at that level (before any crop).
  std::vector<std::vector<Plane>> expected;
  const Plane& at(uint32_t level, uint16_t band) const { return expected[level][band]; }
};

EncodedKV3 encodeKV3(const std::vector<Plane>& image, const EncodeOptions& options);

// What a decoder shows n levels finer than a plane (a magnification: the
// synthesis with zero detail bands): per level, columns then rows, even
// samples kept and odd ones the mean of their neighbours, halves rounded to
// even, the last sample repeated at the end.
Plane magnify(const Plane& plane, uint32_t levels);

// A smooth image with a little texture, per band, inside [lo, hi].
std::vector<Plane> smoothImage(uint32_t width, uint32_t height, uint16_t bands, int32_t lo, int32_t hi,
                               uint32_t seed = 1);

}  // namespace kv3test
