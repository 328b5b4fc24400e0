/*
 * Runs the converter made by QXSameSpaceFactory on small hand-built buffers and compares the
 * stored samples, or the thrown code, with literal values. Cases without rescaling must reproduce
 * the source exactly, while a destination level, a differing sample size or a band map must change
 * values or order. Errors are expected from convert(), so each refusal test builds and fills its
 * converter first and wraps just that last call in codeOf.
 */
#include "raster/colour/QXSameSpaceConverter.h"

#include "tests/raster/framework/QXTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {


QXPixelProps props(int32_t space, int32_t type) { return QXPixelProps(0, space, type); }

TEST(QXSameSpaceConverter, CopiesRowsWithTheirOwnStrides) {
  // 100 RGB pixels per row: 300 bytes of a 300-byte source row land in a
  // 304-byte destination row; the 4 padding bytes stay.
  const QXPixelProps rgb = props(kQXColorRGB, 0);
  std::vector<uint8_t> src(300 * 3);
  // The pattern steps by 7 and wraps at 256, so rows differ at the same column: row 0 starts with
  // 1, row 1 with 53. A row copied from the wrong offset is noticed.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> dst(304 * 3, 0xEE);
  auto c = QXSameSpaceFactory().make(rgb, rgb);
  c->setSource(src.data(), 100, 3, 300, rgb);
  c->setDestination(dst.data(), 100, 3, 304, rgb);
  c->convert();
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(std::memcmp(&dst[static_cast<size_t>(y) * 304], &src[static_cast<size_t>(y) * 300], 300), 0) << y;
    for (int k = 300; k < 304; ++k) EXPECT_EQ(dst[static_cast<size_t>(y) * 304 + k], 0xEE);
  }

  // The same buffers with a destination level of 100: the destination
  // range becomes [0, 227] (the span 256 moved to 100) and the samples are
  // rescaled rather than copied.
  c->setDestinationLevel(100.0f);
  // Buffers, strides and props stay set from the first run, so the level is the one thing that
  // changes.
  c->convert();
  EXPECT_EQ(dst[0], src[0]);  // 1 stays 1
  EXPECT_EQ(dst[1], src[1]);
  const uint8_t big = src[36];  // 253
  ASSERT_EQ(big, 253);
  // The scale is still 1, so 1 and 8 pass unchanged, and 253 is cut to the range's upper end.
  EXPECT_EQ(dst[36], 227);
}

TEST(QXSameSpaceConverter, FloatCopyKeepsEveryBit) {
  const QXPixelProps f = props(kQXColorRGB, 10);
  const std::vector<float> src{1.25f, -3.5f, 1e30f, 0.1f, 7.0f, -0.0f};
  std::vector<float> dst(6, 0.0f);
  auto c = QXSameSpaceFactory().make(f, f);
  c->setSource(src.data(), 2, 1, 24, f);
  c->setDestination(dst.data(), 2, 1, 24, f);
  c->convert();
  // Bytes are compared because -0.0f equals 0.0f under ==, so a lost sign would go unnoticed.
  EXPECT_EQ(std::memcmp(dst.data(), src.data(), 24), 0);
}

TEST(QXSameSpaceConverter, GreyTakesLumaFromYiqAndYiqk) {
  for (const int32_t space : {kQXColorYIQ, kQXColorYIQK}) {
    const QXPixelProps src = props(space, 0);
    const int32_t bands = src.bandCount();
    std::vector<uint8_t> in;
    for (int p = 0; p < 3; ++p) {
      // No two samples are equal: pixel 0 holds 5, 15, 25 and pixel 1 starts at 45, so the
      // expected 5, 45, 85 can come from band 0 alone.
      for (int k = 0; k < bands; ++k) in.push_back(static_cast<uint8_t>(40 * p + 10 * k + 5));
    }
    std::vector<uint8_t> out(3, 0);
    auto c = QXSameSpaceFactory().make(props(kQXColorGray, 0), src);
    c->setSource(in.data(), 3, 1, static_cast<int32_t>(in.size()), src);
    c->setDestination(out.data(), 3, 1, 3, props(kQXColorGray, 0));
    c->convert();
    EXPECT_EQ(out, (std::vector<uint8_t>{5, 45, 85})) << space;
  }
}

TEST(QXSameSpaceConverter, RefusesOtherSpaces) {
  struct Case {
    int32_t dst, src;
  };
  // Yiq from grey is refused although grey from Yiq is accepted: the luma shortcut works in one
  // direction.
  const Case cases[] = {{kQXColorGray, kQXColorRGB}, {kQXColorRGB, kQXColorCMYK}, {kQXColorYIQ, kQXColorGray}, {kQXColorCMYK, kQXColorYIQK}};
  uint8_t samples[16] = {};
  for (const Case& k : cases) {
    auto c = QXSameSpaceFactory().make(props(k.dst, 0), props(k.src, 0));
    c->setSource(samples, 1, 1, 4, props(k.src, 0));
    c->setDestination(samples + 8, 1, 1, 4, props(k.dst, 0));
    EXPECT_EQ(codeOf([&] { c->convert(); }), 15004) << k.dst << " from " << k.src;
  }
}

TEST(QXSameSpaceConverter, BandMapsReorderChannels) {
  // Source stored blue-green-red, destination red-green-blue; and a 16-bit
  // source into 8 bits goes the general way, mapping 65535 to 255.
  QXPixelProps bgr = props(kQXColorRGB, 1);
  const int32_t reversed[] = {2, 1, 0};
  bgr.setBandMap(reversed);
  const std::vector<uint16_t> src{0x0100, 0x0200, 0xFFFF, 0x0A00, 0x0B00, 0x0C00};
  std::vector<uint8_t> dst(6, 0);
  auto c = QXSameSpaceFactory().make(props(kQXColorRGB, 0), bgr);
  c->setSource(src.data(), 2, 1, 12, bgr);
  c->setDestination(dst.data(), 2, 1, 6, props(kQXColorRGB, 0));
  c->convert();
  // Red is read from index 2: 0xFFFF gives 255, then 0x0200 / 256 = 2 and 0x0100 / 256 = 1.
  EXPECT_EQ(dst, (std::vector<uint8_t>{255, 2, 1, 12, 11, 10}));
}

TEST(QXSameSpaceConverter, RefusesMissingDataBeforeAnything) {
  auto c = QXSameSpaceFactory().make(props(kQXColorRGB, 0), props(kQXColorRGB, 0));
  uint8_t samples[8] = {};
  c->setSource(samples, 1, 1, 3, props(kQXColorRGB, 0));
  // setDestination was never called; the spaces match, so the absent buffer is the cause of the
  // error.
  EXPECT_EQ(codeOf([&] { c->convert(); }), 15005);
}

}  // namespace
