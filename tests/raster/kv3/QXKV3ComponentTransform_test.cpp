/*
 * Checks the colour transforms at two levels: static routines that rewrite three component arrays
 * in place, and objects built from a stored code, a sample range and a band count. An object can
 * be asked for its status, routine number and offset straight after construction, and apply then
 * works on the band pointers of one subband. The separate steps in kv3test are held against the
 * same routines, so encoder and decoder cannot drift apart unnoticed. The CMYK clamp is static and
 * takes code and format with the call.
 */
#include "raster/kv3/QXKV3ComponentTransform.h"

#include "tests/support/kv3/KV3ColourStep.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using Triple = std::array<int32_t, 3>;

// The triple is taken by value, so the in-place routine changes a local copy and the caller can
// still compare against its input. Each component is passed as an array of length 1.
Triple run(void (*f)(int32_t*, int32_t*, int32_t*, uint64_t), Triple t) {
  f(&t[0], &t[1], &t[2], 1);
  return t;
}

// Both orders of composition are tried, because a rounding loss in an integer transform could show
// in one order and not in the other. The ranges reach 2^24 to exercise sums far beyond 16-bit
// samples.
TEST(QXKV3ComponentTransform, TheTwoTransformsUndoEachOther) {
  std::mt19937 rng(1);
  for (int32_t range : {100, 20000, 1 << 20, 1 << 24}) {
    std::uniform_int_distribution<int32_t> d(-range, range);
    for (int i = 0; i < 20000; ++i) {
      const Triple x{d(rng), d(rng), d(rng)};
      ASSERT_EQ(run(QXKV3ComponentTransform::transform4, run(QXKV3ComponentTransform::transform10, x)), x)
          << x[0] << " " << x[1] << " " << x[2];
      ASSERT_EQ(run(QXKV3ComponentTransform::transform10, run(QXKV3ComponentTransform::transform4, x)), x)
          << x[0] << " " << x[1] << " " << x[2];
    }
  }
  // Three equal components must give the value itself and two zero differences, for instance 255,
  // 255, 255 becomes 255, 0, 0.
  for (int32_t v : {0, 1, -1, 255, 65535, -(1 << 24), 1 << 24})
    EXPECT_EQ(run(QXKV3ComponentTransform::transform10, Triple{v, v, v}), (Triple{v, 0, 0})) << v;
  EXPECT_EQ(run(QXKV3ComponentTransform::transform4, Triple{0, 0, 0}), (Triple{0, 0, 0}));
}

// The writer's forward step is its own code: it must agree with the
// decoder's routines (the decoder runs transform 4 on stored code 10).
TEST(QXKV3ComponentTransform, WritersStepsAgreeWithTheDecodersRoutines) {
  std::mt19937 rng(2);
  std::uniform_int_distribution<int32_t> d(-(1 << 24), 1 << 24);
  for (int i = 0; i < 5000; ++i) {
    const Triple x{d(rng), d(rng), d(rng)};
    Triple w = x;
    kv3test::colourTransform10(w[0], w[1], w[2]);
    ASSERT_EQ(w, run(QXKV3ComponentTransform::transform10, x));
    // The first step overwrote w in place, so it has to be reloaded before the second one runs.
    w = x;
    kv3test::colourTransform4(w[0], w[1], w[2]);
    ASSERT_EQ(w, run(QXKV3ComponentTransform::transform4, x));
  }
}

TEST(QXKV3ComponentTransform, CodeTable) {
  struct Case {
    int32_t code;
    int32_t status;
    int32_t routine;
    int32_t dc;
    bool chroma;
  };
  // Stored codes and routine numbers cross over: 4 and 7 select routine 10, while 10, 13 and 16
  // select routine 4. Codes 1, 19 and 20 give routine 1, and the latter two add an offset of 128
  // for the range 0 to 255.
  for (const Case& c : {Case{1, 0, 1, 0, false}, Case{4, 0, 10, 0, false}, Case{7, 0, 10, 0, false},
                        Case{10, 0, 4, 0, false}, Case{13, 0, 4, 0, false}, Case{16, 0, 4, 0, false},
                        Case{19, 0, 1, 128, false}, Case{20, 0, 1, 128, true}, Case{2, 2014, 0, 0, false},
                        Case{18, 2014, 0, 0, false}, Case{0, 2014, 0, 0, false}, Case{254, 2014, 0, 0, false}}) {
    QXKV3ComponentTransform t(c.code, 0, 255, 3);
    EXPECT_EQ(t.status(), c.status) << c.code;
    // For a refused code just the status counts; the remaining numbers in its row are fillers.
    if (c.status != 0) continue;
    EXPECT_EQ(t.routine(), c.routine) << c.code;
    EXPECT_EQ(t.dcOffset(), c.dc) << c.code;
    EXPECT_EQ(t.chromaExcluded(), c.chroma) << c.code;
  }
  struct Dc {
    int32_t min, max, offset;
  };
  // With a minimum of 0 the offset is the highest power of two not above the maximum: 255 gives
  // 128 and 256 gives 256. A maximum of 0 still gives 1, and the ranges with a negative minimum
  // give 0.
  for (const Dc& d : {Dc{0, 255, 128}, Dc{0, 65535, 32768}, Dc{0, 1, 1}, Dc{0, 0, 1}, Dc{0, 256, 256},
                      Dc{0, 32767, 16384}, Dc{-1, 255, 0}, Dc{-32768, 32767, 0}}) {
    EXPECT_EQ(QXKV3ComponentTransform(19, d.min, d.max, 1).dcOffset(), d.offset) << d.min << " " << d.max;
    EXPECT_EQ(kv3test::dcOffsetFor(d.min, d.max), d.offset) << d.min << " " << d.max;
  }
  // A transform on fewer than three bands has nothing to work on.
  EXPECT_EQ(QXKV3ComponentTransform(10, 0, 255, 1).status(), 2014);
  EXPECT_EQ(QXKV3ComponentTransform(19, 0, 255, 1).status(), 0);
  // An object with a failed status must answer that status from apply and leave the samples as
  // they were.
  std::vector<int32_t> band(4, 5);
  int32_t* p = band.data();
  EXPECT_EQ(QXKV3ComponentTransform(2, 0, 255, 1).apply(0, &p, 4), 2014);
  EXPECT_EQ(band, std::vector<int32_t>(4, 5));
}

TEST(QXKV3ComponentTransform, DcOffsetGoesToSubbandZeroOnly) {
  for (int32_t code : {19, 20}) {
    const QXKV3ComponentTransform t(code, 0, 255, 4);
    for (uint32_t subband : {0u, 1u, 5u}) {
      // The bands are rebuilt for each subband because apply changes them in place; reused ones
      // would carry the 128 over from subband 0.
      std::vector<std::vector<int32_t>> bands(4, std::vector<int32_t>(6, 10));
      std::vector<int32_t*> ptrs;
      for (auto& b : bands) ptrs.push_back(b.data());
      ASSERT_EQ(t.apply(subband, ptrs.data(), 6), 0);
      for (int b = 0; b < 4; ++b) {
        // Code 20 leaves bands 1 and 2 out of the shift but not band 3, so a fourth band still
        // goes from 10 to 138.
        const bool shifted = subband == 0 && !(code == 20 && (b == 1 || b == 2));
        EXPECT_EQ(bands[b], std::vector<int32_t>(6, shifted ? 138 : 10)) << code << " " << subband << " " << b;
      }
    }
  }
}

TEST(QXKV3ComponentTransform, RoutinesRunOnEverySubbandAndLeaveFurtherBandsAlone) {
  const QXKV3ComponentTransform t(10, 0, 255, 4);
  std::vector<std::vector<int32_t>> bands = {{50, 0}, {20, 0}, {-30, 0}, {7, 7}};
  std::vector<int32_t*> ptrs;
  for (auto& b : bands) ptrs.push_back(b.data());
  ASSERT_EQ(t.apply(9, ptrs.data(), 2), 0);
  const Triple want = run(QXKV3ComponentTransform::transform4, Triple{50, 20, -30});
  EXPECT_EQ(bands[0][0], want[0]);
  EXPECT_EQ(bands[1][0], want[1]);
  EXPECT_EQ(bands[2][0], want[2]);
  EXPECT_EQ(bands[3], (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(bands[0][1], 0);
}

TEST(QXKV3ComponentTransform, CmykClamp) {
  // The pixel is a by-value copy that the four plane pointers refer to, so returning it hands back
  // the clamped result.
  auto clamp = [](std::array<int32_t, 4> px, int32_t code, uint32_t format, int32_t lo, int32_t hi, int32_t* status) {
    int32_t* planes[4] = {&px[0], &px[1], &px[2], &px[3]};
    *status = QXKV3ComponentTransform::clampCmyk(planes, 1, code, format, lo, hi);
    return px;
  };
  int32_t status = -1;
  // For code 16 and format 7 the fourth value becomes the smallest of the first three minus the
  // old fourth, 300 - 100 = 200, and is then taken from each of the three: 500 - 200 = 300.
  EXPECT_EQ(clamp({500, 300, 400, 100}, 16, 7, 0, 65535, &status), (std::array<int32_t, 4>{300, 100, 200, 200}));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(clamp({-5, 300, 128, 255}, 1, 5, 0, 255, &status), (std::array<int32_t, 4>{0, 255, 128, 255}));
  // The maximum is taken as an 8-bit value for format 5.
  EXPECT_EQ(clamp({300, 200, 100, 0}, 1, 5, 0, 0x1FF, &status), (std::array<int32_t, 4>{255, 200, 100, 0}));
  // Limiting comes after the subtraction: the new fourth value is 10 - 5 = 5, and 70000 - 5 is cut
  // to 65535. Limiting first would have given 65530.
  EXPECT_EQ(clamp({70000, 20, 10, 5}, 16, 7, 0, 65535, &status), (std::array<int32_t, 4>{65535, 15, 5, 5}));
  clamp({1, 2, 3, 4}, 1, 8, 0, 255, &status);
  EXPECT_EQ(status, 2014);
  clamp({1, 2, 3, 4}, 16, 10, 0, 255, &status);
  EXPECT_EQ(status, 2014);
}

}  // namespace
