/*
 * Turns 8-bit pixels into quantised wavelet indices and makes the test images that feed this.
 * Pixels go through decoderSpacePlanes, then analyse, then a quantiser that picks indices by
 * trying the decoder's own arithmetic, and tileSubband cuts the indices into blocks. encode does
 * this work for both public entry points: encodeImage keeps the coefficients and their
 * reconstruction for comparison, encodeKV2 drops them and passes the description to writeKV2.
 * Step, gain and dither offsets must agree between the quantiser and the stored description, or
 * the indices would decode to other values.
 */
#include "tests/support/kv2/KV2Encoder.h"

#include "raster/kv2/QXKV2Dequantise.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kv2test {

namespace {

// The largest index the quantiser gives: the 16-bit value symbols carry it.
constexpr double kLargestIndex = 30000.0;

// What the decoder makes of index k at the step, with the dither value d
// (0 without dither), in its own single-precision arithmetic.
float reconstruct(int32_t k, float step, float d) { return dequantiseIndex(k, step) - step * d; }

// The index whose reconstruction lies nearest to c.
int32_t quantise(float c, float step, float d) {
  // The reconstruction subtracts step * d, so d is added here first. This gives a starting guess:
  // a = 2.5 gives 2, a = 2.6 gives 3, and a = 0.53 is lifted from 0 to 1.
  const double u = static_cast<double>(c) / step + d;
  const double a = std::fabs(u);
  int32_t k = a < 0.53 ? 0 : std::max<int32_t>(1, static_cast<int32_t>(std::floor(a + 0.44)));
  if (u < 0) k = -k;
  int32_t best = k;
  float bestError = std::fabs(reconstruct(k, step, d) - c);
  // The guess is checked against its neighbours and 0 through the real reconstruction, so rounding
  // or dither near a boundary cannot leave a worse index. On a tie the earlier choice stays.
  for (int32_t candidate : {k - 1, k + 1, 0}) {
    const float e = std::fabs(reconstruct(candidate, step, d) - c);
    if (e < bestError) best = candidate, bestError = e;
  }
  return best;
}

}  // namespace

// The sums run in double with single-precision factors and are narrowed once at the end. A band
// count other than 1, 3 or 4 throws at the first pixel.
std::vector<Plane> decoderSpacePlanes(const SourceImage& image) {
  const auto w = static_cast<int32_t>(image.width), h = static_cast<int32_t>(image.height);
  std::vector<Plane> planes(image.bands, Plane(w, h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const auto px = static_cast<uint32_t>(x), py = static_cast<uint32_t>(y);
      if (image.bands == 1) {
        planes[0].at(x, y) = image.at(px, py, 0);
      } else if (image.bands == 3) {
        const double r = image.at(px, py, 0), g = image.at(px, py, 1), b = image.at(px, py, 2);
        // The first row of factors adds up to 1 and the other two to 0, so a grey pixel of 100
        // gives about 100, 0, 0.
        planes[0].at(x, y) = static_cast<float>(0.3f * r + 0.6f * g + 0.1f * b);
        planes[1].at(x, y) = static_cast<float>(0.6f * r - 0.28f * g - 0.32f * b);
        planes[2].at(x, y) = static_cast<float>(0.21f * r - 0.53f * g + 0.32f * b);
      } else if (image.bands == 4) {
        const double c = image.at(px, py, 0), m = image.at(px, py, 1), yy = image.at(px, py, 2),
                     k = image.at(px, py, 3);
        // Rounded to single precision before it enters both sums below, so they share the same
        // rounded value.
        const double p = static_cast<float>(0.16f * yy);
        planes[0].at(x, y) = static_cast<float>(255.0 - 0.5 * k - 0.15f * c - 0.3f * m - 0.05f * yy);
        planes[1].at(x, y) = static_cast<float>((0.14f * m + p) - 0.3f * c);
        planes[2].at(x, y) = static_cast<float>((0.265f * m - 0.105f * c) - p);
        planes[3].at(x, y) = static_cast<float>(std::min({c, m, yy}));
      } else {
        throw std::invalid_argument("an image of 1, 3 or 4 bands");
      }
    }
  return planes;
}

namespace {

// keepPlanes: also answer the coefficients and their reconstruction (large
// images are encoded without them).
EncodedImage encode(const SourceImage& image, const EncodeOptions& options, bool keepPlanes) {
  std::vector<std::vector<Plane>> perBand;
  {
    std::vector<Plane> planes = decoderSpacePlanes(image);
    for (Plane& p : planes) {
      perBand.push_back(analyse(p, static_cast<int32_t>(options.levels)));
      // Frees the pixels of this band once its subbands exist, which keeps the peak memory down.
      p = Plane();
    }
  }

  EncodedImage out;
  out.desc = makeImage(image.width, image.height, options.levels, image.bands);
  const uint32_t subbands = 3 * options.levels + 1;
  out.coefficients.resize(subbands);
  out.reconstruction.resize(subbands);
  for (uint32_t s = 0; s < subbands; ++s) {
    const float gain = subbandGain(static_cast<int32_t>(s), static_cast<int32_t>(options.levels));
    // Offsets from 0 to 127 that differ from subband to subband, such as 11 and 5 for subband 0
    // and 48 and 58 for subband 1. They are stored in the description below and must be the ones
    // used for quantising.
    const auto dc = static_cast<uint8_t>((s * 37 + 11) % 128), dr = static_cast<uint8_t>((s * 53 + 5) % 128);
    const int32_t w = perBand[0][s].width, h = perBand[0][s].height;
    std::vector<std::vector<int32_t>> indices(image.bands, std::vector<int32_t>(static_cast<size_t>(w) * h));
    std::vector<const int32_t*> pointers;
    std::vector<float> steps;
    for (uint32_t b = 0; b < image.bands; ++b) {
      const Plane& c = perBand[b][s];
      float largest = 0.0f;
      for (float v : c.samples) largest = std::max(largest, std::fabs(v));
      // The step grows when the largest coefficient would need an index above kLargestIndex. With
      // gain 2 and a largest value of 3000 the limit is 0.2, the step after division by the gain
      // is 0.1, and the index is 30000.
      const float bandStep =
          std::max(options.step, static_cast<float>(static_cast<double>(gain) * largest / kLargestIndex));
      // The decoder's step at level 0, computed as it computes it.
      const float step = bandStep * 1.0f / gain;
      const bool dither = options.dither && b == 0;
      Plane r(keepPlanes ? w : 0, keepPlanes ? h : 0);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const float d = dither ? QXKV2DitherTable::at(y + dr, x + dc) : 0.0f;
          const int32_t k = quantise(c.at(x, y), step, d);
          indices[b][static_cast<size_t>(y) * w + x] = k;
          if (keepPlanes) r.at(x, y) = reconstruct(k, step, d);
        }
      if (keepPlanes) {
        out.coefficients[s].push_back(c);
        out.reconstruction[s].push_back(std::move(r));
      }
      // indices has its full size from the start, so these pointers stay valid until tileSubband
      // has copied the values.
      pointers.push_back(indices[b].data());
      // The file gets the step before division by the gain, since the decoder does that division
      // itself.
      steps.push_back(bandStep);
    }
    SubbandDesc desc =
        tileSubband(static_cast<uint32_t>(w), static_cast<uint32_t>(h), pointers, steps, options.tiles);
    desc.ditherColumn = dc;
    desc.ditherRow = dr;
    out.desc.subbands[s] = std::move(desc);
    // Releases this subband in each band, so coefficients do not pile up next to the finished
    // indices.
    for (std::vector<Plane>& band : perBand) band[s] = Plane();
  }
  out.desc.metadata = options.metadata;
  if (!options.dither) out.desc.metadata.push_back(MetadataEntry{"IMAGE::NO_DITHER", 2, {1}, {1}, {}});
  // Set after the dither entry is added, so a file without dither carries metadata even when the
  // options list none.
  out.desc.withMetadata = !out.desc.metadata.empty();
  return out;
}

}  // namespace

EncodedImage encodeImage(const SourceImage& image, const EncodeOptions& options) {
  return encode(image, options, true);
}

std::vector<uint8_t> encodeKV2(const SourceImage& image, const EncodeOptions& options) {
  return writeKV2(encode(image, options, false).desc);
}

// Shifts with exclusive or and odd multipliers can both be undone, so different inputs give
// different results; 0 stays 0.
uint32_t mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  v ^= v >> 16;
  return v;
}

SourceImage patternImage(uint32_t width, uint32_t height, uint32_t bands, uint32_t seed) {
  SourceImage image{width, height, bands, std::vector<uint8_t>(static_cast<size_t>(width) * height * bands)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t b = 0; b < bands; ++b) {
        // A slow wave, a disc with a hard edge, and a little texture.
        const double fx = static_cast<double>(x) / std::max(width, 1u), fy = static_cast<double>(y) / std::max(height, 1u);
        double v = 128 + 70 * std::sin(6.0 * fx + 2.0 * b + seed) * std::cos(4.0 * fy - b);
        const double dx = fx - 0.4 - 0.1 * b, dy = fy - 0.55;
        // Positions are fractions of the image size, so the disc becomes an ellipse in an image
        // that is not square. Bands 0, 1 and 2 get 230, 170 and 110 inside it.
        if (dx * dx + dy * dy < 0.06) v = 230 - 60.0 * b;
        // Texture from -8 to 8. The remainder becomes a double before 8 is taken off, because an
        // unsigned difference would wrap.
        v += static_cast<double>(mix(x * 73856093u ^ y * 19349663u ^ (b + seed) * 83492791u) % 17) - 8;
        image.at(x, y, b) = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
  return image;
}

// Stays between 38 and 218, so smoothImage can round it to 8 bits without clamping.
double smoothValue(double x, double y, uint32_t band, uint32_t width, uint32_t height) {
  const double pi = 3.14159265358979323846;
  return 128.0 + 90.0 * std::sin(2.0 * pi * x / std::max(width, 1u) + 1.3 * band) *
                     std::cos(pi * y / std::max(height, 1u) - 0.7 * band);
}

SourceImage smoothImage(uint32_t width, uint32_t height, uint32_t bands) {
  SourceImage image{width, height, bands, std::vector<uint8_t>(static_cast<size_t>(width) * height * bands)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t b = 0; b < bands; ++b)
        image.at(x, y, b) = static_cast<uint8_t>(std::lround(smoothValue(x, y, b, width, height)));
  return image;
}

SourceImage constantImage(uint32_t width, uint32_t height, uint32_t bands, uint8_t value) {
  return SourceImage{width, height, bands, std::vector<uint8_t>(static_cast<size_t>(width) * height * bands, value)};
}

}  // namespace kv2test
