// Writer-made KV3 files through the plug-in object, as the host drives it.
#include "raster/framework/plugin/QXOblsObjectImpl.h"

#include "gdi_standin.h"
#include "tests/raster/framework/PlugInHost.h"
#include "tests/raster/framework/TempFolder.h"
#include "tests/support/kv3/KV3Encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using plugintest::Host;
using plugintest::view;

// A 24-bit row stores blue, green, red, so band 0 (red) sits at offset 2 and band 2 at offset 0.
// An 8-bit row has one band and b is ignored. Rows are stepped by stride, since they may be
// padded.
uint8_t sample(const standin::gdi::BitmapView& v, int64_t x, int64_t y, int b) {
  const auto* row = static_cast<const uint8_t*>(v.bits) + y * v.stride;
  return v.header.biBitCount == 8 ? row[x] : row[x * 3 + (2 - b)];
}

std::string bytesOf(const kv3test::Bytes& b) { return std::string(b.begin(), b.end()); }

// The transform holds two opposite corners and the pixel steps. For 96 x 64 the far corner is
// 1000.5 + 48 = 1048.5 and 2000.25 - 32 = 1968.25; y falls as rows go down.
kv3test::EncodeOptions georeferenced(uint32_t w, uint32_t h) {
  kv3test::EncodeOptions o;
  o.levels = 3;
  o.blockSize = 32;
  kv3test::GeoRecord g;
  g.flags = 1;
  g.transform = {1000.5, 2000.25, 1000.5 + 0.5 * w, 2000.25 - 0.5 * h, 0.5, -0.5};
  o.geo = g;
  return o;
}

TEST(KV3PlugIn, RendersEveryLevelIntoGreyAndRgbBitmaps) {
  testfiles::TempFolder folder;
  const uint32_t w = 96, h = 64;
  for (uint16_t bands : {uint16_t{1}, uint16_t{3}}) {
    SCOPED_TRACE(bands);
    kv3test::EncodeOptions o = georeferenced(w, h);
    o.transformCode = bands == 3 ? 10 : 1;
    const auto image = kv3test::smoothImage(w, h, bands, 0, 255, 4);
    const kv3test::EncodedKV3 e = kv3test::encodeKV3(image, o);
    const std::string path = folder.write("sample.kv3", bytesOf(e.file));
    // Scoped to one pass, so the previous host is destroyed before the next pass writes sample.kv3
    // again.
    Host host;
    ASSERT_TRUE(host.open(path));
    EXPECT_EQ(host.t->width(host.o), 96);
    EXPECT_EQ(host.t->numLevels(host.o), 3);
    // The host's level n magnifies by 2^n: the decoder's level -n.
    for (int32_t hostLevel = -2; hostLevel <= 2; ++hostLevel) {
      const int32_t level = -hostLevel;
      // The window is given by its centre and size in full-resolution pixels, here the whole
      // image. The bitmap's size follows the level: 24 x 16 at -2, 384 x 256 at 2.
      HBITMAP bitmap = host.render(48, 32, 96, 64, hostLevel);
      ASSERT_NE(bitmap, nullptr) << level;
      const standin::gdi::BitmapView bv = view(bitmap);
      const double scale = std::ldexp(1.0, hostLevel);
      ASSERT_EQ(bv.width, static_cast<int64_t>(96 * scale));
      ASSERT_EQ(bv.height, static_cast<int64_t>(64 * scale));
      EXPECT_EQ(bv.header.biBitCount, bands == 1 ? 8 : 24);
      for (int64_t y = 0; y < bv.height; ++y)
        for (int64_t x = 0; x < bv.width; ++x)
          for (uint16_t b = 0; b < bands; ++b) {
            const int got = sample(bv, x, y, b);
            if (level >= 0) {
              // Stored levels are compared with the encoder's own pixels for that level, so the
              // match can be exact.
              ASSERT_EQ(got, e.at(static_cast<uint32_t>(level), b).at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)))
                  << "level " << level << " at " << x << "," << y;
            } else if (x % (1 << -level) == 0 && y % (1 << -level) == 0) {
              // Pixels on the image's grid are the image's.
              const int s = -level;
              // At host level 2, bitmap pixel (8, 4) must equal image pixel (2, 1). Pixels between
              // grid points are not compared.
              ASSERT_EQ(got, image[b].at(static_cast<uint32_t>(x >> s), static_cast<uint32_t>(y >> s)))
                  << "level " << level << " at " << x << "," << y;
            }
          }
    }
  }
}

TEST(KV3PlugIn, OutsideTheImageTheBitmapHoldsTheNoDataPixel) {
  testfiles::TempFolder folder;
  const auto image = kv3test::smoothImage(40, 30, 1, 1, 255, 2);
  kv3test::EncodeOptions o = georeferenced(40, 30);
  // Or'ed in, so that the bit set by georeferenced() stays.
  o.geo->flags |= 8;
  o.geo->noData = kv3test::PixelValue{5, {9}};
  const kv3test::EncodedKV3 e = kv3test::encodeKV3(image, o);
  Host host;
  ASSERT_TRUE(host.open(folder.write("grey.kv3", bytesOf(e.file))));
  HBITMAP bitmap = host.render(20, 15, 60, 50, 0);
  ASSERT_NE(bitmap, nullptr);
  const standin::gdi::BitmapView bv = view(bitmap);
  ASSERT_EQ(bv.width, 60);
  ASSERT_EQ(bv.height, 50);
  for (int64_t y = 0; y < 50; ++y)
    for (int64_t x = 0; x < 60; ++x) {
      // A window 60 x 50 centred on (20, 15) starts at (-10, -10), so image pixel (0, 0) lands on
      // bitmap pixel (10, 10) and a border of 10 surrounds the image.
      const bool inside = x >= 10 && x < 50 && y >= 10 && y < 40;
      ASSERT_EQ(sample(bv, x, y, 0),
                inside ? image[0].at(static_cast<uint32_t>(x - 10), static_cast<uint32_t>(y - 10)) : 9)
          << x << "," << y;
    }
}

TEST(KV3PlugIn, AnUnsupportedDecodingKindAnswersNullAndTheFileReopens) {
  testfiles::TempFolder folder;
  kv3test::EncodeOptions o = georeferenced(32, 32);
  o.codingKind = 1;
  const kv3test::EncodedKV3 e = kv3test::encodeKV3(kv3test::smoothImage(32, 32, 1, 0, 255), o);
  Host host;
  ASSERT_TRUE(host.open(folder.write("kind1.kv3", bytesOf(e.file))));
  // The file opens normally and the coding kind matters first at rendering. That failure must
  // leave the object open and its dimensions readable.
  EXPECT_EQ(host.render(16, 16, 32, 32, 0), nullptr);
  EXPECT_TRUE(host.t->isOpen(host.o));
  EXPECT_EQ(host.t->width(host.o), 32);
}

}  // namespace
