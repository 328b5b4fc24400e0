// Writer-made files through the reader's chain: the strip stage's samples
// equal what the writer says at every level, for every sample type,
// transform, layout and option the writer has.
#include "raster/kv3/QXKV3StripStage.h"

#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3SubblockDecodeManager.h"
#include "tests/raster/kv3/KV3Decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using kv3test::EncodeOptions;

// One image size with the options it is coded with. The name only serves the failure message and
// need not be unique.
struct Case {
  const char* name;
  uint32_t width, height;
  uint16_t bands;
  EncodeOptions options;
};

// bits is the width a sample is stored in and max the largest value it may take; a 12-bit image is
// 16 bits with a maximum of 4095.
EncodeOptions opts(uint32_t levels, uint16_t block, uint8_t bits, uint32_t max, int32_t code = 1) {
  EncodeOptions o;
  o.levels = levels;
  o.blockSize = block;
  o.sampleBits = bits;
  o.maxValue = max;
  o.transformCode = code;
  return o;
}

// The cases are built at the edges of what the writer can vary: block sizes, number of levels,
// sample types, colour transforms and record layouts.
std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"grey 8", 77, 50, 1, opts(3, 16, 8, 255)});
  // A block size of 7 shows that nothing depends on powers of two.
  c.push_back({"grey 12", 40, 37, 1, opts(2, 7, 16, 4095)});
  // After five halvings the coarse subbands are far smaller than a block of 64, so a block is cut
  // to its subband.
  c.push_back({"grey 16, B 64, L 5", 70, 66, 1, opts(5, 64, 16, 65535)});
  c.push_back({"grey B 1", 9, 7, 1, opts(1, 1, 8, 255)});
  c.push_back({"grey L 0", 19, 9, 1, opts(0, 8, 8, 255)});
  // Odd sizes keep the extra sample in the low half: 33 goes to 17, 9, 5 and 3.
  c.push_back({"grey L 4 odd", 33, 17, 1, opts(4, 8, 8, 255)});
  for (int32_t code : {1, 4, 7, 10, 13, 16, 19, 20})
    c.push_back({"rgb 8", 29, 23, 3, opts(2, 16, 8, 255, code)});
  c.push_back({"rgb 16, transform 4", 31, 18, 3, opts(3, 8, 16, 65535, 4)});
  c.push_back({"cmyk 8", 25, 19, 4, opts(2, 8, 8, 255)});
  {
    Case s{"split low band", 41, 27, 1, opts(3, 8, 8, 255)};
    s.options.splitLowBand = true;
    c.push_back(s);
    // The split is switched off again before the residuals go on, so each option is tested by
    // itself on the same image.
    s.name = "residual low bands";
    s.options.splitLowBand = false;
    s.options.residuals = true;
    c.push_back(s);
  }
  // Layouts, orders, second tag byte, flag words and skip styles.
  const kv3test::SkipStyle skips[] = {kv3test::SkipStyle::kMerged, kv3test::SkipStyle::kCutPerBand,
                                      kv3test::SkipStyle::kPerSubblock};
  // Counts the eight layout combinations and spreads the other options over them with different
  // periods. At i = 5, which is layout 2, order 5 and second tag 1, the skip style is
  // kPerSubblock, there is no 16-bit value, the extra width is 1 and the flag word is 0.
  int i = 0;
  for (uint8_t layout : {0, 2})
    for (uint8_t order : {5, 2})
      for (uint8_t tag2 : {0, 1}) {
        Case s{"layout", 26, 21, 3, opts(2, 8, 8, 255, 10)};
        s.options.layout.layout = layout;
        s.options.layout.order = order;
        s.options.layout.tag2 = tag2;
        s.options.layout.skip = skips[i % 3];
        s.options.layout.hasValue16 = i % 2 == 0;
        // Extra widths fall on odd i and the 16-bit value on even i, so the two do not meet in
        // this list.
        s.options.layout.extraWidth = static_cast<uint8_t>(i % 4 == 1 ? 1 : i % 4 == 3 ? 4 : 0);
        s.options.flags = i % 2 == 0 ? 6 : 0;
        c.push_back(s);
        ++i;
      }
  return c;
}

TEST(QXKV3StripStage, EveryLevelEqualsTheWriter) {
  for (const Case& c : cases()) {
    // The transform code is part of the trace because the eight rgb cases share one name.
    SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(c.options.transformCode) + " layout " +
                 std::to_string(c.options.layout.layout) + " order " + std::to_string(c.options.layout.order));
    const auto image = kv3test::smoothImage(c.width, c.height, c.bands, 0, static_cast<int32_t>(c.options.maxValue));
    const kv3test::EncodedKV3 e = kv3test::encodeKV3(image, c.options);
    // The writer's own level 0 has to equal its input before its levels can serve as the
    // reference.
    ASSERT_EQ(e.expected[0], image);
    kv3decode::Opened o = kv3decode::open(e.file);
    // The upper end is included: a file with n levels has n + 1 sizes, and with 0 levels just the
    // full image. One opened stage serves them one after the other.
    for (uint32_t level = 0; level <= c.options.levels; ++level) {
      const QXRect whole = kv3decode::wholeAt(e, level);
      const kv3decode::Read r = kv3decode::readScene(o.stage(), whole, static_cast<int32_t>(level));
      ASSERT_EQ(r.status, 0) << "level " << level;
      EXPECT_EQ(r.samples, kv3decode::expectedScene(e, level, whole)) << "level " << level;
    }
  }
}

TEST(QXKV3StripStage, CmykCodedWithTransform16MovesTheCommonPartIntoK) {
  // 16-bit CMYK: per pixel k = min(C, M, Y) - K (clamped) becomes K, and C,
  // M and Y lose it.
  std::vector<kv3test::Plane> image = kv3test::smoothImage(18, 11, 4, 0, 1000, 5);
  // The second pixel has min(C, M, Y) below K: 100 - 400 is clamped to 0, so C, M and Y stay and K
  // becomes 0. The third has K = 0: 900 moves over and (0, 50, 100, 900) remains.
  const int32_t given[][4] = {{500, 300, 400, 100}, {100, 200, 300, 400}, {900, 950, 1000, 0}};
  for (uint32_t x = 0; x < 3; ++x)
    for (uint16_t b = 0; b < 4; ++b) image[b].at(x, 2) = given[x][b];
  const kv3test::EncodedKV3 e = kv3test::encodeKV3(image, opts(2, 8, 16, 65535, 16));
  kv3decode::Opened o = kv3decode::open(e.file);
  const kv3decode::Read r = kv3decode::readScene(o.stage(), QXRect{0, 0, 17, 10}, 0);
  ASSERT_EQ(r.status, 0);
  std::vector<int32_t> want;
  for (uint32_t y = 0; y < 11; ++y)
    for (uint32_t x = 0; x < 18; ++x) {
      const int32_t c = image[0].at(x, y), m = image[1].at(x, y), yy = image[2].at(x, y), k = image[3].at(x, y);
      const int32_t common = std::clamp(std::min({c, m, yy}) - k, 0, 65535);
      // The order within a pixel is C, M, Y and then the new K, matching the interleaved samples
      // of a read.
      for (int32_t v : {c - common, m - common, yy - common}) want.push_back(std::clamp(v, 0, 65535));
      want.push_back(common);
    }
  EXPECT_EQ(r.samples, want);
  // Pixel (0, 2): (500, 300, 400, 100) has 200 in common with its K.
  EXPECT_EQ(std::vector<int32_t>(r.samples.begin() + 2 * 18 * 4, r.samples.begin() + 2 * 18 * 4 + 4),
            (std::vector<int32_t>{300, 100, 200, 200}));
}

TEST(QXKV3StripStage, BlocksWithoutDataAreZeroWhateverTheBandBuffersHeldBefore) {
  // Textured rows above, flat rows below: the detail blocks of the flat
  // part carry no data, and their band buffers held the textured blocks
  // just before.
  std::vector<kv3test::Plane> image = kv3test::smoothImage(40, 48, 1, 0, 255, 8);
  // A constant area has no detail, and with blocks of 4 whole blocks fall inside it below the edge
  // at row 24.
  for (uint32_t y = 24; y < 48; ++y)
    for (uint32_t x = 0; x < 40; ++x) image[0].at(x, y) = 77;
  const kv3test::EncodedKV3 e = kv3test::encodeKV3(image, opts(2, 4, 8, 255));
  kv3decode::Opened o = kv3decode::open(e.file);
  for (int32_t level : {0, 1, 2}) {
    const QXRect whole = kv3decode::wholeAt(e, static_cast<uint32_t>(level));
    const kv3decode::Read r = kv3decode::readScene(o.stage(), whole, level);
    ASSERT_EQ(r.status, 0);
    // Coefficients left over from the textured rows would appear as a pattern where level 0 should
    // read a flat 77.
    EXPECT_EQ(r.samples, kv3decode::expectedScene(e, static_cast<uint32_t>(level), whole)) << "level " << level;
  }
}

TEST(QXKV3StripStage, RandomRegionsEqualTheWholeImage) {
  // The fixed seed gives the same regions in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const auto image = kv3test::smoothImage(83, 61, 3, 0, 255, 3);
  const kv3test::EncodedKV3 e = kv3test::encodeKV3(image, opts(3, 16, 8, 255, 10));
  kv3decode::Opened o = kv3decode::open(e.file);
  for (uint32_t level = 0; level <= 3; ++level) {
    const QXRect whole = kv3decode::wholeAt(e, level);
    // Fixed regions first: the first pixel, the last pixel, the first column, columns 1 and 2, and
    // the last row. They put the edges of the inverse transform at the edge of the region.
    std::vector<QXRect> rects = {{0, 0, 0, 0}, {whole.x1, whole.y1, whole.x1, whole.y1}, {0, 0, 0, whole.y1},
                                 {1, 0, 2, whole.y1}, {0, whole.y1, whole.x1, whole.y1}};
    for (int k = 0; k < 12; ++k) {
      const int32_t x0 = static_cast<int32_t>(rng() % (whole.x1 + 1)), y0 = static_cast<int32_t>(rng() % (whole.y1 + 1));
      // Corners are inclusive, hence the + 1. At level 0 the last column is 82: with x0 = 80 the
      // draw gives 0 to 2 and x1 stays within 82. The list is evaluated from left to right, so the
      // draws keep their order.
      rects.push_back({x0, y0, x0 + static_cast<int32_t>(rng() % (whole.x1 - x0 + 1)),
                       y0 + static_cast<int32_t>(rng() % (whole.y1 - y0 + 1))});
    }
    for (const QXRect& r : rects) {
      const kv3decode::Read got = kv3decode::readScene(o.stage(), r, static_cast<int32_t>(level));
      ASSERT_EQ(got.status, 0);
      EXPECT_EQ(got.samples, kv3decode::expectedScene(e, level, r))
          << "level " << level << " at " << r.x0 << "," << r.y0 << " .. " << r.x1 << "," << r.y1;
    }
  }
}

TEST(QXKV3StripStage, ThirtyThreeRowsComeAsSixteenSixteenAndOne) {
  const kv3test::EncodedKV3 e = kv3test::encodeKV3(kv3test::smoothImage(20, 40, 1, 0, 255), opts(2, 8, 8, 255));
  kv3decode::Opened o = kv3decode::open(e.file);
  // Rows 5 to 37 are 33 rows, one more than two full strips.
  const QXRect r{3, 5, 12, 37};
  const kv3decode::Read got = kv3decode::readScene(o.stage(), r, 0);
  ASSERT_EQ(got.status, 0);
  ASSERT_EQ(got.strips.size(), 3u);
  // Strips are counted from the scene's first row and not from multiples of 16 in the image, so
  // the first one ends at 20.
  EXPECT_EQ(got.strips[0], (QXRect{3, 5, 12, 20}));
  EXPECT_EQ(got.strips[1], (QXRect{3, 21, 12, 36}));
  EXPECT_EQ(got.strips[2], (QXRect{3, 37, 12, 37}));
  EXPECT_EQ(got.samples, kv3decode::expectedScene(e, 0, r));
}

TEST(QXKV3StripStage, MagnifiedLevelsDoubleTheSizeAndInterpolate) {
  const auto image = kv3test::smoothImage(23, 14, 1, 0, 255, 4);
  const kv3test::EncodedKV3 e = kv3test::encodeKV3(image, opts(3, 8, 8, 255));
  kv3decode::Opened o = kv3decode::open(e.file);
  const kv3test::Plane& p = image[0];
  for (int32_t level : {-1, -2}) {
    const int32_t s = -level;
    QXRect whole;
    ASSERT_EQ(o.stage().mapToLevel(QXRect{0, 0, 22, 13}, level, &whole), 0);
    // The exclusive ends are what doubles: at -1 the 23 x 14 image becomes 46 x 28 with last pixel
    // (45, 27), at -2 it becomes 92 x 56.
    ASSERT_EQ(whole, (QXRect{0, 0, (23 << s) - 1, (14 << s) - 1}));
    const kv3decode::Read r = kv3decode::readScene(o.stage(), whole, level);
    ASSERT_EQ(r.status, 0);
    // Even pixels are the image's, odd ones the rounded mean of their
    // neighbours.
    const kv3test::Plane want = kv3test::magnify(p, static_cast<uint32_t>(s));
    // Compared sample by sample, so that a failure names the column and row.
    for (size_t i = 0; i < want.samples.size(); ++i)
      ASSERT_EQ(r.samples[i], want.samples[i]) << "level " << level << " at " << i % want.width << ","
                                               << i / want.width;
  }
}

TEST(QXKV3StripStage, AReadOpensTheFileAndClosesItUnlessTheReaderKeepsItOpen) {
  const kv3test::EncodedKV3 e = kv3test::encodeKV3(kv3test::smoothImage(20, 18, 1, 0, 255), opts(1, 8, 8, 255));
  for (bool keepOpen : {false, true}) {
    SCOPED_TRACE(keepOpen);
    auto stream = kv3test::openedStream(e.file);
    QXKV3ImageReader reader(stream.get(), nullptr, keepOpen, 0);
    QXImageStage& stage = *reader.lastStage();
    // The constructor has already read the file's structure; what is left open depends on the flag
    // alone.
    EXPECT_EQ(stream->isOpen(), keepOpen);
    ASSERT_EQ(stage.setScene(QXRect{0, 0, 19, 17}, 0), 0);
    ASSERT_EQ(stage.beginRead(), 0);
    EXPECT_TRUE(stream->isOpen());
    // The strips are drained without looking at the samples: the point is the open state around a
    // complete read.
    while (stage.hasMoreStrips()) {
      uint8_t* samples = nullptr;
      QXRect strip;
      int64_t bytes = 0;
      ASSERT_EQ(stage.readStrip(&samples, &strip, &bytes), 0);
    }
    ASSERT_EQ(stage.endRead(), 0);
    EXPECT_EQ(stream->isOpen(), keepOpen);
    // A file that cannot be opened again fails the read with the open's status.
    if (!keepOpen) {
      // Arms a single failing open, the one beginRead() makes because the stream is closed between
      // reads.
      stream->failOpens(1);
      EXPECT_NE(stage.beginRead(), 0);
      // endRead() has to succeed after a failed beginRead(), and the read that follows works
      // again, as the one failure is used up.
      EXPECT_EQ(stage.endRead(), 0);
      EXPECT_EQ(kv3decode::readScene(stage, QXRect{0, 0, 19, 17}, 0).samples,
                kv3decode::expectedScene(e, 0, QXRect{0, 0, 19, 17}));
    }
  }
}

TEST(QXKV3StripStage, BandRowsOutsideTheSubbandAreRefusedAndRowsBeyondTheTableAreZero) {
  const kv3test::EncodedKV3 e = kv3test::encodeKV3(kv3test::smoothImage(21, 13, 1, 0, 255), opts(1, 8, 8, 255));
  kv3decode::Opened o = kv3decode::open(e.file);
  QXKV3SubblockDecodeManager& manager = *static_cast<QXKV3StripStage&>(o.stage()).decodeManager();
  // Subband 4 (HH of the one level) is 10 x 6.
  const int32_t* rows[1] = {nullptr};
  // The last row argument is a column range with both ends included: 0 to 9 covers the whole width
  // of 10.
  EXPECT_EQ(manager.levelRows(rows, 4, 5, 0, 9), 0);
  EXPECT_NE(rows[0], nullptr);
  struct Refused {
    uint32_t row, first, last;
  } const refused[] = {{6, 0, 9}, {0, 0, 10}, {0, 10, 10}, {0, 5, 4}};
  for (const Refused& r : refused) {
    // Set again for each case, so the check below shows that a refused call leaves the pointer as
    // it was.
    rows[0] = nullptr;
    EXPECT_EQ(manager.levelRows(rows, 4, r.row, r.first, r.last), 2009) << r.row << " " << r.first << ".." << r.last;
    EXPECT_EQ(rows[0], nullptr);
  }
  // Beyond the table (the finer levels of a magnification): nothing, and 0.
  EXPECT_EQ(manager.levelRows(rows, 5, 0, 0, 9), 0);
  EXPECT_EQ(rows[0], nullptr);
}

}  // namespace
