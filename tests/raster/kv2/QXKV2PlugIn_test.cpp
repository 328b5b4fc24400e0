// Writer-made KV2 files through the plug-in object, as the host drives it.
#include "raster/framework/plugin/QXOblsObjectImpl.h"

#include "gdi_standin.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/pixels/QXPixelValue.h"
#include "tests/raster/framework/TempFolder.h"
#include "tests/raster/framework/PlugInHost.h"
#include "tests/support/kv2/KV2Encoder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace {

using plugintest::Host;
using plugintest::view;

// Band b (red, green, blue; or grey) of bitmap pixel (x, y).
uint8_t sample(const standin::gdi::BitmapView& v, int64_t x, int64_t y, int b) {
  // Three-byte pixels are stored blue, green, red, so band 0 (red) of pixel 5 is byte 5 * 3 + 2 =
  // 17. In 8-bit bitmaps b is ignored.
  const auto* row = static_cast<const uint8_t*>(v.bits) + y * v.stride;
  return v.header.biBitCount == 8 ? row[x] : row[x * 3 + (2 - b)];
}

// The origin is one entry with two values, x then y, while each resolution has an entry of its
// own. The y resolution is negative and must come back with its sign.
kv2test::EncodeOptions georeferenced() {
  kv2test::EncodeOptions options;
  options.levels = 3;
  options.metadata.push_back(kv2test::MetadataEntry{"IMAGE::XY_ORIGIN", 7, {2, 1}, {1000.5, 2000.25}, {}});
  options.metadata.push_back(kv2test::MetadataEntry{"IMAGE::X_RESOLUTION", 7, {1, 1}, {0.5}, {}});
  options.metadata.push_back(kv2test::MetadataEntry{"IMAGE::Y_RESOLUTION", 7, {1, 1}, {-0.5}, {}});
  return options;
}

TEST(KV2PlugIn, AnswersSizeLevelsAndGeoreferencingAndRendersEveryLevel) {
  testfiles::TempFolder folder;
  for (uint32_t bands : {1u, 3u}) {
    const uint32_t w = 192, h = 128;
    const std::string path = folder.file("sample" + std::to_string(bands) + ".kv2");
    kv2test::saveFile(path, kv2test::encodeKV2(kv2test::smoothImage(w, h, bands), georeferenced()));
    Host host;
    ASSERT_TRUE(host.open(path));
    EXPECT_EQ(host.t->width(host.o), 192);
    EXPECT_EQ(host.t->height(host.o), 128);
    EXPECT_EQ(host.t->numLevels(host.o), 3);
    EXPECT_TRUE(host.t->isGeoreferenced(host.o));
    double v = 0;
    EXPECT_TRUE(host.t->getXResolution(host.o, &v));
    EXPECT_EQ(v, 0.5);
    EXPECT_TRUE(host.t->getYResolution(host.o, &v));
    EXPECT_EQ(v, -0.5);
    EXPECT_TRUE(host.t->getXOrigin(host.o, &v));
    EXPECT_EQ(v, 1000.5);
    EXPECT_TRUE(host.t->getYOrigin(host.o, &v));
    EXPECT_EQ(v, 2000.25);
    // The level is a power of two: -2, 0 and 2 scale by 0.25, 1 and 4, so the 192 x 128 area
    // becomes 48 x 32, 192 x 128 and 768 x 512 pixels.
    for (int32_t level : {-2, 0, 2}) {
      HBITMAP bitmap = host.render(96, 64, 192, 128, level);
      ASSERT_NE(bitmap, nullptr) << level;
      const standin::gdi::BitmapView bv = view(bitmap);
      const double scale = std::ldexp(1.0, level);
      ASSERT_EQ(bv.width, static_cast<int64_t>(192 * scale));
      ASSERT_EQ(bv.height, static_cast<int64_t>(128 * scale));
      EXPECT_EQ(bv.header.biBitCount, bands == 1 ? 8 : 24);
      double worst = 0;
      for (int64_t y = 0; y < bv.height; ++y)
        for (int64_t x = 0; x < bv.width; ++x)
          for (uint32_t b = 0; b < bands; ++b) {
            // Divides by the scale to get back to image coordinates: bitmap column 10 stands for
            // 40 at level -2 and for 2.5 at level 2. The smooth function can be evaluated between
            // pixels, so enlarged bitmaps have an expected value too.
            double expected = kv2test::smoothValue(x / scale, y / scale, b, w, h);
            // Stored samples are whole numbers, and level 0 is allowed no error, so the fraction
            // has to go before comparing.
            if (level == 0) expected = std::lround(expected);
            worst = std::fmax(worst, std::fabs(sample(bv, x, y, static_cast<int>(b)) - expected));
          }
      // Level 0 gives the pixels back; the others follow the smooth image.
      EXPECT_LE(worst, level == 0 ? 0.0 : 4.0) << bands << " bands, level " << level;
    }
  }
}

TEST(KV2PlugIn, OutsideTheImageTheBitmapHoldsTheNoDataPixel) {
  testfiles::TempFolder folder;
  const std::string path = folder.file("grey.kv2");
  const kv2test::SourceImage image = kv2test::smoothImage(40, 30, 1);
  kv2test::saveFile(path, kv2test::encodeKV2(image, georeferenced()));
  Host host;
  ASSERT_TRUE(host.open(path));
  // 60 x 50 centred on (20, 15): ten columns and rows outside on every side.
  HBITMAP bitmap = host.render(20, 15, 60, 50, 0);
  ASSERT_NE(bitmap, nullptr);
  const standin::gdi::BitmapView bv = view(bitmap);
  ASSERT_EQ(bv.width, 60);
  ASSERT_EQ(bv.height, 50);
  for (int64_t y = 0; y < 50; ++y)
    for (int64_t x = 0; x < 60; ++x) {
      // Image pixel (0, 0) appears at bitmap (10, 10) and the last one, (39, 29), at (49, 39).
      // Everywhere else the expected no-data value is 0.
      const bool inside = x >= 10 && x < 50 && y >= 10 && y < 40;
      ASSERT_EQ(sample(bv, x, y, 0),
                inside ? image.at(static_cast<uint32_t>(x - 10), static_cast<uint32_t>(y - 10), 0) : 0)
          << x << "," << y;
    }
}

TEST(KV2PlugIn, AFailedRenderAnswersNullAndTheFileStaysOpen) {
  testfiles::TempFolder folder;
  const std::string path = folder.file("broken.kv2");
  kv2test::EncodeOptions options = georeferenced();
  // Small blocks keep the damage local, so that an area far from the corner does not need the
  // broken one.
  options.tiles.blockWidth = 16;
  options.tiles.blockHeight = 16;
  kv2test::EncodedImage encoded = kv2test::encodeImage(kv2test::smoothImage(128, 128, 1), options);
  // The first code-block of the finest subband's first block holds a code
  // that no symbol has: decoding the top left corner fails.
  kv2test::BandBlockDesc& band = encoded.desc.subbands.back().blocks[0].bands[0];
  // The reference points into encoded.desc, so this has to happen before writeKV2 turns the
  // description into bytes.
  band.rawCodeBlocks[0] = {0xFF, 0xA3, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
  kv2test::saveFile(path, kv2test::writeKV2(encoded.desc));
  Host host;
  ASSERT_TRUE(host.open(path));
  // Covers pixels 0 to 15 in both directions, which need the broken block. The failure is reported
  // as a null bitmap, and the file itself could still be opened because its code-blocks are
  // decoded only when rendered.
  EXPECT_EQ(host.render(8, 8, 16, 16, 0), nullptr);
  // Reopened from the stored path: still open, and the rest renders.
  EXPECT_TRUE(host.t->isOpen(host.o));
  EXPECT_EQ(host.t->width(host.o), 128);
  // Covers pixels 92 to 107 through the same host, so the earlier failure must not have left it
  // unusable.
  EXPECT_NE(host.render(100, 100, 16, 16, 0), nullptr);
}

TEST(KV2PlugIn, CmykImageRendersThroughYiqkIntoRgb) {
  testfiles::TempFolder folder;
  const std::string path = folder.file("cmyk.kv2");
  const uint8_t ink[4] = {40, 80, 120, 30};
  kv2test::SourceImage image = kv2test::constantImage(48, 40, 4, 0);
  // The four bands of a pixel lie next to each other, so i % 4 selects the band and each pixel
  // gets the same ink: sample 6 is band 2 of pixel 1, value 120.
  for (size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = ink[i % 4];
  kv2test::saveFile(path, kv2test::encodeKV2(image, georeferenced()));
  Host host;
  ASSERT_TRUE(host.open(path));
  // The same ink converted as one pixel, for comparison.
  QXPixelValue cmyk(ink, QXPixelProps(0, kQXColorCMYK, kQXDataUInt8), FLT_MAX, 0.0f);
  QXPixelValue rgb{QXPixelProps(0, kQXColorRGB, kQXDataUInt8)};
  cmyk.convertTo(rgb);
  // Averaging or interpolating equal pixels changes nothing, so one reference colour serves for
  // all three levels.
  for (int32_t level : {-1, 0, 1}) {
    HBITMAP bitmap = host.render(24, 20, 48, 40, level);
    ASSERT_NE(bitmap, nullptr);
    const standin::gdi::BitmapView bv = view(bitmap);
    EXPECT_EQ(bv.header.biBitCount, 24);
    ASSERT_EQ(bv.width, static_cast<int64_t>(48 * std::ldexp(1.0, level)));
    for (int64_t y = 0; y < bv.height; ++y)
      for (int64_t x = 0; x < bv.width; ++x)
        for (int b = 0; b < 3; ++b)
          ASSERT_NEAR(sample(bv, x, y, b), rgb.samples()[b], 2) << x << "," << y << " band " << b << " level " << level;
  }
}

}  // namespace
