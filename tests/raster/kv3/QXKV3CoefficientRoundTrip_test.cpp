// Writer-coded images back through the coefficient decoder, the component
// transform and the synthesis: every level and region comes out as the
// writer says.
#include "raster/kv3/QXKV3Synthesis.h"

#include "tests/raster/kv3/KV3CoderDoubles.h"
#include "tests/support/kv3/KV3CoefficientCoder.h"
#include "tests/support/kv3/KV3Encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using kv3test::Plane;

// One image shape and the way it is coded. The range minValue to maxValue serves the image
// generator, the transform and the final clamp alike, so the three cannot disagree.
struct Case {
  const char* name;
  uint32_t width, height, levels, blockSize;
  uint16_t bands;
  int32_t code, minValue, maxValue;
  bool split, residuals, withValue16;
};

TEST(QXKV3CoefficientRoundTrip, EveryLevelAndRegionComesBack) {
  // The sizes are mostly no multiple of the block size, which produces partial edge blocks. In the
  // one-pixel-wide case the horizontal high halves are empty at each split, and with no levels the
  // level loop below runs once, on the image itself.
  const Case cases[] = {
      {"grey 8-bit", 77, 50, 3, 16, 1, 1, 0, 255, false, false, false},
      {"grey 16-bit, flag word with values", 64, 64, 2, 32, 1, 1, 0, 65535, true, true, true},
      {"rgb transform 10", 40, 33, 2, 8, 3, 10, 0, 255, false, false, false},
      {"rgb transform 4", 33, 40, 3, 16, 3, 4, 0, 255, false, true, false},
      {"cmyk code 16", 30, 20, 2, 16, 4, 16, 0, 65535, false, false, true},
      {"code 13 and 7", 21, 19, 1, 8, 3, 13, 0, 255, true, false, false},
      {"dc offset 19", 45, 31, 3, 16, 1, 19, 0, 255, false, false, false},
      {"dc offset 20", 23, 29, 2, 16, 3, 20, 0, 255, false, false, false},
      {"no levels", 19, 7, 0, 8, 1, 1, 0, 255, false, false, false},
      {"one pixel wide", 1, 37, 3, 4, 1, 19, 0, 255, false, false, false},
      {"signed samples", 26, 26, 2, 16, 1, 1, -32768, 32767, false, true, false},
  };
  std::mt19937 rng(99);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv3test::CoefficientOptions opt;
    opt.levels = c.levels;
    opt.blockSize = c.blockSize;
    opt.transformCode = c.code;
    opt.minValue = c.minValue;
    opt.maxValue = c.maxValue;
    opt.splitLowBand = c.split;
    opt.residuals = c.residuals;
    const std::vector<Plane> image = kv3test::smoothImage(c.width, c.height, c.bands, c.minValue, c.maxValue, 5);
    const kv3test::CoefficientImage coded = kv3test::codeCoefficients(image, opt);
    // Levels count upwards in resolution: index levels is the full image and 0 the smallest. For
    // 77 x 50 with three splits, level 0 is 10 x 7. This check ensures the coding is lossless
    // before the decoder is judged by it.
    EXPECT_EQ(coded.expected[c.levels], image);

    kv3coder::MemoryBlockSource blocks;
    kv3coder::putAll(blocks, coded, c.withValue16);
    const QXKV3ComponentTransform transform(c.code, c.minValue, c.maxValue, c.bands);
    ASSERT_EQ(transform.status(), 0);
    // Filled once per case by decodeSubbands and then read by each synthesis below, so all levels
    // and regions draw on the same decoded coefficients.
    kv3coder::PlaneRowSource rows;
    ASSERT_EQ(
        kv3coder::decodeSubbands(blocks, c.width, c.height, c.levels, c.bands, c.blockSize, transform, rows.subbands),
        0);
    for (uint32_t level = 0; level <= c.levels; ++level) {
      const Plane& first = coded.expected[level][0];
      std::vector<QXRect> rects = {
          QXRect{0, 0, static_cast<int32_t>(first.width) - 1, static_cast<int32_t>(first.height) - 1}};
      for (int i = 0; i < 4; ++i) {
        const int32_t x0 = static_cast<int32_t>(rng() % first.width);
        const int32_t y0 = static_cast<int32_t>(rng() % first.height);
        // The added extent is below width - x0, so the inclusive right edge stays inside the
        // plane: with width 77 and x0 = 70 it is 76 at most. An extent of 0 gives a single column.
        rects.push_back(QXRect{x0, y0, x0 + static_cast<int32_t>(rng() % (first.width - x0)),
                               y0 + static_cast<int32_t>(rng() % (first.height - y0))});
      }
      for (const QXRect& r : rects) {
        const uint32_t w = static_cast<uint32_t>(r.width());
        const uint32_t h = static_cast<uint32_t>(r.height());
        // A new synthesis is built for each region because its level, rectangle and plane size are
        // fixed at construction.
        QXKV3Synthesis syn(c.bands, level, w, h, r, first.width, first.height, rows);
        ASSERT_TRUE(syn.ok());
        std::vector<std::vector<int32_t>> out(c.bands, std::vector<int32_t>(static_cast<size_t>(w) * h));
        std::vector<int32_t*> ptrs;
        for (auto& o : out) ptrs.push_back(o.data());
        ASSERT_EQ(syn.nextRows(ptrs.data(), h), 0);
        if (c.bands == 4) {
          // CMYK images are clamped as the region decoder does.
          ASSERT_EQ(QXKV3ComponentTransform::clampCmyk(ptrs.data(), static_cast<uint64_t>(w) * h, 1, 7, c.minValue,
                                                       c.maxValue),
                    0);
        }
        for (uint16_t b = 0; b < c.bands; ++b) {
          const Plane& want = coded.expected[level][b];
          for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
              // Values are limited to the sample range before comparing, so an overshoot past
              // minValue or maxValue is not counted as a mismatch.
              const int32_t got = std::clamp(out[b][y * w + x], c.minValue, c.maxValue);
              // The output starts at the region's corner while the expected plane covers the whole
              // level, hence the added r.x0 and r.y0.
              ASSERT_EQ(got, want.at(x + r.x0, y + r.y0))
                  << "level " << level << " band " << b << " at " << x + r.x0 << "," << y + r.y0;
            }
          }
        }
      }
    }
    // Checked once after the loops, since one row source served all levels and regions of the
    // case.
    EXPECT_EQ(rows.outside, 0);
  }
}

TEST(QXKV3CoefficientRoundTrip, WriterOmitsPartZeroAndAllZeroBands) {
  kv3test::CoefficientOptions opt;
  opt.levels = 2;
  opt.blockSize = 8;
  std::vector<Plane> image = kv3test::smoothImage(20, 12, 2, 0, 255, 3);
  // Zeroing the second band after generation leaves band 0 as the only one with content, so any
  // segment for band 1 would be a needless one.
  std::fill(image[1].samples.begin(), image[1].samples.end(), 0);
  const kv3test::CoefficientImage coded = kv3test::codeCoefficients(image, opt);
  // Without this the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(coded.segments.empty());
  for (const kv3test::CodedSegment& s : coded.segments) {
    EXPECT_NE(s.part, 0);
    EXPECT_EQ(s.band, 0);  // band 1 is zero in every subband
  }
}

}  // namespace
