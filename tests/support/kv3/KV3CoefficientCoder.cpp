/*
 * Turns image bands into coded segments by way of wavelet decomposition, a colour step and
 * block-wise bit-plane coding. Bands are decomposed one at a time, but the colour step takes them
 * together, so it has to wait until the band loop has filled the subbands. Segments come out
 * ordered by subband, block in raster order, band and part.
 */
#include "tests/support/kv3/KV3CoefficientCoder.h"

#include "tests/support/kv3/KV3ColourStep.h"

#include <algorithm>

namespace kv3test {

namespace {

// The range of a subband's samples that a range [start, end] of the full
// image (size n) depends on, d decompositions down; empty when end < start.
void dependentRange(uint32_t n, int64_t start, int64_t end, uint32_t d, bool high, int64_t& from, int64_t& to) {
  if (d == 0) {
    from = start;
    to = end;
    return;
  }
  // With n = 16, start = 4, end = 7 and d = 1, a low subband gives 2..4 and a high one 1..4, since
  // high samples matter one position earlier.
  const int64_t last = static_cast<int64_t>(n) - 1;
  from = std::max<int64_t>(0, high ? (start >> d) - 1 : start >> d);
  to = std::min<int64_t>(high ? (((last >> (d - 1)) - 1) >> 1) : last >> d, ((end - 1) >> d) + 1);
}

}  // namespace

CoefficientImage codeCoefficients(const std::vector<Plane>& bands, const CoefficientOptions& options) {
  CoefficientImage out;
  out.width = bands.empty() ? 0 : bands[0].width;
  out.height = bands.empty() ? 0 : bands[0].height;
  out.bands = static_cast<uint16_t>(bands.size());
  out.options = options;
  const uint32_t L = options.levels;
  out.subbands.assign(4 * L + 1, std::vector<Plane>(bands.size()));
  out.expected.assign(L + 1, std::vector<Plane>(bands.size()));
  for (size_t b = 0; b < bands.size(); ++b) {
    WaveletOptions w;
    w.levels = L;
    w.splitLowBand = options.splitLowBand;
    w.residuals = options.residuals;
    // Gives the bands different seeds: 1, 7920, 15839 and so on by default.
    w.seed = options.seed + static_cast<uint32_t>(b) * 7919u;
    Decomposition d = decompose(bands[b], w);
    for (size_t s = 0; s < d.subbands.size(); ++s) out.subbands[s][b] = std::move(d.subbands[s]);
    for (uint32_t c = 0; c <= L; ++c) {
      Plane& e = out.expected[c][b];
      e = std::move(d.expected[c]);
      // Taken before the colour step, so these stay in the bands' own sample range.
      for (int32_t& v : e.samples) v = std::clamp(v, options.minValue, options.maxValue);
    }
  }
  forwardColourStep(out.subbands, options.transformCode, options.minValue, options.maxValue);

  const uint32_t B = options.blockSize;
  for (size_t s = 0; s < out.subbands.size(); ++s) {
    const Plane& first = out.subbands[s][0];
    const uint32_t across = blocksAlong(first.width, B);
    const uint32_t down = blocksAlong(first.height, B);
    for (uint32_t row = 0; row < down; ++row) {
      for (uint32_t col = 0; col < across; ++col) {
        const uint32_t x0 = col * B;
        const uint32_t y0 = row * B;
        const uint32_t bw = std::min(B, first.width - x0);
        const uint32_t bh = std::min(B, first.height - y0);
        // The coded part of the block (all of it without a valid area).
        int64_t cx0 = 0, cy0 = 0, cx1 = bw - 1, cy1 = bh - 1;
        if (options.validArea) {
          const ValidArea& v = *options.validArea;
          // For L = 3, subbands 1 to 4 give d = 3, 5 to 8 give 2 and 9 to 12 give 1.
          const uint32_t d = s == 0 ? L : L - static_cast<uint32_t>((s + 3) / 4) + 1;
          const uint32_t kind = s == 0 ? 0 : static_cast<uint32_t>((s - 1) % 4);
          int64_t fx0, fx1, fy0, fy1;
          dependentRange(out.width, v.x0, v.x1, d, kind == 1 || kind == 3, fx0, fx1);
          dependentRange(out.height, v.y0, v.y1, d, kind == 2 || kind == 3, fy0, fy1);
          // Made relative to the block: columns 50..80 in a 64-wide block at x0 = 64 become 0..16.
          cx0 = std::max<int64_t>(fx0 - x0, 0);
          cx1 = std::min<int64_t>(fx1 - x0, bw - 1);
          cy0 = std::max<int64_t>(fy0 - y0, 0);
          cy1 = std::min<int64_t>(fy1 - y0, bh - 1);
          if (cx1 < cx0 || cy1 < cy0) continue;
        }
        for (size_t b = 0; b < bands.size(); ++b) {
          const Plane& p = out.subbands[s][b];
          // The encoder sees only the coded rectangle, so samples just outside it count as
          // insignificant even where the plane holds nonzero values.
          BandParts parts =
              encodeBlockBand(p.samples.data() + static_cast<size_t>(y0 + cy0) * p.width + x0 + cx0,
                              static_cast<uint32_t>(cx1 - cx0 + 1), static_cast<uint32_t>(cy1 - cy0 + 1), p.width,
                              static_cast<uint32_t>(s), options.lastPart);
          // Without parts, first and last are both -1; the test on first stops -1 from being used
          // as an index.
          for (int k = parts.first; parts.first >= 0 && k <= parts.last; ++k) {
            CodedSegment seg;
            seg.subband = static_cast<uint8_t>(s);
            // Skipped blocks still count, so a position doesn't depend on the valid area.
            seg.position = row * across + col;
            seg.band = static_cast<uint16_t>(b);
            seg.part = static_cast<uint8_t>(k);
            seg.bytes = std::move(parts.parts[k]);
            out.segments.push_back(std::move(seg));
          }
        }
      }
    }
  }
  return out;
}

}  // namespace kv3test
