/*
 * Turns planes into a single-image file together with the samples a decoder should give back.
 * encodeKV3 passes its options to codeCoefficients, copies the resulting sizes and segments into a
 * SingleImage and has writeSingleImage lay out the bytes. smoothImage makes repeatable input, and
 * magnify computes the picture expected beyond the finest level.
 */
#include "tests/support/kv3/KV3Encoder.h"

#include <algorithm>
#include <random>

namespace kv3test {

EncodedKV3 encodeKV3(const std::vector<Plane>& image, const EncodeOptions& options) {
  CoefficientOptions c;
  c.levels = options.levels;
  c.blockSize = options.blockSize;
  c.transformCode = options.transformCode;
  c.minValue = 0;
  c.maxValue = static_cast<int32_t>(options.maxValue);
  c.splitLowBand = options.splitLowBand;
  c.residuals = options.residuals;
  c.lastPart = options.lastPart;
  if (options.crop) {
    c.validArea = ValidArea{options.crop->x0, options.crop->y0, options.crop->x1, options.crop->y1};
  }
  const CoefficientImage coded = codeCoefficients(image, c);

  SingleImage file;
  ImageInfo& info = file.info;
  info.flags = options.flags;
  info.width = coded.width;
  info.height = coded.height;
  info.levels = static_cast<uint8_t>(options.levels);
  info.bands = coded.bands;
  info.parts = 32;
  info.blockSize = options.blockSize;
  info.sampleBits = options.sampleBits;
  info.minValue = 0;
  info.maxValue = options.maxValue;
  // A nonzero option wins; otherwise a band count other than 1 or 4 gives 10.
  info.colorCode = options.colorCode != 0 ? options.colorCode
                   : coded.bands == 1    ? 1
                   : coded.bands == 4    ? 11
                                         : 10;
  info.codingParameter = options.codingParameter;
  info.colorTransform = static_cast<uint8_t>(options.transformCode);
  info.regionMode = options.regionMode;
  info.codingKind = options.codingKind;
  info.crop = options.crop;
  // Set after the option flags are copied, so a crop is announced even when the caller's flag word
  // leaves bit 15 out.
  if (options.crop) info.flags |= uint64_t{1} << 15;
  file.layout = options.layout;
  file.geo = options.geo;
  file.metadata = options.metadata;
  for (const CodedSegment& s : coded.segments) {
    Subblock sb;
    sb.data = s.bytes;
    // Computed from the key alone, so it can be worked out again: position 10, part 4 gives 34. It
    // wraps at 16 bits.
    sb.value16 = static_cast<uint16_t>(s.position * 3 + s.part);
    sb.extra = s.band;
    file.subblocks[SubblockKey{s.subband, s.position, s.band, s.part}] = std::move(sb);
  }

  EncodedKV3 out;
  out.file = writeSingleImage(file);
  // These records keep the flag word as set above; the writer adjusts bits 2 to 5 in its own copy.
  out.image = file;
  out.levels = options.levels;
  // The coder counts synthesised levels; level n has levels - n of them.
  for (uint32_t level = 0; level <= options.levels; ++level) out.expected.push_back(coded.expected[options.levels - level]);
  return out;
}

namespace {

// Sums in 64 bits, then moves an odd floor up when the sum is odd: 1 and 2 give 2, 2 and 3 give 2,
// -1 and 0 give 0.
int32_t meanToEven(int32_t a, int32_t b) {
  const int64_t s = static_cast<int64_t>(a) + b;
  const int64_t half = s >= 0 ? s / 2 : -((-s + 1) / 2);  // floor
  return static_cast<int32_t>((s & 1) == 0 || (half & 1) == 0 ? half : half + 1);
}

}  // namespace

Plane magnify(const Plane& plane, uint32_t levels) {
  Plane p = plane;
  for (uint32_t k = 0; k < levels; ++k) {
    Plane tall(p.width, p.height * 2);
    for (uint32_t y = 0; y < tall.height; ++y) {
      const uint32_t a = y / 2, b = std::min(a + 1, p.height - 1);
      for (uint32_t x = 0; x < p.width; ++x)
        tall.at(x, y) = y % 2 == 0 ? p.at(x, a) : meanToEven(p.at(x, a), p.at(x, b));
    }
    Plane wide(p.width * 2, tall.height);
    for (uint32_t y = 0; y < wide.height; ++y)
      for (uint32_t x = 0; x < wide.width; ++x) {
        const uint32_t a = x / 2, b = std::min(a + 1, p.width - 1);
        wide.at(x, y) = x % 2 == 0 ? tall.at(a, y) : meanToEven(tall.at(a, y), tall.at(b, y));
      }
    p = std::move(wide);
  }
  return p;
}

std::vector<Plane> smoothImage(uint32_t w, uint32_t h, uint16_t bands, int32_t lo, int32_t hi, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Plane> out;
  for (uint16_t b = 0; b < bands; ++b) {
    Plane p(w, h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // A ramp that starts again at lo after w + h steps. With w = h = 8, lo 0 and hi 255, band
        // 0 at (3, 1) has base 255 * 6 / 16 = 95, and the noise of -8 to 8 puts the sample between
        // 87 and 103.
        const int64_t base =
            lo + (static_cast<int64_t>(hi - lo) * ((x * (b + 1) + y * 3) % (w + h))) / static_cast<int64_t>(w + h);
        p.at(x, y) = static_cast<int32_t>(std::clamp<int64_t>(base + static_cast<int64_t>(rng() % 17) - 8, lo, hi));
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace kv3test
