/*
 * Checks the inverse wavelet from the bottom up: the rounding helpers, one line, part of a line,
 * the column arithmetic of a region, then whole planes and regions of several bands. The test
 * support's forward transform turns random images into subbands, a PlaneRowSource hands these to
 * QXKV3Synthesis, and the result is compared exactly with the plane expected at that level. The
 * synthesise helper drives the class as a caller would, strip by strip from the top, so the strip
 * height varies along with the sizes. The random generators have fixed seeds, so a failing case
 * comes back on the next run.
 */
#include "raster/kv3/QXKV3Synthesis.h"

#include "raster/kv3/QXKV3Lifting.h"
#include "raster/kv3/QXKV3LevelSpan.h"
#include "tests/raster/kv3/KV3CoderDoubles.h"
#include "tests/support/kv3/KV3Wavelet.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using kv3test::Plane;

using kv3coder::PlaneRowSource;

Plane randomPlane(std::mt19937& rng, uint32_t w, uint32_t h, int32_t lo, int32_t hi) {
  Plane p(w, h);
  std::uniform_int_distribution<int32_t> d(lo, hi);
  for (int32_t& v : p.samples) v = d(rng);
  return p;
}

// Regroups the planes from [band][entry] to [entry][band], the order the source is indexed in.
// There are four entries per level and one more: 13 for 3 levels, 1 for none.
PlaneRowSource sourceOf(const std::vector<kv3test::Decomposition>& bands, uint32_t levels) {
  PlaneRowSource s;
  s.subbands.resize(4 * levels + 1);
  for (uint32_t i = 0; i < s.subbands.size(); ++i)
    for (const auto& d : bands) s.subbands[i].push_back(d.subbands[i]);
  return s;
}

// Synthesises rect at the level of c synthesised levels, strips of the given
// height, and answers the planes (one per band).
std::vector<Plane> synthesise(PlaneRowSource& src, uint16_t bands, uint32_t c, const QXRect& rect, uint32_t levelW,
                              uint32_t levelH, uint32_t strip, int32_t* status = nullptr) {
  // The corners of a QXRect are both inclusive: {1, 1, 4, 3} is 4 wide and 3 high.
  const uint32_t w = static_cast<uint32_t>(rect.width());
  const uint32_t h = static_cast<uint32_t>(rect.height());
  QXKV3Synthesis syn(bands, c, w, h, rect, levelW, levelH, src);
  std::vector<Plane> out(bands, Plane(w, h));
  // On failure the result is empty, so a caller must look at the status or the size before it
  // indexes a band.
  if (!syn.ok()) {
    if (status) *status = syn.status();
    return {};
  }
  // nextRows is not told a row number: it carries on where the last call ended, so the strips must
  // be asked for in order. The last one may be shorter: 10 rows in strips of 4 come as 4, 4 and 2.
  // A strip of 0 would never end the loop.
  for (uint32_t y = 0; y < h; y += strip) {
    const uint32_t n = std::min(strip, h - y);
    std::vector<int32_t*> planes;
    for (auto& p : out) planes.push_back(p.samples.data() + static_cast<size_t>(y) * w);
    const int32_t st = syn.nextRows(planes.data(), n);
    if (st != 0) {
      if (status) *status = st;
      return {};
    }
  }
  if (status) *status = 0;
  return out;
}

// The part of p inside r, moved to the origin. Both corners count, and r must lie within p.
Plane crop(const Plane& p, const QXRect& r) {
  Plane out(static_cast<uint32_t>(r.width()), static_cast<uint32_t>(r.height()));
  for (int32_t y = r.y0; y <= r.y1; ++y)
    for (int32_t x = r.x0; x <= r.x1; ++x) out.at(x - r.x0, y - r.y0) = p.at(x, y);
  return out;
}

// Both helpers divide and round to the nearest integer, with ties going to the even one: r4(6) is
// 1.5 and gives 2, r4(10) is 2.5 and also gives 2. Negative values mirror the positive ones, so a
// plain shift or an added half would fail here.
TEST(QXKV3Lifting, RoundingHelpers) {
  using QXKV3Lifting::r2;
  using QXKV3Lifting::r4;
  EXPECT_EQ(r4(2), 0);
  EXPECT_EQ(r4(6), 2);
  EXPECT_EQ(r4(-2), 0);
  EXPECT_EQ(r2(1), 0);
  EXPECT_EQ(r2(3), 2);
  struct Case {
    int32_t s, four, two;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{3, 1, 2}, Case{5, 1, 2}, Case{10, 2, 5}, Case{-1, 0, 0},
                        Case{-3, -1, -2}, Case{-6, -2, -3}, Case{-10, -2, -5}, Case{14, 4, 7}}) {
    EXPECT_EQ(r4(c.s), c.four) << c.s;
    EXPECT_EQ(r2(c.s), c.two) << c.s;
  }
}

TEST(QXKV3Lifting, AnalysisThenSynthesisIsExactForEveryLength) {
  std::mt19937 rng(1);
  for (size_t n = 1; n <= 40; ++n) {
    // The last range fills 32 bits, so sums of neighbouring samples no longer fit. The line comes
    // back only if both directions reduce such sums in the same way.
    for (int32_t range : {255, 65535, 0x7FFFFFFF}) {
      std::vector<int32_t> x(n);
      std::uniform_int_distribution<int32_t> d(-range, range);
      for (int32_t& v : x) v = d(rng);
      std::vector<int32_t> y = x;
      kv3test::forwardLine(y.data(), n, 1);
      // A single sample has no neighbour to be predicted from and must pass through unchanged.
      if (n == 1) {
        EXPECT_EQ(y, x);
      }
      QXKV3Lifting::inverseLine(y.data(), n, 1);
      ASSERT_EQ(y, x) << n << " " << range;
    }
  }
}

// The routine the synthesis runs against the plain one: every requested
// column of every span of every line length.
TEST(QXKV3Lifting, SpanRoutineAgreesWithThePlainRoutine) {
  std::mt19937 rng(2);
  for (int32_t n = 1; n <= 40; ++n) {
    std::vector<int32_t> line(n);
    std::uniform_int_distribution<int32_t> d(-100000, 100000);
    for (int32_t& v : line) v = d(rng);
    std::vector<int32_t> plain = line;
    QXKV3Lifting::inverseLine(plain.data(), static_cast<size_t>(n), 1);
    for (int32_t a = 0; a < n; ++a) {
      for (int32_t b = a; b < n; ++b) {
        const QXKV3LevelSpan span = QXKV3LevelSpan::make(a, b, n);
        // low() and high() bound the columns that the routine needs as input to get a..b right.
        // They are used as indexes into the line, so they must stay within 0..n-1.
        const int32_t lo = span.low();
        const int32_t hi = span.high();
        std::vector<int32_t> part(line.begin() + lo, line.begin() + hi + 1);
        QXKV3Lifting::inverseSpan(part.data(), lo, hi, n);
        // Only a..b has to match. The margin columns are there as input and may be left
        // unfinished.
        for (int32_t c = a; c <= b; ++c) {
          ASSERT_EQ(part[c - lo], plain[c]) << n << " [" << a << "," << b << "] " << c;
        }
      }
    }
  }
}

// The start goes down to an even column and then one further, the end up to an even column and
// then one further: 5..8 becomes 3..9, and 3..9 becomes 1..11. The counts tell how many of these
// columns fall outside the line: with 10 columns, 11 is two past the last. The coarser span halves
// the even columns and stays inside the coarser line: 10 / 2 would be 5, but five columns end at
// 4.
TEST(QXKV3LevelSpan, ColumnsAndMargins) {
  const QXKV3LevelSpan left = QXKV3LevelSpan::make(0, 9, 100);
  EXPECT_EQ(left.extendedStart, -1);
  EXPECT_EQ(left.leftCount, 1);
  EXPECT_EQ(left.extendedEnd, 11);
  EXPECT_EQ(left.rightCount, 0);
  const QXKV3LevelSpan odd = QXKV3LevelSpan::make(5, 8, 100);
  EXPECT_EQ(odd.extendedStart, 3);  // the even column before it, minus 1
  EXPECT_EQ(odd.leftCount, 0);
  EXPECT_EQ(odd.extendedEnd, 9);
  const QXKV3LevelSpan c = odd.coarser();
  EXPECT_EQ(c.start, 2);
  EXPECT_EQ(c.end, 4);
  EXPECT_EQ(c.width, 50);
  const QXKV3LevelSpan evenRight = QXKV3LevelSpan::make(3, 9, 10);
  EXPECT_EQ(evenRight.extendedEnd, 11);
  EXPECT_EQ(evenRight.rightCount, 2);
  EXPECT_EQ(evenRight.coarser().end, 4);
  const QXKV3LevelSpan oddRight = QXKV3LevelSpan::make(3, 8, 9);
  EXPECT_EQ(oddRight.extendedEnd, 9);
  EXPECT_EQ(oddRight.rightCount, 1);
  EXPECT_EQ(oddRight.coarser().end, 4);
  EXPECT_EQ(QXKV3LevelSpan::make(0, 0, 1).coarser().end, 0);
}

// Whole planes of every size up to 40 x 40, at every level count: analysis
// then synthesis gives the image back, and each coarser level its low band.
TEST(QXKV3Synthesis, WholePlanesOfEverySizeAndLevelCount) {
  std::mt19937 rng(3);
  for (uint32_t h = 1; h <= 40; ++h) {
    for (uint32_t w = 1; w <= 40; ++w) {
      // Counts the halvings until the longer side is 1: for 40 this gives 5, since 40 >> 5 is 1,
      // and L then runs up to 6.
      uint32_t maxLevels = 0;
      while ((std::max(w, h) >> maxLevels) > 1) ++maxLevels;
      const Plane image = randomPlane(rng, w, h, 0, 65535);
      for (uint32_t L = 0; L <= maxLevels + 1; ++L) {  // up to one level beyond 1 x 1
        kv3test::WaveletOptions opt;
        opt.levels = L;
        // The remainders by 3 and by 4 vary independently, so the sizes run through all four
        // combinations of the two options: a sum of 12 sets both, 13 neither.
        opt.splitLowBand = (w + h + L) % 3 == 0;
        opt.residuals = (w + h + L) % 4 == 0;
        std::vector<kv3test::Decomposition> d = {kv3test::decompose(image, opt)};
        PlaneRowSource src = sourceOf(d, L);
        // c = 0 asks for the coarsest plane and c = L for the full image. The same source serves
        // every c.
        for (uint32_t c = 0; c <= L; ++c) {
          const Plane& want = d[0].expected[c];
          int32_t status = -1;
          std::vector<Plane> got = synthesise(
              src, 1, c, QXRect{0, 0, static_cast<int32_t>(want.width) - 1, static_cast<int32_t>(want.height) - 1},
              want.width, want.height, 1 + (w + c) % 5, &status);
          ASSERT_EQ(status, 0) << w << "x" << h << " L" << L << " c" << c;
          ASSERT_EQ(got[0], want) << w << "x" << h << " L" << L << " c" << c;
        }
        ASSERT_EQ(src.outside, 0);
        EXPECT_EQ(d[0].expected[L], image);
      }
    }
  }
}

// Any region equals the same part of the whole-plane synthesis: odd starts,
// edges, single pixels, rows and columns, at every level, with split and
// residual low bands, three bands at once.
TEST(QXKV3Synthesis, RegionsEqualTheWholePlane) {
  std::mt19937 rng(4);
  struct Image {
    uint32_t w, h, levels;
    bool split, residuals;
  };
  for (const Image& im : {Image{37, 29, 3, false, false}, Image{64, 33, 4, true, true}, Image{17, 40, 5, true, false},
                          Image{5, 3, 1, false, true}, Image{2, 9, 2, false, false}}) {
    std::vector<kv3test::Decomposition> d;
    kv3test::WaveletOptions opt;
    opt.levels = im.levels;
    opt.splitLowBand = im.split;
    opt.residuals = im.residuals;
    for (int b = 0; b < 3; ++b) {
      opt.seed = 10 + b;
      // Each band gets an image of its own, so samples delivered to the wrong band would not
      // match.
      d.push_back(kv3test::decompose(randomPlane(rng, im.w, im.h, -40000, 40000), opt));
    }
    PlaneRowSource src = sourceOf(d, im.levels);
    for (uint32_t c = 0; c <= im.levels; ++c) {
      const uint32_t lw = d[0].expected[c].width;
      const uint32_t lh = d[0].expected[c].height;
      std::vector<QXRect> rects;
      for (int i = 0; i < 25; ++i) {
        int32_t x0 = static_cast<int32_t>(rng() % lw);
        int32_t y0 = static_cast<int32_t>(rng() % lh);
        // x0 is below lw, so the divisor is at least 1 and x1 stays within the level: with lw = 10
        // and x0 = 7 it is 7, 8 or 9.
        int32_t x1 = x0 + static_cast<int32_t>(rng() % (lw - x0));
        int32_t y1 = y0 + static_cast<int32_t>(rng() % (lh - y0));
        if (i % 5 == 0) x1 = x0;  // one column
        if (i % 7 == 0) y1 = y0;  // one row
        rects.push_back(QXRect{x0, y0, x1, y1});
      }
      const int32_t W = static_cast<int32_t>(lw) - 1;
      const int32_t H = static_cast<int32_t>(lh) - 1;
      // The last pixel, the first pixel, the last column and the last row, which the random
      // regions could miss.
      rects.push_back(QXRect{W, H, W, H});
      rects.push_back(QXRect{0, 0, 0, 0});
      rects.push_back(QXRect{W, 0, W, H});
      rects.push_back(QXRect{0, H, W, H});
      for (const QXRect& r : rects) {
        int32_t status = -1;
        std::vector<Plane> got = synthesise(src, 3, c, r, lw, lh, 1 + static_cast<uint32_t>(r.x0) % 4, &status);
        // Has to stop the test here, because got is empty after a failure and the next lines index
        // it.
        ASSERT_EQ(status, 0);
        for (int b = 0; b < 3; ++b)
          ASSERT_EQ(got[b], crop(d[b].expected[c], r)) << im.w << "x" << im.h << " c" << c << " band " << b << " rect "
                                                       << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
      }
    }
    EXPECT_EQ(src.outside, 0);
  }
}

TEST(QXKV3Synthesis, NoLevelsAddsEntriesZeroAndOneAndMissingSubbandsAreZero) {
  std::mt19937 rng(5);
  PlaneRowSource src;
  src.subbands = {{randomPlane(rng, 6, 4, -99, 99)}, {randomPlane(rng, 6, 4, -99, 99)}};
  // The region is 4 x 3 and the strip 2, so the rows come in two calls. Output pixel (0, 0) is
  // pixel (1, 1) of the entries.
  std::vector<Plane> got = synthesise(src, 1, 0, QXRect{1, 1, 4, 3}, 6, 4, 2);
  ASSERT_EQ(got.size(), 1u);
  for (int32_t y = 1; y <= 3; ++y)
    for (int32_t x = 1; x <= 4; ++x)
      EXPECT_EQ(got[0].at(x - 1, y - 1), src.subbands[0][0].at(x, y) + src.subbands[1][0].at(x, y));

  // An image of no levels has entry 0 only: it comes out unchanged.
  src.subbands.resize(1);
  got = synthesise(src, 1, 0, QXRect{0, 0, 5, 3}, 6, 4, 3);
  EXPECT_EQ(got[0], src.subbands[0][0]);

  // A source with no rows at all (a level beyond the stored ones): zeros.
  PlaneRowSource none;
  got = synthesise(none, 2, 2, QXRect{0, 0, 9, 6}, 10, 7, 4);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], Plane(10, 7));
}

TEST(QXKV3Synthesis, RefusesRegionsOutsideTheLevelAndPassesSourceStatusesOn) {
  PlaneRowSource src;
  struct Bad {
    uint16_t bands;
    QXRect rect;
    uint32_t w, h;
  };
  // In turn: no bands, a start left of the level, a right edge at 8 where the last column is 7, an
  // end before the start, and a bottom edge one row too low.
  for (const Bad& b : {Bad{0, {0, 0, 3, 3}, 4, 4}, Bad{1, {-1, 0, 3, 3}, 4, 4}, Bad{1, {0, 0, 8, 3}, 8, 8},
                       Bad{1, {2, 0, 1, 3}, 8, 8}, Bad{1, {0, 0, 3, 8}, 8, 8}}) {
    // An empty or inverted region could have a negative size, which would turn into a huge
    // unsigned number without the lower bound of 0.
    QXKV3Synthesis syn(b.bands, 2, static_cast<uint32_t>(std::max<int64_t>(0, b.rect.width())),
                       static_cast<uint32_t>(std::max<int64_t>(0, b.rect.height())), b.rect, b.w, b.h, src);
    EXPECT_FALSE(syn.ok());
    EXPECT_EQ(syn.status(), 2009);
  }
  // Asked for more rows than the region has.
  QXKV3Synthesis syn(1, 1, 4, 2, QXRect{0, 0, 3, 1}, 4, 2, src);
  ASSERT_TRUE(syn.ok());
  // Room for three rows although the region has two, so the refused call is given a buffer as
  // large as it asks for.
  std::vector<int32_t> plane(4 * 3);
  int32_t* p = plane.data();
  EXPECT_EQ(syn.nextRows(&p, 3), 2009);

  std::mt19937 rng(6);
  kv3test::WaveletOptions opt;
  opt.levels = 2;
  std::vector<kv3test::Decomposition> d = {kv3test::decompose(randomPlane(rng, 12, 12, 0, 255), opt)};
  // The source's own status must reach the caller unchanged, whichever of its calls fails.
  for (int call : {0, 3, 9}) {
    PlaneRowSource failing = sourceOf(d, 2);
    failing.failOnCall = call;
    int32_t status = 0;
    synthesise(failing, 1, 2, QXRect{0, 0, 11, 11}, 12, 12, 12, &status);
    EXPECT_EQ(status, 2001) << call;
  }
}

}  // namespace
