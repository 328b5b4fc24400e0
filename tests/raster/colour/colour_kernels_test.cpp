// The per-pixel colour kernels on their own, with a mapper that only clamps
// (what the sample mapping is between two sides of one range): every value
// below comes from the kernel's own arithmetic.
#include "raster/colour/QXColorKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using QXColor::QXChannelPositions;
using QXColor::QXYiqInverse;

// Scale 1 between two sides of the same range [lo, hi]: a value is clamped.
template <class D, class S>
struct ClampMap {
  // Both bounds are of the source type, so the comparison takes place before the cast to the
  // destination type, where a value outside the range could wrap.
  S lo;
  S hi;
  D mapSample(S v) const {
    if (v > hi) return static_cast<D>(hi);
    // Written as a negation so that NaN, for which every comparison is false, ends at the lower
    // bound instead of reaching the cast.
    if (!(v >= lo)) return static_cast<D>(lo);
    return static_cast<D>(v);
  }
};

using ByteMap = ClampMap<uint8_t, uint8_t>;
// The range covers a whole byte, so this mapper changes nothing, and any truncation or saturation
// seen in a byte test happens in the kernel.
const ByteMap kBytes{0, 255};
// A float side of 8 bits spans [0, 256].
const ClampMap<float, float> kFloats{0.0f, 256.0f};

// By default channel i sits at sample i on both sides; tests of other layouts fill in their own
// positions.
const QXChannelPositions kIdentity{};
const QXYiqInverse kInverse{};

// Takes ints so that the tables can hold plain literals without narrowing errors. Values must lie
// in 0 to 255, because the cast wraps anything else.
std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

TEST(YiqCoefficients, AreTheFloatsNearestTheExactInverse) {
  const double exact[6] = {1225.0 / 1296, 205.0 / 324, -125.0 / 432, -65.0 / 108, -475.0 / 432, 185.0 / 108};
  // The order must follow the array above, since the two are compared index by index.
  const float stored[6] = {kInverse.redFromI,   kInverse.redFromQ, kInverse.greenFromI,
                           kInverse.greenFromQ, kInverse.blueFromI, kInverse.blueFromQ};
  // Compared for exact equality, not within a tolerance: a coefficient that is off by one float
  // step fails, and the index printed tells which.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(stored[i], static_cast<float>(exact[i])) << i;
}

// The input holds as many samples as the kernel reads; the output must hold exactly as many as the
// number of bands given to runTable, or the vectors differ in length.
struct ByteCase {
  const char* name;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
};

// The kernel is a plain function pointer, so only lambdas without captures fit. They can still use
// the constants above, because those have static storage.
void runTable(const std::vector<ByteCase>& cases, int outBands,
              void (*kernel)(uint8_t*, const uint8_t*)) {
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> src = c.in;
    // Four samples suit the widest kernel, and the fill value reveals a write past the bands a
    // narrower kernel owns.
    std::vector<uint8_t> dst(4, 0xEE);
    kernel(dst.data(), src.data());
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + outBands), c.out);
    for (int k = outBands; k < 4; ++k) EXPECT_EQ(dst[k], 0xEE) << "untouched sample " << k;
  }
}

TEST(RgbToYiqKernel, BytesGiveTheirLumaAndChroma) {
  // Red traces as 0.3 * 255 = 76.5, 0.6 * 255 = 153 and 0.21 * 255 = 53.55, each truncated. Blue
  // and green have negative chroma, which a byte can only hold as 0.
  runTable(
      {
          {"white", bytes({255, 255, 255}), bytes({255, 0, 0})},
          {"red", bytes({255, 0, 0}), bytes({76, 153, 53})},
          {"blue", bytes({0, 0, 255}), bytes({25, 0, 81})},
          {"brown", bytes({128, 64, 32}), bytes({80, 48, 3})},
          {"green: negative chroma stored as 0", bytes({0, 255, 0}), bytes({153, 0, 0})},
      },
      3, [](uint8_t* d, const uint8_t* s) { QXColor::rgbToYiq(d, s, kIdentity, kBytes); });
}

TEST(RgbToYiqKernel, GreyBytesKeepTheirValueWithoutChroma) {
  // Every level is tried because a weighted sum can land just under a whole number and be
  // truncated to one less. Luma must not do this, unlike rgbToGray, which loses one on some
  // levels.
  for (int v = 0; v < 256; ++v) {
    const uint8_t src[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
    uint8_t dst[3];
    QXColor::rgbToYiq(dst, src, kIdentity, kBytes);
    EXPECT_EQ(dst[0], v);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], 0);
  }
}

TEST(YiqToRgbKernel, BytesGiveTheirColours) {
  // With chroma, red is 100 + 0.945 * 20 + 0.633 * 30 = 137.9, green 100 - 0.289 * 20 - 0.602 * 30
  // = 76.2 and blue 100 - 1.100 * 20 + 1.713 * 30 = 129.4, all truncated.
  runTable(
      {
          {"luma alone", bytes({200, 0, 0}), bytes({200, 200, 200})},
          {"with chroma", bytes({100, 20, 30}), bytes({137, 76, 129})},
          {"red saturates (264.45)", bytes({255, 10, 0}), bytes({255, 252, 244})},
      },
      3, [](uint8_t* d, const uint8_t* s) { QXColor::yiqToRgb(d, s, kIdentity, kInverse, kBytes); });
}

TEST(YiqToRgbKernel, FloatsCarryNegativeChroma) {
  const float src[3] = {0.5f, -0.1f, 0.05f};
  float dst[3];
  QXColor::yiqToRgb(dst, src, kIdentity, kInverse, kFloats);
  EXPECT_EQ(dst[0], 0.4371142f);
  const float dark[3] = {0.0f, 1.0f, 0.0f};  // G and B come out negative
  QXColor::yiqToRgb(dst, dark, kIdentity, kInverse, kFloats);
  // Red is 0.945 here, while green at -0.289 and blue at -1.100 are raised to the lower bound of
  // 0.
  EXPECT_GT(dst[0], 0.0f);
  EXPECT_EQ(dst[1], 0.0f);
  EXPECT_EQ(dst[2], 0.0f);
}

TEST(YiqKernels, PositionsPlaceAndReadTheChannels) {
  // Blue-green-red destination, and a source stored Q, Y, I.
  QXChannelPositions p;
  // Indices are channels and values are sample positions, so red is written to sample 2.
  p.dst[0] = 2;
  p.dst[1] = 1;
  p.dst[2] = 0;
  p.src[0] = 1;
  p.src[1] = 2;
  p.src[2] = 0;
  // Read through the positions this is Y 100, I 20, Q 30, the same colour as the chroma case of
  // the byte table, so the result is that case reversed.
  const uint8_t src[3] = {30, 100, 20};
  uint8_t dst[3];
  QXColor::yiqToRgb(dst, src, p, kInverse, kBytes);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 3), bytes({129, 76, 137}));
}

TEST(CmykToYiqkKernel, BytesGiveTheirYiqk) {
  // The inks first become red, green and blue as half sums. For the mixed case red is ((255 - 20)
  // + (255 - 80)) / 2 = 205, green 195 and blue 185, giving luma 197, just missed and stored as
  // 196, and I 9.2. The last band is the smallest of cyan, magenta and yellow, here 20.
  runTable(
      {
          {"no ink", bytes({0, 0, 0, 0}), bytes({255, 0, 0, 0})},
          {"black (127.5 truncated)", bytes({0, 0, 0, 255}), bytes({127, 0, 0, 0})},
          {"cyan (239.9999994)", bytes({100, 0, 0, 0}), bytes({239, 0, 0, 0})},
          {"magenta", bytes({0, 100, 0, 0}), bytes({224, 14, 26, 0})},
          {"yellow", bytes({0, 0, 100, 0}), bytes({249, 16, 0, 0})},
          {"grey inks", bytes({50, 50, 50, 0}), bytes({229, 0, 0, 50})},
          {"all full", bytes({255, 255, 255, 255}), bytes({0, 0, 0, 255})},
          {"mixed", bytes({20, 40, 60, 80}), bytes({196, 9, 0, 20})},
      },
      4, [](uint8_t* d, const uint8_t* s) { QXColor::cmykToYiqk(d, s, kIdentity, kBytes); });
}

TEST(YiqkToCmykKernel, BytesGiveTheirInks) {
  // Black is 510 - 2 * max(R, G, B) - k, where k is the fourth input, and each other ink is k plus
  // twice the distance of its channel from the maximum. For {200, 0, 0, 50} that gives 510 - 400 -
  // 50 = 60 and three inks of 50. Luma 127 gives 256, which saturates at 255, so black survives
  // its truncated luma.
  runTable(
      {
          {"white", bytes({255, 0, 0, 0}), bytes({0, 0, 0, 0})},
          {"grey with ink", bytes({200, 0, 0, 50}), bytes({50, 50, 50, 60})},
          {"light grey", bytes({210, 0, 0, 20}), bytes({20, 20, 20, 70})},
          {"pure black comes back black", bytes({127, 0, 0, 0}), bytes({0, 0, 0, 255})},
          {"all zero saturates", bytes({0, 0, 0, 0}), bytes({0, 0, 0, 255})},
          {"magenta", bytes({224, 14, 26, 0}), bytes({0, 98, 1, 2})},
      },
      4, [](uint8_t* d, const uint8_t* s) { QXColor::yiqkToCmyk(d, s, kIdentity, kInverse, kBytes); });
}

TEST(CmykYiqkKernels, FloatsKeepWhatBytesTruncate) {
  // Bounds this wide clamp no finite float, so negative chroma passes through as it is.
  const ClampMap<float, float> wide{-FLT_MAX, FLT_MAX};
  float out[4];
  const float cyan[4] = {100, 0, 0, 0};
  QXColor::cmykToYiqk(out, cyan, kIdentity, wide);
  EXPECT_EQ(out[0], 240.0f);  // 239.9999994 rounded to single precision

  struct Case {
    float in[4];
    float out[4];
  };
  // With the untruncated luma of 127.5, black is exactly 510 - 255 = 255 and needs no saturation.
  // In the second case blue is the largest channel at 139.12, so yellow is 0 and black is 510 -
  // 278.24 = 231.76.
  const Case cases[] = {
      {{127.5f, 0, 0, 0}, {0, 0, 0, 255}},
      {{100, -20, 10, 0}, {103.39507f, 78.70369f, 0, 231.75926f}},
  };
  for (const Case& c : cases) {
    QXColor::yiqkToCmyk(out, c.in, kIdentity, kInverse, wide);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.out[k], 2e-4) << k;
  }
}

TEST(CmykYiqkKernels, SixteenBitSamplesUseTheConstant255) {
  const ClampMap<uint16_t, uint16_t> words{0, 65535};
  const uint16_t none[4] = {0, 0, 0, 0};
  uint16_t out[4];
  QXColor::cmykToYiqk(out, none, kIdentity, words);
  // The mapper would let 65535 through, yet no ink gives 255: the kernel does not scale its white
  // with the sample type, so 16-bit inks are taken on the scale of 0 to 255.
  EXPECT_EQ(out[0], 255);
}

TEST(CmykYiqkKernels, FloatInksComeBackThroughYiqk) {
  // Float samples keep negative chroma, so the way back recovers the inks
  // up to single-precision rounding.
  const ClampMap<float, float> wide{-FLT_MAX, FLT_MAX};
  // The steps 17, 51 and 85 all divide 255, so each ink reaches both 0 and 255, in 1536
  // combinations.
  for (int c = 0; c < 256; c += 17)
    for (int m = 0; m < 256; m += 51)
      for (int y = 0; y < 256; y += 85)
        for (int k = 0; k < 256; k += 85) {
          SCOPED_TRACE(testing::Message() << c << "," << m << "," << y << "," << k);
          const float ink[4] = {float(c), float(m), float(y), float(k)};
          float yiqk[4];
          float back[4];
          QXColor::cmykToYiqk(yiqk, ink, kIdentity, wide);
          // Ink {17, 51, 85, 85} becomes RGB 204, 187, 170 with k 17. The way back gives black 510
          // - 408 - 17 = 85, cyan 17, magenta 17 + 34 = 51 and yellow 17 + 68 = 85.
          QXColor::yiqkToCmyk(back, yiqk, kIdentity, kInverse, wide);
          for (int j = 0; j < 4; ++j) EXPECT_NEAR(back[j], ink[j], 1e-3) << j;
        }
}

TEST(YiqkToCmykKernel, FloatEdgesStayDefined) {
  const ClampMap<float, float> range{0.0f, 256.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Opposite infinities can cancel into NaN during the sums, and the large finite values can
  // overflow; both have to end inside the range.
  const float cases[][4] = {{0, 0, 0, 0}, {nan, nan, nan, nan}, {inf, -inf, inf, -inf}, {1e38f, 1e38f, -1e38f, 3e38f}};
  for (const auto& in : cases) {
    float out[4];
    QXColor::yiqkToCmyk(out, in, kIdentity, kInverse, range);
    for (float v : out) {
      // NaN fails this comparison too, so the two bounds also prove that the result is a number.
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 256.0f);
    }
  }
}

TEST(RgbToGrayKernel, BytesGiveTheWeightedSum) {
  // The weights are 0.3, 0.6 and 0.1: the mixed case is 30 + 90 + 20 = 140. Grey 3 sums to
  // slightly less than 3, and truncation makes it 2.
  runTable(
      {
          {"white", bytes({255, 255, 255}), bytes({255})},
          {"red (76.5 truncated)", bytes({255, 0, 0}), bytes({76})},
          {"green", bytes({0, 255, 0}), bytes({153})},
          {"blue", bytes({0, 0, 255}), bytes({25})},
          {"mixed", bytes({100, 150, 200}), bytes({140})},
          {"grey 3 comes out 2", bytes({3, 3, 3}), bytes({2})},
          {"grey 10 stays", bytes({10, 10, 10}), bytes({10})},
      },
      1, [](uint8_t* d, const uint8_t* s) { QXColor::rgbToGray(d, s, kIdentity, kBytes); });
}

TEST(RgbToGrayKernel, FortyOneGreyLevelsComeOutOneLower) {
  // The exact set is pinned, in ascending order as the loop finds it, so a change in the order or
  // precision of the sum shows up even if the number of levels stays the same.
  const std::vector<int> lower = {3,   6,   12,  23,  24,  29,  46,  48,  51,  53,  58,  63,  92,  96,
                                  97,  101, 102, 106, 111, 116, 121, 126, 184, 189, 192, 194, 197, 199,
                                  202, 204, 207, 209, 212, 217, 222, 227, 232, 237, 242, 247, 252};
  std::vector<int> found;
  for (int v = 0; v < 256; ++v) {
    const uint8_t src[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
    uint8_t dst = 0;
    QXColor::rgbToGray(&dst, src, kIdentity, kBytes);
    if (dst != v) {
      EXPECT_EQ(dst, v - 1);
      found.push_back(v);
    }
  }
  EXPECT_EQ(found, lower);
  const float three[3] = {3.0f, 3.0f, 3.0f};
  float grey = 0;
  QXColor::rgbToGray(&grey, three, kIdentity, kFloats);
  // As a float the sum is 3, so the lost level comes from the truncation to a byte and not from
  // the weights.
  EXPECT_EQ(grey, 3.0f);
}

TEST(GrayToRgbKernel, OneValueGoesToAllThreePositions) {
  QXChannelPositions bgr;
  bgr.dst[0] = 2;
  bgr.dst[1] = 1;
  bgr.dst[2] = 0;
  // Both layouts must give the same pixel, and a position that is skipped would leave a 0 behind.
  for (const QXChannelPositions& p : {kIdentity, bgr}) {
    const uint8_t src[3] = {77, 1, 2};  // only the first sample counts
    uint8_t dst[4] = {0, 0, 0, 0xEE};
    QXColor::grayToRgb(dst, src, p, kBytes);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), bytes({77, 77, 77, 0xEE}));
  }
}

TEST(RgbToCmykKernel, BytesLoseTheirSharedInkToBlack) {
  // The last two arguments are the upper and lower end of the destination range.
  const auto kernel = [](uint8_t* d, const uint8_t* s) { QXColor::rgbToCmyk<uint8_t, uint8_t>(d, s, kIdentity, 255, 0); };
  // For the mixed pixel the complements are 155, 105 and 55; the smallest, 55, becomes black and
  // is taken off the others, leaving 100, 50 and 0.
  runTable(
      {
          {"red", bytes({255, 0, 0}), bytes({0, 255, 255, 0})},
          {"black", bytes({0, 0, 0}), bytes({0, 0, 0, 255})},
          {"white", bytes({255, 255, 255}), bytes({0, 0, 0, 0})},
          {"mixed", bytes({100, 150, 200}), bytes({100, 50, 0, 55})},
      },
      4, kernel);
  // A narrower destination range: m is 127 and K = -73 clamps to 0.
  const uint8_t light[3] = {200, 200, 200};
  uint8_t out[4];
  // Each complement is 127 - 200 = -73, so the differences from black are 0.
  QXColor::rgbToCmyk<uint8_t, uint8_t>(out, light, kIdentity, 127, 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), bytes({0, 0, 0, 0}));
}

TEST(RgbToCmykKernel, TypePairsClampInTheirOwnWays) {
  uint8_t narrow[4];
  const uint16_t words[3] = {1000, 0, 0};
  // The complements are -745, 255 and 255, and black is -745. Magenta and yellow become 255 + 745
  // = 1000 and clamp to 255, while black clamps to 0.
  QXColor::rgbToCmyk<uint8_t, uint16_t>(narrow, words, kIdentity, 255, 0);
  EXPECT_EQ(std::vector<uint8_t>(narrow, narrow + 4), bytes({0, 255, 255, 0}));

  uint16_t wide[4];
  const uint8_t dark[3] = {0, 0, 0};
  QXColor::rgbToCmyk<uint16_t, uint8_t>(wide, dark, kIdentity, 65535, 0);
  EXPECT_EQ(wide[3], 255);  // m is the source's largest value, not 65535

  float f[4];
  // Quarters are exact in binary, so the results can be compared without a tolerance.
  const float rgb[3] = {0.25f, 0.5f, 0.75f};
  QXColor::rgbToCmyk<float, float>(f, rgb, kIdentity, 1.0f, 0.0f);
  EXPECT_EQ(f[0], 0.5f);
  EXPECT_EQ(f[1], 0.25f);
  EXPECT_EQ(f[2], 0.0f);
  EXPECT_EQ(f[3], 0.25f);

  QXChannelPositions blackFirst;
  blackFirst.dst[0] = 1;
  blackFirst.dst[1] = 2;
  blackFirst.dst[2] = 3;
  blackFirst.dst[3] = 0;
  const uint8_t mixed[3] = {100, 150, 200};
  uint8_t out[4];
  QXColor::rgbToCmyk<uint8_t, uint8_t>(out, mixed, blackFirst, 255, 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), bytes({55, 100, 50, 0}));
}

TEST(CmykToRgbFormula, TellingInksInEveryHeldType) {
  // max = 65535 for the 16-bit classes.
  uint16_t out[3];
  const uint16_t white[4] = {0, 0, 0, 0};
  QXColor::cmykToRgbFormula<uint16_t, uint16_t>(out, white, kIdentity, 65535, 0);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{65535, 65535, 65535}));
  const uint16_t black[4] = {0, 0, 0, 65535};
  QXColor::cmykToRgbFormula<uint16_t, uint16_t>(out, black, kIdentity, 65535, 0);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{16383, 16383, 16383}));
  // Full cyan: the first term gives max / 2 and the second 0, so red is
  // max / 4 (16383.75), as for full black.
  const uint16_t cyan[4] = {65535, 0, 0, 0};
  QXColor::cmykToRgbFormula<uint16_t, uint16_t>(out, cyan, kIdentity, 65535, 0);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{16383, 65535, 65535}));

  // Held in 8 bits: white computes 65535, holds 255 and stores 255.
  const uint8_t whiteBytes[4] = {0, 0, 0, 0};
  QXColor::cmykToRgbFormula<uint16_t, uint8_t>(out, whiteBytes, kIdentity, 65535, 0);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{255, 255, 255}));

  float f[3];
  const float blackF[4] = {0, 0, 0, 200};
  // The maximum is whatever the caller passes: full black at 200 leaves 200 / 4 = 50.
  QXColor::cmykToRgbFormula<float, float>(f, blackF, kIdentity, 200.0f, 0.0f);
  EXPECT_EQ(f[0], 50.0f);
}

TEST(CmykToRgbFormula, ResultsBelowTheRangeSaturateInsteadOfWrapping) {
  // A destination range lowered to 127 with inks in the scale of 255: the
  // darkest pixels come out negative and must stay dark.
  const uint16_t ink[4] = {255, 255, 255, 255};
  uint16_t out[3];
  QXColor::cmykToRgbFormula<uint16_t, uint16_t>(out, ink, kIdentity, 127, 0);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{0, 0, 0}));
  const uint8_t inkBytes[4] = {255, 255, 255, 255};
  float f[3];
  // The result is held in the source's byte type before it becomes a float, so a negative value
  // must be stopped at 0 before that step.
  QXColor::cmykToRgbFormula<float, uint8_t>(f, inkBytes, kIdentity, 127.0f, 0.0f);
  EXPECT_EQ(f[0], 0.0f);
  // A collapsed range stays defined.
  QXColor::cmykToRgbFormula<uint16_t, uint16_t>(out, ink, kIdentity, 0, 0);
  EXPECT_EQ(out[0], 0);
}

TEST(CmykToRgbFormula, NanInksStoreTheRangeBottom) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float ink[4] = {nan, 0, 0, 0};
  uint16_t out[3];
  // A lower bound of 7 tells the bottom of the range apart from an ordinary 0. Only red depends on
  // the NaN cyan, so green keeps the full maximum.
  QXColor::cmykToRgbFormula<uint16_t, float>(out, ink, kIdentity, 65535, 7);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 65535);
}

TEST(CmykToRgbkKernel, InksGiveTheirFourBands) {
  // The full scale is passed separately, as a double, because the kernel computes its complements
  // from it and the mapper only places the results.
  runTable(
      {
          {"no ink", bytes({0, 0, 0, 0}), bytes({255, 255, 255, 0})},
          {"all full", bytes({255, 255, 255, 255}), bytes({0, 0, 0, 255})},
      },
      4, [](uint8_t* d, const uint8_t* s) { QXColor::cmykToRgbk<uint8_t, uint8_t>(d, s, kIdentity, 255.0, kBytes); });
}

}  // namespace
