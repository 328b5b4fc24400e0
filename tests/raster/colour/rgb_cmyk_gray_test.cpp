// RGB to CMYK, RGB to grey and grey to RGB through the converters the
// registry hands out, and the round trips that are exact.
#include "raster/colour/QXGrayConverter.h"
#include "raster/colour/QXRgbToCmykConverter.h"
#include "tests/raster/colour/ColorConversionHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace colortest;

const Side kRgbIn{kRgb};
const Side kCmykOut{kCmyk};
const Side kGrey{kGray};

TEST(RgbToCmykConverter, TypePairsAndRangesAsTheDestinationSetsThem) {
  struct Case {
    const char* name;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> cmyk;
  };
  const Case bytes[] = {
      {"red", {255, 0, 0}, {0, 255, 255, 0}},
      {"black", {0, 0, 0}, {0, 0, 0, 255}},
      {"white", {255, 255, 255}, {0, 0, 0, 0}},
      {"mixed", {100, 150, 200}, {100, 50, 0, 55}},
  };
  for (const Case& c : bytes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kCmykOut, kRgbIn, c.rgb)), c.cmyk);
    // The source window has no effect.
    Side windowed = kRgbIn;
    windowed.window = 100;
    windowed.level = 60;
    EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kCmykOut, windowed, c.rgb)), c.cmyk);
  }
  // Black stored first.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(Side{kCmyk, 0, {1, 2, 3, 0}}, kRgbIn, px<uint8_t>({100, 150, 200}))),
            px<uint8_t>({55, 100, 50, 0}));
  // 16-bit samples against an 8-bit maximum: c = k = -745.
  const Side words{kRgb, 16};
  EXPECT_EQ((convertPixel<uint8_t, uint16_t>(kCmykOut, words, px<uint16_t>({1000, 0, 0}))),
            px<uint8_t>({0, 255, 255, 0}));
  EXPECT_EQ((convertPixel<uint8_t, uint16_t>(kCmykOut, words, px<uint16_t>({0, 0, 0}))), px<uint8_t>({0, 0, 0, 255}));
  // A destination range of [0, 127]: m is 127, so light grey has no ink.
  Side low = kCmykOut;
  low.window = 128;
  low.level = 63.5f;
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(low, kRgbIn, px<uint8_t>({200, 200, 200}))), px<uint8_t>({0, 0, 0, 0}));
  // 8-bit samples into 16 bits: m is 255, not 65535.
  EXPECT_EQ((convertPixel<uint16_t, uint8_t>(Side{kCmyk, 16}, kRgbIn, px<uint8_t>({0, 0, 0}))),
            px<uint16_t>({0, 0, 0, 255}));
  EXPECT_EQ((convertPixel<float, uint8_t>(Side{kCmyk, 16}, kRgbIn, px<uint8_t>({0, 0, 0}))),
            px<float>({0, 0, 0, 255}));
  // Floats with the destination set to [0, 1].
  Side unit = kCmykOut;
  unit.window = 1.0f;
  unit.level = 0.5f;
  EXPECT_EQ((convertPixel<float, float>(unit, kRgbIn, px<float>({0.25, 0.5, 0.75}))), px<float>({0.5, 0.25, 0, 0.25}));
  EXPECT_EQ((convertPixel<uint8_t, float>(kCmykOut, kRgbIn, px<float>({100.7, 150, 200}))),
            px<uint8_t>({99, 50, 0, 55}));  // 99.3 truncated
}

TEST(RgbToCmykConverter, RefusesOtherColourSpacesAtConvert) {
  const QXRgbToCmykFactory factory;
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(factory, kCmykOut, Side{kYiq}, px<uint8_t>({0, 0, 0}))), 15001);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(factory, Side{kRgbk}, kRgbIn, px<uint8_t>({0, 0, 0}))), 15001);
}

TEST(RgbToGrayConverter, WeighsTheChannelsOnceAndMapsTheSum) {
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kGrey, Side{kRgb, 0, {2, 1, 0}}, px<uint8_t>({200, 150, 100}))),
            px<uint8_t>({140}));
  const Side words{kRgb, 16};
  EXPECT_EQ((convertPixel<uint8_t, uint16_t>(kGrey, words, px<uint16_t>({65535, 65535, 65535}))), px<uint8_t>({255}));
  EXPECT_EQ((convertPixel<uint8_t, uint16_t>(kGrey, words, px<uint16_t>({32768, 32768, 32768}))), px<uint8_t>({128}));
  EXPECT_EQ((convertPixel<float, float>(kGrey, kRgbIn, px<float>({3, 3, 3}))), px<float>({3}));
  // The sum, not the channels, meets the source window: [78, 177] from 100,
  // scale 2.56. Red alone (76.5) lies below it; red and green (229.5) above.
  Side windowed = kRgbIn;
  windowed.window = 100;
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kGrey, windowed, px<uint8_t>({255, 0, 0}))), px<uint8_t>({0}));
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kGrey, windowed, px<uint8_t>({255, 255, 0}))), px<uint8_t>({253}));
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kGrey, windowed, px<uint8_t>({100, 150, 200}))), px<uint8_t>({158}));
}

TEST(GrayToRgbConverter, OneMappedValueInAllThreeChannels) {
  for (int v : {0, 1, 77, 128, 254, 255}) {
    const uint8_t g = static_cast<uint8_t>(v);
    EXPECT_EQ((convertPixel<uint8_t, uint8_t>(Side{kRgb}, kGrey, {g})), std::vector<uint8_t>(3, g));
    EXPECT_EQ((convertPixel<uint8_t, uint8_t>(Side{kRgb, 0, {2, 1, 0}}, kGrey, {g})), std::vector<uint8_t>(3, g));
  }
  // A fourth destination sample is left alone; a source with several samples
  // per pixel gives its first.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(Side{kRgb, 0, {}, 4}, Side{kGray, 0, {}, 3}, px<uint8_t>({9, 1, 2}), 0xCD)),
            px<uint8_t>({9, 9, 9, 0xCD}));
  // 12 bits into 8.
  const Side twelve{kGray, 12};
  EXPECT_EQ((convertPixel<uint8_t, uint16_t>(Side{kRgb}, twelve, px<uint16_t>({4095}))), px<uint8_t>({255, 255, 255}));
  EXPECT_EQ((convertPixel<uint8_t, uint16_t>(Side{kRgb}, twelve, px<uint16_t>({2048}))), px<uint8_t>({128, 128, 128}));
  EXPECT_EQ((convertPixel<uint16_t, uint8_t>(Side{kRgb, 16}, kGrey, px<uint8_t>({255}))),
            px<uint16_t>({65280, 65280, 65280}));
  EXPECT_EQ((convertPixel<uint8_t, float>(Side{kRgb}, kGrey, px<float>({1.5}))), px<uint8_t>({2, 2, 2}));
}

TEST(GrayToRgbConverter, ADestinationWithoutThreeChannelsIsRefused) {
  // A layout whose band map cannot place red, green and blue would send the
  // kernel outside the pixel.
  const QXGrayToRgbFactory factory;
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(factory, Side{kGray}, kGrey, px<uint8_t>({5}))), 15001);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(factory, Side{kRgb, 0, {0, 1, 3}}, kGrey, px<uint8_t>({5}))), 15001);
}

TEST(ColourRoundTrips, EightBitGreyThroughRgbAndLumaIsExact) {
  // Grey to RGB, RGB to YIQ and the luma back to grey keep every level; so
  // does YIQ back to RGB. (RGB to grey by its weights drops 41 levels by one.)
  std::vector<uint8_t> grey(256);
  for (int v = 0; v < 256; ++v) grey[v] = static_cast<uint8_t>(v);
  const std::vector<uint8_t> rgb = convertRow<uint8_t, uint8_t>(Side{kRgb}, kGrey, grey, 256);
  const std::vector<uint8_t> yiq = convertRow<uint8_t, uint8_t>(Side{kYiq}, Side{kRgb}, rgb, 256);
  EXPECT_EQ((convertRow<uint8_t, uint8_t>(kGrey, Side{kYiq}, yiq, 256)), grey);
  EXPECT_EQ((convertRow<uint8_t, uint8_t>(Side{kRgb}, Side{kYiq}, yiq, 256)), rgb);
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(yiq[3 * v + 1], 0);
    EXPECT_EQ(yiq[3 * v + 2], 0);
  }
}

TEST(ColourRoundTrips, SameSpaceCopiesAreExactForEverySampleType) {
  const std::vector<uint8_t> bytes = {0, 1, 127, 128, 254, 255};
  EXPECT_EQ((convertRow<uint8_t, uint8_t>(Side{kRgb}, Side{kRgb}, bytes, 2)), bytes);
  const std::vector<uint16_t> words = {0, 1, 32767, 32768, 65534, 65535};
  EXPECT_EQ((convertRow<uint16_t, uint16_t>(Side{kRgb, 16}, Side{kRgb, 16}, words, 2)), words);
  const std::vector<float> floats = {0.0f, 0.25f, 17.5f, 100.125f, 255.0f, 256.0f};
  EXPECT_EQ((convertRow<float, float>(Side{kRgb}, Side{kRgb}, floats, 2)), floats);
  // Bytes widened to 16 bits and narrowed again come back unchanged.
  std::vector<uint8_t> all(255 * 3);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i % 256);
  const std::vector<uint16_t> wide = convertRow<uint16_t, uint8_t>(Side{kRgb, 16}, Side{kRgb}, all, 255);
  EXPECT_EQ((convertRow<uint8_t, uint16_t>(Side{kRgb}, Side{kRgb, 16}, wide, 255)), all);
}

}  // namespace
