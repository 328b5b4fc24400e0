/*
 * Checks the inverse 9/7 lifting against independent references: the signal a forward transform
 * started from, a slow synthesis over an explicitly mirrored signal, the full-range
 * reconstruction, and the single-line or plain paths. Random signals are halved into low and high
 * samples, and a range x0..x1 is rebuilt from just the window it may read. The pointers given to
 * the lifting functions therefore address the first sample of the window, not sample 0, while le
 * and he remain the full half lengths. Apart from the round trip and the constant signal,
 * comparisons demand equal floats, so even a changed order of arithmetic shows up.
 */
#include "raster/kv2/QXKV2Lifting.h"

#include "tests/support/kv2/KV2Analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

// The generator is seeded by the caller, so a failing length or window can be run again with the
// same samples.
std::vector<float> randomSignal(int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-128.0f, 128.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (auto& x : v) x = d(rng);
  return v;
}

struct Halves {
  std::vector<float> low, high;
};

Halves split(const std::vector<float>& x) {
  const auto n = static_cast<int32_t>(x.size());
  // The low half takes the extra sample of an odd length: n = 5 gives 3 low and 2 high samples.
  // The high vector gets one spare element, so it is not empty even for n = 1.
  Halves h{std::vector<float>(static_cast<size_t>((n + 1) / 2)), std::vector<float>(static_cast<size_t>(n / 2) + 1)};
  kv2test::forwardLift97(x.data(), 1, n, h.low.data(), h.high.data(), 1);
  return h;
}

// Outputs x0 .. x1 from copies of exactly the windows of low-pass and
// high-pass samples they may read (so that a read outside them is caught).
std::vector<float> reconstruct(const Halves& h, int32_t n, int32_t x0, int32_t x1) {
  using namespace QXKV2Lift;
  const int32_t le = (n + 1) / 2, he = n / 2;
  // Windows are clamped to the samples that exist, since near the ends of the signal they would
  // start below 0 or run past le - 1 or he - 1. Folding at the ends is then left to inverseLift97,
  // which is why it gets le and he.
  const int32_t ls = std::max(lowWindowStart(x0), 0), hs = std::max(highWindowStart(x0), 0);
  const int32_t lend = std::min(windowEnd(x1), le - 1), hend = std::min(windowEnd(x1), he - 1);
  std::vector<float> low(h.low.begin() + ls, h.low.begin() + lend + 1);
  // With n = 1 there are no high samples (he = 0, hend = -1), and the range must become empty
  // rather than end before it starts.
  std::vector<float> high(hend >= hs ? h.high.begin() + hs : h.high.begin(), hend >= hs ? h.high.begin() + hend + 1 : h.high.begin());
  std::vector<float> out(static_cast<size_t>(x1 - x0 + 1));
  std::vector<float> scratch(scratchFloats(x0, x1));
  inverseLift97(out.data(), x0, x1, low.data(), high.data(), 1, le, he, scratch.data());
  return out;
}

// The plain form of the synthesis: the whole signal, symmetrically extended
// far enough by explicit copies, each lifting step over every position.
std::vector<float> plainSynthesis(const Halves& h, int32_t n) {
  // Only positions -m + 1 to n + m - 2 are updated, so stale values creep inwards from both edges
  // by at most one position per step. Four steps cannot cross a margin of 16.
  const int32_t m = 16;
  std::vector<float> x(static_cast<size_t>(n + 2 * m));
  for (int32_t q = -m; q < n + m; ++q) {
    // Reflects about the end samples without repeating them: for n = 5, position -1 reads 1 and
    // position 5 reads 8 - 5 = 3. Both reflections keep the parity, so even positions stay low
    // samples and odd ones high samples. Short signals need several turns of the loop. n must be
    // at least 2, because with n = 1 position 1 would bounce between -1 and 1 forever.
    int32_t p = q;
    while (p < 0 || p >= n) p = p < 0 ? -p : 2 * (n - 1) - p;
    x[static_cast<size_t>(q + m)] = (p % 2) ? h.high[static_cast<size_t>(p / 2)] : h.low[static_cast<size_t>(p / 2)];
  }
  const float c[4] = {-QXKV2Lift::kDelta, -QXKV2Lift::kGamma, QXKV2Lift::kBeta, QXKV2Lift::kAlpha};
  for (int s = 0; s < 4; ++s) {
    // Steps 0 and 2 change even positions, steps 1 and 3 odd ones. Each update reads only
    // neighbours of the other parity, so working in place gives the same result in any order
    // within a step. The order of the steps themselves matters.
    const int parity = (s % 2 == 0) ? 0 : 1;
    for (int32_t q = -m + 1; q < n + m - 1; ++q)
      if (((q % 2) + 2) % 2 == parity) {
        float& v = x[static_cast<size_t>(q + m)];
        // The result is compared for equality, so the neighbours are added first and then scaled;
        // regrouping this expression could round differently.
        v = v + c[s] * (x[static_cast<size_t>(q + m - 1)] + x[static_cast<size_t>(q + m + 1)]);
      }
  }
  return std::vector<float>(x.begin() + m, x.begin() + m + n);
}

// The lengths cover both parities and signals shorter than the filter's reach, where the windows
// fold at both ends. Rounding in two transforms rules out an exact comparison here.
TEST(Lift97, ForwardThenInverseGivesTheSignalBack) {
  for (int32_t n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 31, 64, 257}) {
    const std::vector<float> x = randomSignal(n, 1000u + static_cast<uint32_t>(n));
    const std::vector<float> y = reconstruct(split(x), n, 0, n - 1);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(y[i], x[i], 1e-3f) << "n " << n << " at " << i;
  }
}

TEST(Lift97, OneSampleSignalIsItsLowSample) {
  const std::vector<float> x{42.5f};
  const Halves h = split(x);
  EXPECT_EQ(h.low[0], 42.5f);
  EXPECT_EQ(reconstruct(h, 1, 0, 0)[0], 42.5f);
}

TEST(Lift97, MatchesThePlainSymmetricSynthesisBitForBit) {
  for (int32_t n : {2, 3, 5, 8, 13, 40}) {
    // The halves are random rather than the output of split, so the synthesis is tested on its
    // own. The last high element is spare and is not read by plainSynthesis.
    Halves h{randomSignal((n + 1) / 2, 7u * static_cast<uint32_t>(n)), randomSignal(n / 2 + 1, 9u * static_cast<uint32_t>(n))};
    const std::vector<float> plain = plainSynthesis(h, n);
    const std::vector<float> fast = reconstruct(h, n, 0, n - 1);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(fast[i], plain[i]) << "n " << n << " at " << i;
  }
}

TEST(Lift97, EveryWindowMatchesTheFullReconstruction) {
  const int32_t n = 37;
  const Halves h = split(randomSignal(n, 5u));
  const std::vector<float> full = reconstruct(h, n, 0, n - 1);
  // Starts at each position and lets the window length grow by about a third each time, which
  // keeps the count low: from x0 = 0 the ends are 0, 1, 2, 3, 5, 7, 10, 14, 19, 26 and 35.
  for (int32_t x0 = 0; x0 < n; ++x0)
    for (int32_t x1 = x0; x1 < n; x1 += 1 + (x1 - x0) / 3) {
      const std::vector<float> part = reconstruct(h, n, x0, x1);
      for (int32_t i = x0; i <= x1; ++i) ASSERT_EQ(part[i - x0], full[i]) << x0 << ".." << x1 << " at " << i;
    }
}

TEST(Lift97, ZeroDetailInterpolatesTheLowSamples) {
  // With no high-pass part a constant low-pass signal reconstructs to a
  // constant: the low-pass gain 1/K of the unscaled filter.
  const int32_t n = 12;
  // Twelve outputs need 6 low and 6 high samples; the seventh high one is spare. The expected
  // value is 100 / 1.2301741, about 81.29.
  Halves h{std::vector<float>(6, 100.0f), std::vector<float>(7, 0.0f)};
  const std::vector<float> y = reconstruct(h, n, 0, n - 1);
  for (float v : y) EXPECT_NEAR(v, 100.0f / 1.2301741f, 1e-3f);
}

TEST(Lift97, LinesLiftedTogetherMatchLinesLiftedAlone) {
  const int32_t n = 29, le = (n + 1) / 2, he = n / 2;
  for (int32_t lines : {1, 5, QXKV2Lift::kBatchLines}) {
    // Sample i of line c at [i * lines + c], as columns lie in a plane.
    const std::vector<float> low = randomSignal(le * lines, 31u), high = randomSignal(he * lines, 37u);
    for (const auto& [x0, x1] : {std::pair{0, n - 1}, std::pair{0, 0}, std::pair{n - 1, n - 1}, std::pair{7, 12}}) {
      using namespace QXKV2Lift;
      const int32_t ls = std::max(lowWindowStart(x0), 0), hs = std::max(highWindowStart(x0), 0);
      const int32_t len = x1 - x0 + 1;
      std::vector<float> together(static_cast<size_t>(len * lines));
      // A batch needs the single-line scratch once for each line.
      std::vector<float> scratch(scratchFloats(x0, x1) * static_cast<size_t>(lines));
      inverseLift97Lines(together.data(), len, lines, x0, x1, low.data() + ls * lines, high.data() + hs * lines, lines,
                         le, he, scratch.data());
      for (int32_t c = 0; c < lines; ++c) {
        std::vector<float> alone(static_cast<size_t>(len));
        // The same memory read as one line: start at column c and step by lines from sample to
        // sample.
        inverseLift97(alone.data(), x0, x1, low.data() + ls * lines + c, high.data() + hs * lines + c, lines, le, he,
                      scratch.data());
        for (int32_t i = 0; i < len; ++i) ASSERT_EQ(together[c * len + i], alone[i]) << lines << " lines, line " << c;
      }
    }
  }
}

TEST(Lift97, VectorSweepGivesThePlainPathsBits) {
  // Every multiple of four lines the sweep takes, short signals whose
  // windows fold at both ends, and output ranges at the ends and inside.
  for (int32_t n : {2, 3, 4, 5, 6, 9, 16, 29, 64}) {
    const int32_t le = (n + 1) / 2, he = n / 2;
    for (int32_t lines : {4, 8, 12, QXKV2Lift::kBatchLines, 20}) {
      const std::vector<float> low = randomSignal(le * lines, 41u + n), high = randomSignal(he * lines, 43u + n);
      // Gives a range inside longer signals, 9..27 for n = 29, that shrinks to 0..0 for n = 2
      // without its ends crossing.
      const int32_t third = n / 3, nearEnd = std::max(n - 2, n / 3);
      for (const auto& [x0, x1] : {std::pair{0, n - 1}, std::pair{0, 0}, std::pair{n - 1, n - 1},
                                   std::pair{std::min(1, n - 1), n / 2}, std::pair{third, nearEnd}}) {
        using namespace QXKV2Lift;
        const int32_t ls = std::max(lowWindowStart(x0), 0), hs = std::max(highWindowStart(x0), 0);
        const int32_t len = x1 - x0 + 1;
        std::vector<float> fast(static_cast<size_t>(len * lines)), plain(fast.size());
        std::vector<float> scratch(scratchFloats(x0, x1) * static_cast<size_t>(lines));
        inverseLift97Lines(fast.data(), len, lines, x0, x1, low.data() + ls * lines, high.data() + hs * lines, lines,
                           le, he, scratch.data());
        inverseLift97LinesPlain(plain.data(), len, lines, x0, x1, low.data() + ls * lines, high.data() + hs * lines,
                                lines, le, he, scratch.data());
        // Comparing bytes is stricter than comparing floats, which would accept -0.0 for 0.0.
        ASSERT_EQ(std::memcmp(fast.data(), plain.data(), sizeof(float) * fast.size()), 0)
            << n << " samples, " << lines << " lines, outputs " << x0 << ".." << x1;
      }
    }
  }
}

TEST(Lift97, RowsAndOutputsByPositionGiveThePlainPathsBits) {
  // One signal with its halves side by side, and lines written position by
  // position, against the single-line plain path.
  for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 9, 16, 29, 64, 101}) {
    const int32_t le = (n + 1) / 2, he = n / 2;
    // For n = 1 there are no high samples, but the vector still gets one position so that it has
    // storage to point into.
    const std::vector<float> low = randomSignal(le * 6, 51u + n), high = randomSignal(std::max(he, 1) * 6, 53u + n);
    // Both steps are at least 1; n / 7 and n / 5 are 0 for the shortest signals and the loops
    // would never end.
    for (int32_t x0 = 0; x0 < n; x0 += std::max(1, n / 7)) {
      for (int32_t x1 = x0; x1 < n; x1 += std::max(1, n / 5)) {
        using namespace QXKV2Lift;
        const int32_t ls = std::max(lowWindowStart(x0), 0), hs = std::max(highWindowStart(x0), 0);
        const int32_t len = x1 - x0 + 1;
        std::vector<float> scratch(scratchFloats(x0, x1) * 6), alone(static_cast<size_t>(len)), row(alone.size());
        inverseLift97(alone.data(), x0, x1, low.data() + ls, high.data() + hs, 1, le, he, scratch.data());
        // The windows the outputs read, with the margins around them.
        const int32_t lc = std::min(windowEnd(x1), le - 1) - ls + 1;
        // The count is held at 0 for n = 1, where the last high index is -1.
        const int32_t hc = std::max(std::min(windowEnd(x1), he - 1) - hs + 1, 0);
        // The row path works on these copies, with kRowMargin extra floats on either side, so low
        // and high stay intact for the next range and for the six-line check below.
        std::vector<float> lw(static_cast<size_t>(lc + 2 * kRowMargin)), hw(static_cast<size_t>(hc + 2 * kRowMargin));
        std::copy(low.begin() + ls, low.begin() + ls + lc, lw.begin() + kRowMargin);
        std::copy(high.begin() + hs, high.begin() + hs + hc, hw.begin() + kRowMargin);
        inverseLift97RowInPlace(row.data(), x0, x1, lw.data() + kRowMargin, lc, hw.data() + kRowMargin, hc, le, he);
        ASSERT_EQ(std::memcmp(alone.data(), row.data(), sizeof(float) * alone.size()), 0)
            << "row of " << n << ", outputs " << x0 << ".." << x1;
        // Six lines, their sample i at [i x 6 + c]; outputs by position.
        std::vector<float> byPosition(static_cast<size_t>(len) * 6);
        inverseLift97LinesByPosition(byPosition.data(), 6, 6, x0, x1, low.data() + ls * 6, high.data() + hs * 6, 6,
                                     le, he, scratch.data());
        for (int32_t c = 0; c < 6; ++c) {
          inverseLift97(alone.data(), x0, x1, low.data() + ls * 6 + c, high.data() + hs * 6 + c, 6, le, he,
                        scratch.data());
          for (int32_t i = 0; i < len; ++i)
            ASSERT_EQ(byPosition[static_cast<size_t>(i) * 6 + c], alone[i]) << n << " line " << c << " at " << i;
        }
      }
    }
  }
}

}  // namespace
