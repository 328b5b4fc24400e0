// Colour conversions with indexed sides: a source colour map turns each
// index into its entry before the kernel, a destination colour map turns the
// kernel's colour into the nearest entry's index.
#include "raster/colour/QXCmykToRgbConverter.h"
#include "raster/colour/QXYiqkToRgbConverter.h"
#include "raster/framework/pixels/QXColorMap.h"
#include "tests/raster/colour/ColorConversionHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace colortest;

QXColorMap mapOf(int32_t space, std::initializer_list<double> samples) {
  const std::vector<uint8_t> table = px<uint8_t>(samples);
  const int32_t bands = bandsForColorSpace(space);
  return QXColorMap(space, static_cast<int32_t>(table.size()) / bands, 0, table.data());
}

// A one-band index buffer of the map's colour space.
Side indexed(int32_t space, const QXColorMap& map) {
  Side side(space, 0, {}, 1);
  side.map = &map;
  return side;
}

TEST(ColourMappedConversions, SourceEntriesStandInForTheirIndices) {
  const QXColorMap inks = mapOf(kCmyk, {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255});
  // Index 7 lies past the table: that pixel is left as it was.
  EXPECT_EQ((convertRow<uint8_t, uint8_t>(Side(kRgb, 0, {2, 1, 0}), indexed(kCmyk, inks), px<uint8_t>({2, 0, 1, 7}), 4,
                                          0xEE)),
            px<uint8_t>({17, 17, 17, 253, 253, 253, 233, 167, 0, 0xEE, 0xEE, 0xEE}));
  const QXColorMap colours = mapOf(kRgb, {100, 150, 200, 255, 0, 0});
  EXPECT_EQ((convertRow<uint8_t, uint8_t>(Side(kGray), indexed(kRgb, colours), px<uint8_t>({0, 1}), 2)),
            px<uint8_t>({140, 76}));
}

TEST(ColourMappedConversions, DestinationGetsTheNearestEntrysIndex) {
  const QXColorMap palette = mapOf(kRgb, {0, 0, 0, 255, 255, 255, 200, 200, 200, 137, 76, 129});
  EXPECT_EQ((convertRow<uint8_t, uint8_t>(indexed(kRgb, palette), Side(kYiq),
                                          px<uint8_t>({200, 0, 0, 100, 20, 30, 255, 0, 0, 0, 0, 0, 190, 0, 0}), 5)),
            px<uint8_t>({2, 3, 1, 0, 2}));
}

TEST(ColourMappedConversions, BothSidesIndexedThroughTheTwoStageChain) {
  const QXColorMap yiqk = mapOf(kYiqk, {255, 0, 0, 0, 0, 0, 0, 0});
  const QXColorMap palette = mapOf(kRgb, {17, 17, 17, 253, 253, 253});
  auto converter = converterFor<uint8_t, uint8_t>(indexed(kRgb, palette), indexed(kYiqk, yiqk));
  ASSERT_NE(converter, nullptr);
  const std::vector<uint8_t> in = {0, 1, 1, 0};
  std::vector<uint8_t> out(4, 0xEE);
  const QXPixelProps dst = propsFor<uint8_t>(indexed(kRgb, palette));
  const QXPixelProps src = propsFor<uint8_t>(indexed(kYiqk, yiqk));
  converter->setSource(in.data(), 4, 1, 4, src);
  converter->setSourceColorMap(yiqk);
  converter->setDestination(out.data(), 4, 1, 4, dst);
  converter->setDestinationColorMap(palette);
  converter->convert();
  EXPECT_EQ(out, px<uint8_t>({1, 0, 0, 1}));
  // Converting again binds again and gives the same.
  out.assign(4, 0xEE);
  converter->convert();
  EXPECT_EQ(out, px<uint8_t>({1, 0, 0, 1}));
}

TEST(ColourMappedConversions, EntriesOfTheWrongColourSpaceAreRefusedAtBind) {
  // The index buffers agree with their maps, but the entries are not what
  // the conversion reads or writes.
  const QXColorMap yiq = mapOf(kYiq, {1, 2, 3});
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(QXCmykToRgbFactory(), Side(kRgb), indexed(kYiq, yiq), px<uint8_t>({0}))),
            15001);
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(QXYiqkToRgbFactory(), indexed(kYiq, yiq), Side(kYiqk),
                                               px<uint8_t>({0, 0, 0, 0}))),
            15001);
  const QXColorMap inks = mapOf(kCmyk, {0, 0, 0, 0});
  EXPECT_EQ((conversionError<uint8_t, uint8_t>(QXYiqkToRgbFactory(), Side(kRgb), indexed(kCmyk, inks), px<uint8_t>({0}))),
            15001);
}

}  // namespace
