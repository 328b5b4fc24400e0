// YIQ, YIQK and YIQK to RGB through the converters the registry hands out.
#include "raster/colour/QXYiqConverter.h"
#include "raster/colour/QXYiqkToRgbConverter.h"
#include "tests/raster/colour/ColorConversionHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace colortest;

const Side kBgr{kRgb, 0, {2, 1, 0}};

TEST(YiqToRgbConverter, FloatStripsRenderIntoBlueGreenRedBytes) {
  // The older decoder's path: float YIQ of 8 bits into a 24-bit bitmap. The
  // float-to-byte mapping rounds: 137.886, 76.157, 129.398.
  EXPECT_EQ((convertPixel<uint8_t, float>(kBgr, Side{kYiq}, px<float>({100, 20, 30}))), px<uint8_t>({129, 76, 138}));
  // Byte YIQ truncates instead.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kBgr, Side{kYiq}, px<uint8_t>({100, 20, 30}))), px<uint8_t>({129, 76, 137}));
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kBgr, Side{kYiq}, px<uint8_t>({255, 10, 0}))), px<uint8_t>({244, 252, 255}));
  EXPECT_EQ((convertPixel<uint16_t, uint8_t>(Side{kRgb, 16}, Side{kYiq}, px<uint8_t>({200, 0, 0}))),
            px<uint16_t>({51200, 51200, 51200}));
}

TEST(YiqToRgbConverter, SourceWindowAndLevelActOnTheComputedColour) {
  // Window 100 at level 50 on float samples of 8 bits: [0, 100] stretched
  // onto the bytes by 2.56, rounded to nearest.
  Side yiq(kYiq);
  yiq.window = 100;
  yiq.level = 50;
  EXPECT_EQ((convertPixel<uint8_t, float>(kBgr, yiq, px<float>({50, 0, 0}))), px<uint8_t>({128, 128, 128}));
  EXPECT_EQ((convertPixel<uint8_t, float>(kBgr, yiq, px<float>({20, 0, 0}))), px<uint8_t>({51, 51, 51}));
  EXPECT_EQ((convertPixel<uint8_t, float>(kBgr, yiq, px<float>({60, 20, -10}))), px<uint8_t>({53, 154, 186}));
  // Red 137.886 and blue 129.398 lie above the window, green 76.157 in it.
  EXPECT_EQ((convertPixel<uint8_t, float>(kBgr, yiq, px<float>({100, 20, 30}))), px<uint8_t>({255, 195, 255}));
}

TEST(YiqToRgbConverter, FloatChromaMayBeNegative) {
  const std::vector<float> out = convertPixel<float, float>(Side{kRgb}, Side{kYiq}, px<float>({0.5, -0.1, 0.05}));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FLOAT_EQ(out[0], 0.4371142f);
  EXPECT_FLOAT_EQ(out[1], 0.4988426f);
  EXPECT_FLOAT_EQ(out[2], 0.6956019f);
  // Negative results meet the bottom of the default window.
  const std::vector<float> dark = convertPixel<float, float>(Side{kRgb}, Side{kYiq}, px<float>({0, 1, 0}));
  EXPECT_GT(dark[0], 0.0f);
  EXPECT_EQ(dark[1], 0.0f);
  EXPECT_EQ(dark[2], 0.0f);
}

TEST(RgbToYiqConverter, PositionsAndTypes) {
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(Side{kYiq}, kBgr, px<uint8_t>({32, 64, 128}))), px<uint8_t>({80, 48, 3}));
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(Side{kYiq, 0, {2, 0, 1}}, Side{kRgb}, px<uint8_t>({255, 0, 0}))),
            px<uint8_t>({153, 53, 76}));
  // 16-bit samples: the formulas run in their scale, the mapping narrows.
  EXPECT_EQ((convertPixel<uint8_t, uint16_t>(Side{kYiq}, Side{kRgb, 16}, px<uint16_t>({65535, 0, 0}))),
            px<uint8_t>({76, 153, 53}));
}

TEST(YiqConverters, RefuseOtherColourSpacesAtConvert) {
  const QXYiqToRgbFactory toRgb;
  const QXRgbToYiqFactory toYiq;
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toRgb, Side{kGray}, Side{kYiq}, px<uint8_t>({0, 0, 0}))), 15001);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toRgb, Side{kCmyk}, Side{kYiq}, px<uint8_t>({0, 0, 0}))), 15001);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toRgb, Side{kRgb}, Side{kRgb}, px<uint8_t>({0, 0, 0}))), 15001);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toYiq, Side{kYiq}, Side{kYiq}, px<uint8_t>({0, 0, 0}))), 15001);
  EXPECT_EQ((conversionError<float, uint16_t>(toYiq, Side{kYiq}, Side{kRgb, 16}, px<uint16_t>({0, 0, 0}))), 0);
}

TEST(CmykYiqkConverters, BandOrderAndTypes) {
  // Stored K', Q', I', Y'.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(Side{kYiqk, 0, {3, 2, 1, 0}}, Side{kCmyk}, px<uint8_t>({0, 100, 0, 0}))),
            px<uint8_t>({0, 26, 14, 224}));
  // The constant 255 does not follow the bit depth.
  EXPECT_EQ((convertPixel<uint16_t, uint16_t>(Side{kYiqk, 16}, Side{kCmyk, 16}, px<uint16_t>({0, 0, 0, 0}))),
            px<uint16_t>({255, 0, 0, 0}));
  EXPECT_EQ((convertPixel<float, float>(Side{kYiqk}, Side{kCmyk}, px<float>({100, 0, 0, 0}))),
            px<float>({240, 0, 0, 0}));
  const std::vector<float> inks = convertPixel<float, float>(Side{kCmyk}, Side{kYiqk}, px<float>({100, -20, 10, 0}));
  const float expected[4] = {103.39507f, 78.70369f, 0.0f, 231.75926f};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(inks[k], expected[k], 1e-4) << k;
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(Side{kCmyk, 0, {1, 2, 3, 0}}, Side{kYiqk}, px<uint8_t>({200, 0, 0, 50}))),
            px<uint8_t>({60, 50, 50, 50}));
}

TEST(CmykYiqkConverters, RefuseOtherColourSpacesAtConvert) {
  const QXCmykToYiqkFactory toYiqk;
  const QXYiqkToCmykFactory toCmyk;
  const std::vector<uint8_t> pixel = px<uint8_t>({0, 0, 0, 0});
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toYiqk, Side{kYiqk}, Side{kRgbk}, pixel)), 15001);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toYiqk, Side{kYiq}, Side{kCmyk}, pixel)), 15001);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toCmyk, Side{kCmyk}, Side{kCmyk}, pixel)), 15001);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toCmyk, Side{kGray}, Side{kYiqk}, pixel)), 15001);
}

// YIQK to RGB equals YIQK to CMYK in the source's type, then CMYK to RGB.
template <class D, class S>
void expectTwoStages(const std::vector<std::vector<double>>& pixels, int32_t bits) {
  const Side yiqk{kYiqk, bits};
  const Side cmyk{kCmyk, bits};
  const Side rgb{kRgb};
  for (const auto& p : pixels) {
    SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << "," << p[2] << "," << p[3]);
    const std::vector<S> in(p.begin(), p.end());
    const std::vector<S> inks = convertPixel<S, S>(cmyk, yiqk, in);
    EXPECT_EQ((convertPixel<D, S>(rgb, yiqk, in)), (convertPixel<D, S>(rgb, cmyk, inks)));
  }
}

TEST(YiqkToRgbConverter, RunsBothStagesForEveryTypePair) {
  const std::vector<std::vector<double>> pixels = {
      {255, 0, 0, 0}, {200, 0, 0, 50}, {224, 14, 26, 0}, {127, 0, 0, 0}, {0, 0, 0, 0}, {90, 30, 5, 200}};
  expectTwoStages<uint8_t, uint8_t>(pixels, 8);
  expectTwoStages<uint8_t, uint16_t>(pixels, 8);
  expectTwoStages<uint8_t, float>(pixels, 8);
  expectTwoStages<uint16_t, uint8_t>(pixels, 8);
  expectTwoStages<uint16_t, uint16_t>(pixels, 16);
  expectTwoStages<uint16_t, float>(pixels, 8);
  expectTwoStages<float, uint8_t>(pixels, 8);
  expectTwoStages<float, uint16_t>(pixels, 16);
  expectTwoStages<float, float>(pixels, 8);
  // Float chroma below 0 reaches the first stage.
  expectTwoStages<uint8_t, float>({{100, -20, 10, 0}, {60, -5, -40, 12}}, 8);
}

TEST(YiqkToRgbConverter, EightBitsThroughLab) {
  // White comes back as the profile's paper white, zero as black.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kBgr, Side{kYiqk}, px<uint8_t>({255, 0, 0, 0}))), px<uint8_t>({253, 253, 253}));
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kBgr, Side{kYiqk}, px<uint8_t>({0, 0, 0, 0}))), px<uint8_t>({17, 17, 17}));
  // Float zero makes a black of 510 that the first stage holds at 256 and
  // the ink curves at 255.
  EXPECT_EQ((convertPixel<uint8_t, float>(kBgr, Side{kYiqk}, px<float>({0, 0, 0, 0}))), px<uint8_t>({17, 17, 17}));
  // The stages find their channels through both band maps.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kBgr, Side{kYiqk, 0, {3, 2, 1, 0}}, px<uint8_t>({0, 26, 14, 224}))),
            (convertPixel<uint8_t, uint8_t>(kBgr, Side{kYiqk}, px<uint8_t>({224, 14, 26, 0}))));
  // The range options reach neither stage.
  Side windowed{kYiqk};
  windowed.window = 50;
  windowed.level = 30;
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kBgr, windowed, px<uint8_t>({224, 14, 26, 0}))),
            (convertPixel<uint8_t, uint8_t>(kBgr, Side{kYiqk}, px<uint8_t>({224, 14, 26, 0}))));
}

TEST(YiqkToRgbConverter, FloatEdgeSamplesConvertCleanly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> pixels = {
      {0, 0, 0, 0}, {nan, nan, nan, nan}, {inf, -inf, inf, -inf}, {-1e30f, 1e30f, 3e38f, 1e38f}, {600, 0, 0, 600}};
  for (const auto& p : pixels) {
    convertPixel<uint8_t, float>(kBgr, Side{kYiqk}, p);
    convertPixel<uint16_t, float>(Side{kRgb, 16}, Side{kYiqk}, p);
    const std::vector<float> rgb = convertPixel<float, float>(Side{kRgb}, Side{kYiqk}, p);
    for (float v : rgb) {
      EXPECT_FALSE(std::isnan(v));
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 256.0f);
    }
  }
}

TEST(YiqkToRgbConverter, RefusesOtherColourSpacesAtConvert) {
  const QXYiqkToRgbFactory factory;
  const std::vector<uint8_t> pixel = px<uint8_t>({0, 0, 0, 0});
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(factory, Side{kRgb}, Side{kCmyk}, pixel)), 15001);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(factory, Side{kRgbk}, Side{kYiqk}, pixel)), 15001);
}

}  // namespace
