// The L*a*b* path of 8-bit CMYK to RGB: the built-in profile's anchor values
// and the two steps on their own.
#include "raster/colour/QXCmykLab.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using QXColor::cmykInputCurves;
using QXColor::cmykLabGrid;
using QXColor::cmykToLab;
using QXColor::labOutputCurve;
using QXColor::labToRgb;

// Seven points per ink with black varying fastest: one step of black moves 1 entry, one of cyan
// 343, and the last index is 2400.
int32_t gridIndex(int c, int m, int y, int k) { return ((c * 7 + m) * 7 + y) * 7 + k; }

TEST(CmykLabProfile, InputCurvesPassThroughTheirAnchors) {
  struct Case {
    int entry;
    uint16_t cyan;
    uint16_t other;
  };
  const Case cases[] = {{0, 0, 0},           {1, 194, 170},       {2, 390, 340},
                        {64, 12970, 11704},  {128, 27616, 25248}, {200, 47823, 44739},
                        {254, 65517, 65409}, {255, 65535, 65535}};
  // Column 0 is cyan's own curve; magenta, yellow and black share the values in the third field.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(cmykInputCurves[c.entry][0], c.cyan);
    for (int ink = 1; ink < 4; ++ink) EXPECT_EQ(cmykInputCurves[c.entry][ink], c.other);
  }
  // Strict growth means that no two ink bytes enter the grid at the same position.
  for (int i = 1; i < 256; ++i)
    for (int ink = 0; ink < 4; ++ink) EXPECT_GT(cmykInputCurves[i][ink], cmykInputCurves[i - 1][ink]);
}

TEST(CmykLabProfile, GridHoldsItsAnchorPointsAndRepeatsTheLastLayer) {
  struct Case {
    int c, m, y, k;
    uint16_t l, a, b;
  };
  // Index 5 is full ink. Along black alone, lightness falls in equal steps of 13056, from 65280 at
  // index 0 to 0 at index 5.
  const Case cases[] = {
      {0, 0, 0, 0, 65280, 32768, 32768}, {5, 0, 0, 0, 40704, 24832, 20480},
      {0, 5, 0, 0, 31232, 54016, 32000}, {0, 0, 5, 0, 61440, 29184, 58368},
      {0, 0, 0, 5, 0, 32768, 32768},     {5, 5, 5, 0, 11520, 35072, 31488},
      {5, 5, 5, 5, 0, 32768, 32768},     {0, 0, 0, 1, 52224, 32768, 32768},
      {0, 0, 0, 2, 39168, 32768, 32768}, {0, 0, 0, 3, 26112, 32768, 32768},
      {0, 0, 0, 4, 13056, 32768, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c << c.m << c.y << c.k);
    const auto& p = cmykLabGrid[gridIndex(c.c, c.m, c.y, c.k)];
    EXPECT_EQ(p[0], c.l);
    EXPECT_EQ(p[1], c.a);
    EXPECT_EQ(p[2], c.b);
  }
  for (int c = 0; c < 7; ++c)
    for (int m = 0; m < 7; ++m)
      for (int y = 0; y < 7; ++y) {
        // Layer 6 equals layer 5, so a lookup that also reads the point after full ink gets the
        // same colour. In the second check the loop variables stand for magenta, yellow and black,
        // with cyan held at the last layer.
        EXPECT_EQ(cmykLabGrid[gridIndex(c, m, y, 6)], cmykLabGrid[gridIndex(c, m, y, 5)]);
        EXPECT_EQ(cmykLabGrid[gridIndex(6, c, m, y)], cmykLabGrid[gridIndex(5, c, m, y)]);
      }
  // The factor 257 stretches the codes over the full 16 bits: 255 * 257 = 65535.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(labOutputCurve[i], 257 * i);
}

TEST(CmykLab, InkValuesGiveTheirCodesAndColours) {
  struct Case {
    int c, m, y, k;
    int l, a, b;
    int red, green, blue;
  };
  // Black 128 shows the whole path. Its curve value 25248 lies 1.93 grid steps of 13107 along,
  // between lightness 52224 and 39168, which gives about 40130; divided by 257 that rounds to code
  // 156.
  const Case cases[] = {
      // 65280 lies nearer to code 254 (65278) than to 255.
      {0, 0, 0, 0, 254, 128, 128, 253, 253, 253},
      // No linear segment: L* = 0 still gives Y = (16/116)^3.
      {0, 0, 0, 255, 0, 128, 128, 17, 17, 17},
      {255, 255, 255, 255, 0, 128, 128, 17, 17, 17},
      {255, 0, 0, 0, 158, 97, 80, 0, 167, 233},
      {0, 255, 0, 0, 122, 210, 125, 232, 0, 120},
      {0, 0, 255, 0, 239, 114, 227, 255, 242, 0},
      {0, 0, 0, 128, 156, 128, 128, 146, 146, 146},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c << "," << c.m << "," << c.y << "," << c.k);
    int32_t lab[3];
    cmykToLab(c.c, c.m, c.y, c.k, lab[0], lab[1], lab[2]);
    EXPECT_EQ(lab[0], c.l);
    EXPECT_EQ(lab[1], c.a);
    EXPECT_EQ(lab[2], c.b);
    int32_t rgb[3];
    // The expected codes go in, not the ones just computed, so a failure in the first step does
    // not spread to the second.
    labToRgb(c.l, c.a, c.b, rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(rgb[0], c.red);
    EXPECT_EQ(rgb[1], c.green);
    EXPECT_EQ(rgb[2], c.blue);
  }
}

TEST(CmykLab, SixteenBitValuesFindTheNearestCode) {
  // A plain search over all 256 codes is the reference for every 16-bit value. Codes lie 257
  // apart, an odd distance, so no integer is equally near to two of them and the strict comparison
  // never has to settle a tie: 128 goes to code 0, 129 to code 1.
  for (int32_t v = 0; v < 65536; ++v) {
    int32_t best = 0;
    for (int32_t code = 1; code < 256; ++code) {
      if (std::abs(labOutputCurve[code] - v) < std::abs(labOutputCurve[best] - v)) best = code;
    }
    ASSERT_EQ(QXColor::nearestLabCode(v), best) << v;
  }
  EXPECT_EQ(QXColor::nearestLabCode(65280), 254);
  // Values beyond either end take the end code.
  EXPECT_EQ(QXColor::nearestLabCode(-7), 0);
  EXPECT_EQ(QXColor::nearestLabCode(70000), 255);
}

TEST(CmykLab, InkValuesOutsideTheCurvesAreClamped) {
  int32_t low[3], zero[3], high[3], full[3];
  // The curves have 256 entries, so an ink value must be clamped before it serves as an index. The
  // extremes of int are included, and the smallest is written as a subtraction because 2147483648
  // does not fit an int literal.
  cmykToLab(-5, -1, -1000, -2147483647 - 1, low[0], low[1], low[2]);
  cmykToLab(0, 0, 0, 0, zero[0], zero[1], zero[2]);
  cmykToLab(256, 300, 2147483647, 1000, high[0], high[1], high[2]);
  cmykToLab(255, 255, 255, 255, full[0], full[1], full[2]);
  // Clamped inks must match the results for 0 and 255 exactly, whatever those are.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(low[j], zero[j]);
    EXPECT_EQ(high[j], full[j]);
  }
}

TEST(CmykLab, CodesComeOutInRange) {
  for (int v = 0; v < 256; v += 5) {
    // Steps of 5 reach both 0 and 255. Four rows vary one ink alone; the fifth mixes all four, for
    // example 100, 155, 50, 40 at v = 100.
    const int inks[][4] = {{v, 0, 0, 0}, {0, v, 0, 0}, {0, 0, v, 0}, {0, 0, 0, v}, {v, 255 - v, v / 2, 40}};
    for (const auto& i : inks) {
      int32_t lab[3], rgb[3];
      cmykToLab(i[0], i[1], i[2], i[3], lab[0], lab[1], lab[2]);
      // Here the computed codes feed the second step, so the two are checked as a chain.
      labToRgb(lab[0], lab[1], lab[2], rgb[0], rgb[1], rgb[2]);
      for (int j = 0; j < 3; ++j) {
        EXPECT_GE(lab[j], 0);
        EXPECT_LE(lab[j], 255);
        EXPECT_GE(rgb[j], 0);
        EXPECT_LE(rgb[j], 255);
      }
    }
  }
}

}  // namespace
