// CMYK to RGB and RGBK through the converters the registry hands out.
#include "raster/colour/QXCmykToRgbConverter.h"
#include "tests/raster/colour/ColorConversionHarness.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using namespace colortest;

const Side kInks{kCmyk};
const Side kRgbOut{kRgb};
// The list gives the sample position of red, green and blue in turn, so {2, 1, 0} stores blue
// first and the expected triples below read blue, green, red.
const Side kBgrOut{kRgb, 0, {2, 1, 0}};

TEST(CmykToRgbConverter, EightBitInksGoThroughLabIntoBlueGreenRed) {
  // Doubles let one table feed both the byte and the float source; each vector is converted from
  // it at the call.
  struct Case {
    std::vector<double> ink;
    std::vector<double> bgr;
  };
  // Through Lab, paper white ends at 253 and full black at 17, so neither end of the byte range is
  // reached. Full cyan reads 233, 167, 0, which is red 0, green 167 and blue 233.
  const Case cases[] = {
      {{0, 0, 0, 0}, {253, 253, 253}},
      {{255, 0, 0, 0}, {233, 167, 0}},
      {{0, 255, 0, 0}, {120, 0, 232}},
      {{0, 0, 0, 255}, {17, 17, 17}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> expected(c.bgr.begin(), c.bgr.end());
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's own arguments.
    EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kBgrOut, kInks, std::vector<uint8_t>(c.ink.begin(), c.ink.end()))),
              expected);
    EXPECT_EQ((convertPixel<uint8_t, float>(kBgrOut, kInks, std::vector<float>(c.ink.begin(), c.ink.end()))),
              expected);
  }
  // A float ink reads the curves at its integer part.
  EXPECT_EQ((convertPixel<uint8_t, float>(kRgbOut, kInks, px<float>({17.9, 0, 0, 0}))),
            (convertPixel<uint8_t, uint8_t>(kRgbOut, kInks, px<uint8_t>({17, 0, 0, 0}))));
}

TEST(CmykToRgbConverter, FloatInksOutsideTheCurvesConvertCleanly) {
  // Float inks index the 256-entry curves at their integer part, kept
  // within the table; NaN counts as no ink.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN, -5 and minus infinity all read entry 0 and 1e30 reads entry 255, so the pixel must match
  // black ink alone. Comparing with the byte conversion keeps the expectation free of Lab numbers.
  EXPECT_EQ((convertPixel<uint8_t, float>(kRgbOut, kInks, {nan, -5.0f, -inf, 1e30f})),
            (convertPixel<uint8_t, uint8_t>(kRgbOut, kInks, px<uint8_t>({0, 0, 0, 255}))));
  // 256 is the first value past the table; it, infinity and 3e38 all read entry 255.
  EXPECT_EQ((convertPixel<uint8_t, float>(kRgbOut, kInks, {256.0f, inf, 3e38f, 0.0f})),
            (convertPixel<uint8_t, uint8_t>(kRgbOut, kInks, px<uint8_t>({255, 255, 255, 0}))));
  // The formula classes clamp their results: a NaN to the bottom, infinite
  // ink to no light, negative infinite ink to full light.
  EXPECT_EQ((convertPixel<uint16_t, float>(Side(kRgb, 16), kInks, {nan, inf, -inf, 0.0f})),
            px<uint16_t>({0, 0, 65535}));
}

TEST(CmykToRgbConverter, DestinationWindowClampsLabResultsWithoutRescaling) {
  // Window 100 on an 8-bit destination: [78, 177].
  Side narrow = kRgbOut;
  // The level stays at its default of 128, so the range runs from 128 - 50 = 78 to 128 + 50 - 1 =
  // 177.
  narrow.window = 100;
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(narrow, kInks, px<uint8_t>({0, 0, 0, 0}))), px<uint8_t>({177, 177, 177}));
  // Without a window this ink gives 0, 167, 233. Only the two ends move, to 78 and 177; the 167
  // inside the range stays, which a rescaling would have changed.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(narrow, kInks, px<uint8_t>({255, 0, 0, 0}))), px<uint8_t>({78, 167, 177}));
}

TEST(CmykToRgbConverter, FormulaPairsAgainstTheDestinationMaximum) {
  const Side words16{kCmyk, 16};
  const Side rgb16{kRgb, 16};
  // Full black and full cyan both give max / 4 in the channel they darken.
  EXPECT_EQ((convertPixel<uint16_t, uint16_t>(rgb16, words16, px<uint16_t>({0, 0, 0, 0}))),
            px<uint16_t>({65535, 65535, 65535}));
  // 65535 / 4 is 16383.75, and the fraction is dropped.
  EXPECT_EQ((convertPixel<uint16_t, uint16_t>(rgb16, words16, px<uint16_t>({0, 0, 0, 65535}))),
            px<uint16_t>({16383, 16383, 16383}));
  EXPECT_EQ((convertPixel<uint16_t, uint16_t>(rgb16, words16, px<uint16_t>({65535, 0, 0, 0}))),
            px<uint16_t>({16383, 65535, 65535}));
  // Held in 8 bits: white computes 65535, holds 255 and stores 255.
  EXPECT_EQ((convertPixel<uint16_t, uint8_t>(rgb16, kInks, px<uint8_t>({0, 0, 0, 0}))), px<uint16_t>({255, 255, 255}));
  // A float source holds the computed 65535 in full, so white is not capped at 255 as it is for
  // byte inks.
  EXPECT_EQ((convertPixel<uint16_t, float>(rgb16, kInks, px<float>({0, 0, 0, 0}))),
            px<uint16_t>({65535, 65535, 65535}));
  // A float side of 8 bits spans [0, 256].
  EXPECT_EQ((convertPixel<float, float>(kRgbOut, kInks, px<float>({0, 0, 0, 256}))), px<float>({64, 64, 64}));
  // The computed maximum of 256 does not fit the byte it is held in and saturates at 255. With
  // 16-bit inks, as in the next check, 256 is held and its quarter is 64.
  EXPECT_EQ((convertPixel<float, uint8_t>(kRgbOut, kInks, px<uint8_t>({0, 0, 0, 0}))), px<float>({255, 255, 255}));
  EXPECT_EQ((convertPixel<float, uint16_t>(kRgbOut, words16, px<uint16_t>({0, 0, 0, 256}))), px<float>({64, 64, 64}));
}

TEST(CmykToRgbConverter, SixteenBitInksIntoEightBitsAreRescaled) {
  const Side words16{kCmyk, 16};
  struct Case {
    std::vector<double> ink;
    std::vector<double> rgb;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {255, 255, 255}},
      {{0, 0, 0, 65535}, {63, 63, 63}},  // 16383 of 65535
      {{65535, 0, 0, 0}, {63, 255, 255}},
      {{0, 32768, 0, 0}, {255, 159, 255}},  // 40959 of 65535
  };
  for (const Case& c : cases) {
    // The formula first works in the 16-bit scale and the result is then brought to 8 bits: 16383
    // / 256 = 63.99 gives 63, and 40959 / 256 = 159.99 gives 159.
    EXPECT_EQ((convertPixel<uint8_t, uint16_t>(kRgbOut, words16, std::vector<uint16_t>(c.ink.begin(), c.ink.end()))),
              std::vector<uint8_t>(c.rgb.begin(), c.rgb.end()));
  }
}

TEST(CmykToRgbConverter, DestinationWindowMovesTheMaximum) {
  // Window 1000 on a 16-bit destination: [32268, 33267]; white stores the new
  // top.
  Side narrow{kRgb, 16};
  // Around the default level of 32768 the top is 32768 + 500 - 1 = 33267, and this top is the
  // maximum the formula starts from.
  narrow.window = 1000;
  EXPECT_EQ((convertPixel<uint16_t, uint16_t>(narrow, Side{kCmyk, 16}, px<uint16_t>({0, 0, 0, 0}))),
            px<uint16_t>({33267, 33267, 33267}));
}

TEST(CmykToRgbConverter, InksBeyondTheMaximumSaturateDark) {
  // A 16-bit destination narrowed to [0, 255] with a full 16-bit cyan: red
  // comes out far below 0 and must stay dark, not wrap to white.
  Side low{kRgb, 16};
  low.window = 256;
  // The level has to move along with the window, or the 256 values would lie around the middle of
  // the 16-bit range instead of at its bottom.
  low.level = 127.5f;
  // One ink takes three quarters of its value off the maximum: 255 - 0.75 * 65535 is about -48896.
  // Wrapped into 16 bits that would be 16640, which clamps to 255, the brightest value.
  EXPECT_EQ((convertPixel<uint16_t, uint16_t>(low, Side{kCmyk, 16}, px<uint16_t>({65535, 0, 0, 0}))),
            px<uint16_t>({0, 255, 255}));
}

TEST(CmykToRgbConverter, SourceBandOrderDoesNotChangeTheColour) {
  const Side reversed{kCmyk, 0, {3, 2, 1, 0}};
  const Side reversed16{kCmyk, 16, {3, 2, 1, 0}};
  // With the positions reversed, cyan is the last sample, so a stored {0, 0, 0, 255} is full cyan
  // and not black.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(kRgbOut, reversed, px<uint8_t>({0, 0, 0, 255}))),
            (convertPixel<uint8_t, uint8_t>(kRgbOut, kInks, px<uint8_t>({255, 0, 0, 0}))));
  // Four different inks make any swap of two channels visible.
  EXPECT_EQ((convertPixel<uint16_t, uint16_t>(Side{kRgb, 16}, reversed16, px<uint16_t>({9000, 0, 40000, 1000}))),
            (convertPixel<uint16_t, uint16_t>(Side{kRgb, 16}, Side{kCmyk, 16}, px<uint16_t>({1000, 40000, 0, 9000}))));
}

TEST(CmykToRgbConverter, OtherSamplesOfTheDestinationPixelStay) {
  const Side fourBands{kRgb, 0, {}, 4};
  // The last argument fills the destination before the conversion; the fourth sample belongs to no
  // channel and must still hold 0xAB afterwards.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(fourBands, kInks, px<uint8_t>({0, 0, 0, 255}), uint8_t(0xAB))),
            px<uint8_t>({17, 17, 17, 0xAB}));
}

TEST(CmykToRgbkConverter, InksGiveHalfSumsAndTheSmallestInk) {
  const Side rgbk{kRgbk};
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(rgbk, kInks, px<uint8_t>({0, 0, 0, 0}))), px<uint8_t>({255, 255, 255, 0}));
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(rgbk, kInks, px<uint8_t>({255, 255, 255, 255}))),
            px<uint8_t>({0, 0, 0, 255}));
  EXPECT_EQ((convertPixel<uint16_t, uint16_t>(Side{kRgbk, 16}, Side{kCmyk, 16}, px<uint16_t>({0, 0, 0, 0}))),
            px<uint16_t>({65535, 65535, 65535, 0}));
  // Red is ((255 - 100) + (255 - 10)) / 2 = 200, and green and blue follow with 50 and 200 in
  // place of 100. K is the smallest of cyan, magenta and yellow, here 50; the black ink of 10 does
  // not take part in that choice.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(rgbk, kInks, px<uint8_t>({100, 50, 200, 10}))),
            px<uint8_t>({200, 225, 150, 50}));
  // The per-sample mapping rescales: 16-bit half-sums into 8 bits.
  EXPECT_EQ((convertPixel<uint8_t, uint16_t>(rgbk, Side{kCmyk, 16}, px<uint16_t>({0, 0, 0, 0}))),
            px<uint8_t>({255, 255, 255, 0}));
  const Side stored{kRgbk, 0, {3, 2, 1, 0}};
  // K goes to sample 0 and red to sample 3, so the previous result appears back to front.
  EXPECT_EQ((convertPixel<uint8_t, uint8_t>(stored, kInks, px<uint8_t>({100, 50, 200, 10}))),
            px<uint8_t>({50, 150, 225, 200}));
}

TEST(CmykToRgbConverters, RefuseOtherColourSpacesAtConvert) {
  // The factories are used directly here, so that each can be given layouts that are not its own.
  // An error of 0 means that the conversion ran.
  const QXCmykToRgbFactory toRgb;
  const QXCmykToRgbkFactory toRgbk;
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toRgb, kRgbOut, kInks, px<uint8_t>({0, 0, 0, 0}))), 0);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toRgb, Side{kRgbk}, kInks, px<uint8_t>({0, 0, 0, 0}))), 15001);
  // YIQK has four bands just as CMYK does, so the colour space itself must be compared, not the
  // number of samples.
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(toRgb, kRgbOut, Side{kYiqk}, px<uint8_t>({0, 0, 0, 0}))), 15001);
  EXPECT_EQ((conversionError<uint16_t, float>(toRgbk, kRgbOut, kInks, px<float>({0, 0, 0, 0}))), 15001);
  EXPECT_EQ((conversionError<uint16_t, float>(toRgbk, Side{kRgbk, 16}, kInks, px<float>({0, 0, 0, 0}))), 0);
}

}  // namespace
