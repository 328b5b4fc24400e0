/*
 * Checks the step that turns quantised wavelet indices into float samples, with and without
 * dither. The first test pins down the 128 x 128 dither table, which the later tests then read as
 * their reference. The next two check dequantise on small blocks against worked values and table
 * cells. The last sweeps steps, offsets and widths, comparing each sample with dequantiseIndex,
 * less step times the dither entry when dither is on.
 */
#include "raster/kv2/QXKV2Dequantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

TEST(DitherTable, KeepsItsSizeRangeMeanAndLeadingValues) {
  const auto& d = QXKV2DitherTable::values();
  const float leading[6] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f, 0.038652f, 0.1429f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d[0][i], leading[i]);
  double sum = 0;
  float lo = 1, hi = -1;
  std::set<float> distinct;
  int histogram[10] = {};
  for (const auto& row : d)
    for (float v : row) {
      sum += v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      distinct.insert(v);
      // Maps -0.25..0.25 onto bins 0..9; exactly 0.25 gives 10, so the min keeps it inside the
      // array.
      ++histogram[std::min(9, static_cast<int>((v + 0.25f) * 20.0f))];
    }
  EXPECT_GE(lo, -0.25f);
  EXPECT_LE(hi, 0.25f);
  EXPECT_NEAR(sum / (128.0 * 128.0), 0.0, 1e-5);
  EXPECT_EQ(distinct.size(), 128u * 128u);
  // Spread evenly: every tenth of the range holds a tenth of the values.
  for (int count : histogram) EXPECT_NEAR(count, 1638, 2);
  // Not sorted: neighbouring cells are unrelated.
  int rising = 0;
  // Row 5 has 127 neighbouring pairs: ascending order would count 127, descending 0, and unrelated
  // values about half.
  for (int c = 1; c < 128; ++c) rising += d[5][c] > d[5][c - 1];
  EXPECT_GT(rising, 40);
  EXPECT_LT(rising, 88);
}

TEST(Dequantise, IndicesBecomeReconstructionPoints) {
  struct Case {
    int32_t k;
    float step;
    float value;
  };
  // A nonzero index moves 0.06 away from zero before scaling: 3 at step 0.5 gives 3.06 * 0.5 =
  // 1.53, and -45 at step 1 gives -45.06. Index 0 stays at 0.
  const Case cases[] = {{0, 2.0f, 0.0f},   {1, 2.0f, 2.12f},     {-1, 2.0f, -2.12f},
                        {3, 0.5f, 1.53f},  {-45, 1.0f, -45.06f}, {1000, 0.25f, 250.015f},
                        {7, 0.0f, 0.0f},   {-7, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    float out = -1.0f;
    dequantise(&c.k, 1, 1, 1, c.step, false, 0, 0, 0, 0, &out, 1);
    EXPECT_NEAR(out, c.value, 1e-4f) << c.k << " at step " << c.step;
    EXPECT_EQ(out, dequantiseIndex(c.k, c.step));
  }
}

TEST(Dequantise, DitherFollowsSubbandCoordinatesAndOffsets) {
  const int32_t w = 5, h = 3;
  std::vector<int32_t> k(static_cast<size_t>(w * h), 4);
  std::vector<float> plain(k.size()), dithered(k.size());
  const float step = 0.75f;
  dequantise(k.data(), w, w, h, step, false, 0, 0, 126, 127, plain.data(), w);
  dequantise(k.data(), w, w, h, step, true, 3, 2, 126, 127, dithered.data(), w);
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      // Position within the subband and the offset add up before wrapping: the first sample reads
      // row (127 + 2) % 128 = 1, column (126 + 3) % 128 = 1.
      const float d = QXKV2DitherTable::values()[(127 + 2 + r) % 128][(126 + 3 + c) % 128];
      EXPECT_EQ(dithered[r * w + c], plain[r * w + c] - step * d);
    }
  // A zero step takes no dither.
  std::vector<float> zero(k.size(), 1.0f);
  dequantise(k.data(), w, w, h, 0.0f, true, 0, 0, 0, 0, zero.data(), w);
  for (float v : zero) EXPECT_EQ(v, 0.0f);
}

// Long rows of every kind of index, at finite steps ordinary and not (an
// infinite step makes the zeros NaN here, unlike the one-index formula),
// dithered from offsets where the table's columns wrap: each sample bit for
// bit the value of its index less step times its table entry.
TEST(Dequantise, WideRowsMatchTheOneIndexFormulaBitForBit) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> small(-40, 40);
  std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  const int32_t w = 75, h = 4;
  std::vector<int32_t> k(static_cast<size_t>(w * h));
  for (size_t i = 0; i < k.size(); ++i) k[i] = i % 5 == 0 ? any(rng) : (i % 3 == 0 ? 0 : small(rng));
  // The minimum has no positive counterpart in 32 bits, so taking its magnitude as int32_t would
  // overflow.
  k[1] = std::numeric_limits<int32_t>::min();
  k[2] = std::numeric_limits<int32_t>::max();
  // 3.0e-39f is subnormal, and 1.0e30f times the largest indices exceeds the float range and
  // becomes infinite.
  const float steps[] = {0.75f, 1.0f / 16.0f, 3.0e-39f, 1.0e30f, 3.7f};
  const auto& table = QXKV2DitherTable::values();
  // Comparing bit patterns also tells -0.0 from 0.0, which == treats as equal.
  auto bits = [](float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  for (const float step : steps)
    for (const bool dither : {false, true})
      for (const int32_t x : {0, 1, 61, 125, 126, 127}) {
        for (const int32_t width : {1, 3, 4, 7, 64, 75}) {
          std::vector<float> out(k.size(), -1.0f);
          dequantise(k.data(), w, width, h, step, dither, 2, 1, x, 5, out.data(), w);
          for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < width; ++c) {
              const size_t i = static_cast<size_t>(r * w + c);
              float want = dequantiseIndex(k[i], step);
              if (dither) want = want - step * table[(5 + 1 + r) & 127][(x + 2 + c) & 127];
              // Only NaN differs from itself; its bit pattern is left free.
              if (want != want) {
                EXPECT_NE(out[i], out[i]);
              } else {
                ASSERT_EQ(bits(out[i]), bits(want)) << "index " << k[i] << " step " << step << " at " << c;
              }
            }
        }
      }
}

}  // namespace
