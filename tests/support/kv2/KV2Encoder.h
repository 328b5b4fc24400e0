// The second half of our own KV2 writer: turns an 8-bit image into a KV2
// file. Grey images are coded as they are, RGB images through YIQ and CMYK
// images through YIQK (the spaces the decoder's strips are in), each band by
// the forward 9/7 analysis and a quantiser whose indices the decoder's
// dequantisation reconstructs; the first half (KV2Writer.h) codes the
// indices.
#pragma once

#include "tests/support/kv2/KV2Analysis.h"
#include "tests/support/kv2/KV2Writer.h"

#include <cstdint>
#include <vector>

namespace kv2test {

// The finest quantisation step the encoder offers: at this step an image of
// up to 4096 x 4096 pixels comes back pixel for pixel.
inline constexpr float kFinestStep = 1.0f / 16.0f;

// An 8-bit image: 1 band (grey), 3 (RGB) or 4 (CMYK), pixel-interleaved.
struct SourceImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bands = 1;
  std::vector<uint8_t> samples;

  uint8_t& at(uint32_t x, uint32_t y, uint32_t b) { return samples[(static_cast<size_t>(y) * width + x) * bands + b]; }
  uint8_t at(uint32_t x, uint32_t y, uint32_t b) const {
    return samples[(static_cast<size_t>(y) * width + x) * bands + b];
  }
};

struct EncodeOptions {
  uint32_t levels = 3;
  // Quantisation step of the gain-normalised coefficients: every coefficient
  // comes back within 0.53 step (the low-pass band may take a coarser step
  // so that its indices fit 16 bits).
  float step = kFinestStep;
  // The decoder dithers band 0 unless the file says "IMAGE::NO_DITHER"; the
  // quantiser chooses indices for the dithered reconstruction.
  bool dither = true;
  TileOptions tiles;
  // Further metadata entries (georeferencing, for instance).
  std::vector<MetadataEntry> metadata;
};

struct EncodedImage {
  ImageDesc desc;
  // [subband][band]: the coefficients of the analysis and the values the
  // decoder reconstructs from the indices at level 0.
  std::vector<std::vector<Plane>> coefficients;
  std::vector<std::vector<Plane>> reconstruction;
};

// The planes of the image in the decoder's strip space: grey as it is, RGB as
// Y, I, Q and CMYK as Y', I', Q', K', in single precision.
std::vector<Plane> decoderSpacePlanes(const SourceImage& image);

EncodedImage encodeImage(const SourceImage& image, const EncodeOptions& options = {});
std::vector<uint8_t> encodeKV2(const SourceImage& image, const EncodeOptions& options = {});

// A well-mixed 32-bit hash of v (the texture of the test images).
uint32_t mix(uint32_t v);

// Test images: a smooth pattern with edges and texture, the same for the same
// arguments.
SourceImage patternImage(uint32_t width, uint32_t height, uint32_t bands, uint32_t seed = 1);
// A smooth image without edges: band b of pixel (x, y) is
// smoothValue(x, y, b, width, height), rounded.
SourceImage smoothImage(uint32_t width, uint32_t height, uint32_t bands);
double smoothValue(double x, double y, uint32_t band, uint32_t width, uint32_t height);
SourceImage constantImage(uint32_t width, uint32_t height, uint32_t bands, uint8_t value);

}  // namespace kv2test
