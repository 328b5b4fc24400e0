/*
 * Drives the plug-in object through the function table and object pointer that Host holds, with
 * doubles in place of the decoders, the GDI bitmaps and the message boxes. A test sets script()
 * before it opens a file, because the double reader takes its size, levels and failures from
 * there, and reads the counters in script() afterwards. Opening builds a reader, rendering turns a
 * centre, a size and a level into a bitmap that stays with the object, and failures come back as 0
 * or null. The bitmap and message box records are shared, so tests compare them with a count taken
 * earlier.
 */
#include "raster/framework/plugin/QXOblsObjectImpl.h"

#include "gdi_standin.h"
#include "winman_standin.h"
#include "tests/raster/framework/DecoderDoubles.h"
#include "tests/raster/framework/PlugInHost.h"
#include "tests/raster/framework/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using doubles::DecoderDoubleScope;
using doubles::doubleSample;
using doubles::script;
using testfiles::TempFolder;

using plugintest::Host;
using plugintest::view;

// Steps by the stride and not by width times bytes per pixel, because rows are padded: a grey row
// of 30 pixels takes 32 bytes, so row 2 starts at byte 64. Row 0 is the top row, which matches the
// negative biHeight of the bitmaps.
const uint8_t* row(const standin::gdi::BitmapView& v, int64_t y) {
  return static_cast<const uint8_t*>(v.bits) + y * v.stride;
}

// Gives a test its own decoder script and its own folder. The bitmap counter is not reset between
// tests, so SetUp notes where it stands and liveBitmaps() answers the difference.
class OblsObject : public ::testing::Test {
 protected:
  void SetUp() override { liveBefore_ = standin::gdi::liveBitmaps(); }
  int liveBitmaps() const { return standin::gdi::liveBitmaps() - liveBefore_; }
  // Writes a header and no pixels; size, levels and samples come from script(). Version 0 leads to
  // the older decoder, counted in kv2Built, and version 3 to the newer one, counted in kv3Built.
  // Writing the same name again replaces the file.
  std::string image(const std::string& name = "image.img", unsigned char version = 0) {
    return folder_.write(name, testfiles::header(version));
  }

  DecoderDoubleScope doubles_;
  TempFolder folder_;
  int liveBefore_ = 0;
};

TEST_F(OblsObject, EmptyObjectAnswersAsOneWithoutImage) {
  Host host;
  // A value no getter would produce, so the check below shows that a failing getter left its
  // out-parameter alone.
  double value = 42.0;
  EXPECT_EQ(host.t->width(host.o), 0);
  EXPECT_EQ(host.t->numLevels(host.o), 0);
  EXPECT_EQ(host.t->isOpen(host.o), 0);
  EXPECT_EQ(host.t->getXOrigin(host.o, &value), 0);
  EXPECT_EQ(value, 42.0);
  EXPECT_EQ(host.render(10, 10, 20, 20, 0), nullptr);
  EXPECT_EQ(host.t->renderFullResolution(host.o), 0);
  EXPECT_EQ(host.t->open(host.o, nullptr), 0);
}

TEST(OblsObjectScale, LevelsAndScalesConvert) {
  Host host;
  // The level is the base-2 logarithm cut off towards zero, not rounded down: log2(0.3) is about
  // -1.74 and gives -1, log2(1.99) is about 0.99 and gives 0. The ends of the double range still
  // work, 5e-324 being 2 to the power -1074. Zero, negative, NaN and infinite scales have no
  // usable logarithm and give level 0.
  const struct {
    double scale;
    int32_t level;
  } levels[] = {{3.9, 1},  {0.3, -1}, {1.0, 0},   {0.5, -1},       {1.99, 0},     {1024.0, 10},
                {1e308, 1023}, {5e-324, -1074}, {0.0, 0}, {-2.0, 0}, {std::nan(""), 0},
                {std::numeric_limits<double>::infinity(), 0}};
  for (const auto& c : levels) EXPECT_EQ(host.t->levelForScale(host.o, c.scale), c.level) << c.scale;
  // The way back is 2 to the power of the level, so -3 gives 1/8. A round trip is exact for powers
  // of two alone: 3.9 becomes level 1, which becomes 2.0.
  EXPECT_EQ(host.t->scaleForLevel(host.o, -3), 0.125);
  EXPECT_EQ(host.t->scaleForLevel(host.o, 0), 1.0);
  EXPECT_EQ(host.t->scaleForLevel(host.o, 10), 1024.0);
}

TEST_F(OblsObject, OpenAnswersFalseForUnreadableFiles) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"four bytes", "ombl"}, {"unknown version", testfiles::header(5)}, {"wrong magic", "OMBLxxxxx"}};
  Host host;
  EXPECT_FALSE(host.open(folder_.file("missing.img")));
  for (const auto& c : cases) {
    EXPECT_FALSE(host.open(folder_.write("bad.img", c.bytes))) << c.what;
    EXPECT_EQ(host.t->isOpen(host.o), 0) << c.what;
  }
  // The header is refused before a decoder is chosen, so neither double was built for these files.
  EXPECT_EQ(script().kv2Built + script().kv3Built, 0);
}

TEST_F(OblsObject, OpenAnswersSizeLevelsAndDispatches) {
  script().width = 640;
  script().height = 480;
  script().levels = 5;
  Host host;
  ASSERT_TRUE(host.open(image("older.img", 0)));
  EXPECT_EQ(host.t->width(host.o), 640);
  EXPECT_EQ(host.t->height(host.o), 480);
  EXPECT_EQ(host.t->numLevels(host.o), 5);
  EXPECT_EQ(host.t->isOpen(host.o), 1);
  EXPECT_EQ(script().kv2Built, 1);
  EXPECT_EQ(script().mode, 0);
  EXPECT_EQ(script().delegateHolder, nullptr);
  ASSERT_TRUE(host.open(image("newer.img", 3)));
  EXPECT_EQ(script().kv3Built, 1);
  EXPECT_EQ(script().readersAlive, 1) << "the second open released the first reader";
  // This file has a good header, so the failure comes from the decoder's construction. By then the
  // previous reader is gone, and the object ends up empty instead of falling back to the newer
  // image.
  script().failConstruction = 8002;
  EXPECT_FALSE(host.open(image("older.img", 0)));
  EXPECT_EQ(script().readersAlive, 0);
  EXPECT_EQ(host.t->width(host.o), 0);
  EXPECT_EQ(host.t->isOpen(host.o), 0);
}

TEST_F(OblsObject, PathOf259CharactersOpensAnd260IsRefused) {
  // Folders make up the length; the file name stays short.
  std::string path = folder_.path();
  // Adds folders of at most 40 characters until the path has 247 or 248, which leaves 10 or 11 for
  // the file name. From 200, one round adds a slash and 40 characters to make 241, and the next
  // adds a slash and 6 to make 248.
  while (path.size() < 259 - 12) {
    path += "/" + std::string(std::min<size_t>(40, 259 - 12 - path.size()), 'd');
    std::filesystem::create_directories(path);
  }
  const std::string name259 = path + "/" + std::string(259 - path.size() - 1, 'f');
  const std::string name260 = name259 + "g";
  ASSERT_EQ(name259.size(), 259u);
  // Both files exist with the same bytes, so the length of the path is the one thing that can make
  // the second open fail.
  for (const std::string& p : {name259, name260}) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(testfiles::header(0).data(), 1, 16, f);
    std::fclose(f);
  }
  Host host;
  // The good path has to come first: the last check needs an open image to show that the refusal
  // came before anything was released.
  EXPECT_TRUE(host.open(name259));
  EXPECT_FALSE(host.open(name260));
  EXPECT_EQ(host.t->isOpen(host.o), 1) << "a refused path changes nothing";
}

TEST_F(OblsObject, GeoreferencingComesFromTheWorldFile) {
  Host host;
  const std::string path = image("map.img");
  // The world file sits beside the image under the same name with the extension OBW. It is written
  // before the open, and a changed file is picked up by opening again.
  folder_.write("map.OBW", "2.5\n0\n0\n-2.5\n1000\n2000\n");
  ASSERT_TRUE(host.open(path));
  EXPECT_EQ(host.t->isGeoreferenced(host.o), 1);
  // Filled with -1 so that the rotations, whose expected value is 0, show that the getter really
  // wrote them.
  double v[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(host.t->getXResolution(host.o, &v[0]), 1);
  EXPECT_EQ(host.t->getYResolution(host.o, &v[1]), 1);
  EXPECT_EQ(host.t->getXOrigin(host.o, &v[2]), 1);
  EXPECT_EQ(host.t->getYOrigin(host.o, &v[3]), 1);
  EXPECT_EQ(host.t->getXRotation(host.o, &v[4]), 1);
  EXPECT_EQ(host.t->getYRotation(host.o, &v[5]), 1);
  EXPECT_EQ(v[0], 2.5);
  // The fourth line holds -2.5; the sign is dropped, so the Y resolution comes out positive.
  EXPECT_EQ(v[1], 2.5);
  EXPECT_EQ(v[2], 1000.0);
  EXPECT_EQ(v[3], 2000.0);
  EXPECT_EQ(v[4], 0.0);
  EXPECT_EQ(v[5], 0.0);
  EXPECT_EQ(host.t->getXOrigin(host.o, nullptr), 0);

  // Five lines: the values change, the image stays not georeferenced, and the
  // getters leave their out-parameter alone.
  folder_.write("map.OBW", "3\n0\n0\n-3\n50\n");
  ASSERT_TRUE(host.open(path));
  EXPECT_EQ(host.t->isGeoreferenced(host.o), 0);
  double untouched = 42.0;
  EXPECT_EQ(host.t->getXResolution(host.o, &untouched), 0);
  EXPECT_EQ(untouched, 42.0);
}

TEST_F(OblsObject, RenderRegionGivesTheImageInBlueGreenRed) {
  Host host;
  ASSERT_TRUE(host.open(image()));
  HBITMAP bitmap = host.render(50, 50, 40, 30, 1);
  ASSERT_NE(bitmap, nullptr);
  const auto v = view(bitmap);
  EXPECT_EQ(v.header.biBitCount, 24);
  EXPECT_EQ(v.header.biWidth, 80);
  EXPECT_EQ(v.header.biHeight, -60) << "top-down";
  // 80 pixels of 3 bytes make 240, already a multiple of 4, so this bitmap has no padding.
  EXPECT_EQ(v.stride, 240);
  // Level 1 doubles: the centre (50, 50) lands at (100, 100) of the
  // magnified image, so the bitmap starts at (60, 70) of it.
  int wrong = 0;
  // Sample b counts red, green, blue while the bitmap stores blue first, hence byte 2 - b: red,
  // sample 0, lies at byte 2. Mismatches are counted so that a wrong image gives one failure and
  // not up to 14400.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      for (int b = 0; b < 3; ++b)
        wrong += row(v, y)[x * 3 + (2 - b)] != doubleSample(-1, 60 + x, 70 + y, b);
  EXPECT_EQ(wrong, 0);
  // The plug-in's levels run opposite to the stage's: level 1 magnifies here and reaches the stage
  // as -1.
  EXPECT_EQ(script().stageLevels.back(), -1);
}

TEST_F(OblsObject, GreyImageGivesAnEightBitBitmapWithTheGreyRamp) {
  script().colorSpace = 3;
  Host host;
  ASSERT_TRUE(host.open(image()));
  HBITMAP bitmap = host.render(100, 50, 30, 10, 0);
  ASSERT_NE(bitmap, nullptr);
  const auto v = view(bitmap);
  EXPECT_EQ(v.header.biBitCount, 8);
  // Zero in biClrUsed means the full table for the bit depth, so an 8-bit bitmap must carry all
  // 256 entries.
  EXPECT_EQ(v.header.biClrUsed, 0u);
  ASSERT_EQ(v.colours.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    const RGBQUAD c = v.colours[i];
    // The reserved byte follows the ramp as well, so entry 7 is four bytes of 7.
    EXPECT_TRUE(c.rgbBlue == i && c.rgbGreen == i && c.rgbRed == i && c.rgbReserved == i) << i;
  }
  EXPECT_EQ(v.stride, 32) << "rows padded to 4 bytes";
  int wrong = 0;
  // The 30 x 10 region around (100, 50) starts at (100 - 15, 50 - 5) = (85, 45).
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) wrong += row(v, y)[x] != doubleSample(0, 85 + x, 45 + y, 0);
  EXPECT_EQ(wrong, 0);
}

TEST_F(OblsObject, LevelBeyondTheImagesLevelsRendersAsTheLast) {
  script().levels = 2;
  Host host;
  ASSERT_TRUE(host.open(image()));
  // Both directions are limited by the image's 2 levels: 7 must render as 2 and -7 as -2.
  for (int32_t n : {2, -2}) {
    HBITMAP clamped = host.render(80, 40, 64, 32, n);
    ASSERT_NE(clamped, nullptr);
    const auto a = view(clamped);
    // Level 2 scales the 64 x 32 region by 4, level -2 by a quarter.
    EXPECT_EQ(a.width, n > 0 ? 256 : 16) << n;
    EXPECT_EQ(a.height, n > 0 ? 128 : 8) << n;
    // The pixels are copied because the next render replaces the object's bitmap, and a.bits would
    // then point into one that is gone.
    const std::vector<uint8_t> first(static_cast<const uint8_t*>(a.bits),
                                     static_cast<const uint8_t*>(a.bits) + a.stride * a.height);
    HBITMAP beyond = host.render(80, 40, 64, 32, n + (n > 0 ? 5 : -5));
    ASSERT_NE(beyond, nullptr);
    const auto b = view(beyond);
    EXPECT_EQ(b.width, a.width) << n;
    EXPECT_EQ(b.height, a.height) << n;
    EXPECT_TRUE(std::equal(first.begin(), first.end(), static_cast<const uint8_t*>(b.bits))) << n;
  }
  EXPECT_EQ(view(host.render(80, 40, 64, 32, -1)).width, 32) << "level -1 halves";
}

TEST_F(OblsObject, OutsideTheImageTheBitmapHoldsTheNoDataPixel) {
  script().noData = {10, 20, 30};
  Host host;
  ASSERT_TRUE(host.open(image()));
  // The double image is 200 x 100: this region reaches past its right edge.
  HBITMAP bitmap = host.render(195, 50, 20, 4, 0);
  ASSERT_NE(bitmap, nullptr);
  const auto v = view(bitmap);
  const uint8_t* r = row(v, 0);
  // The region starts at (195 - 10, 50 - 2) = (185, 48). Byte 0 is blue, which is sample 2 of the
  // double.
  EXPECT_EQ(r[0], doubleSample(0, 185, 48, 2));
  // Columns 0 to 14 cover x = 185 to 199, the last column of the image; columns 15 to 19 lie
  // beyond it. The no-data pixel is given as red, green, blue, so it appears here as 30, 20, 10.
  for (int x = 15; x < 20; ++x) {
    EXPECT_EQ(r[x * 3 + 0], 30) << x;
    EXPECT_EQ(r[x * 3 + 1], 20) << x;
    EXPECT_EQ(r[x * 3 + 2], 10) << x;
  }
}

TEST_F(OblsObject, ObjectOwnsOneBitmapAtATime) {
  {
    Host host;
    ASSERT_TRUE(host.open(image()));
    // The returned handle stays the object's own. It is good until the next render or the end of
    // the object, and the caller must not free it.
    for (int i = 0; i < 10; ++i) ASSERT_NE(host.render(50 + i, 50, 16, 16, 0), nullptr);
    EXPECT_EQ(liveBitmaps(), 1);
    EXPECT_EQ(host.render(50, 50, 0, 16, 0), nullptr) << "an empty size";
    EXPECT_EQ(liveBitmaps(), 0) << "the previous bitmap went";
    EXPECT_TRUE(host.t->renderFullResolution(host.o));
    EXPECT_EQ(liveBitmaps(), 1);
  }
  // The bitmap of the full-resolution render was still alive at the brace above; destroying the
  // Host released it.
  EXPECT_EQ(liveBitmaps(), 0);
}

TEST_F(OblsObject, NegativeSizeAnswersNullAndKeepsTheLevel) {
  Host host;
  ASSERT_TRUE(host.open(image()));
  EXPECT_EQ(host.render(50, 50, -4, 16, 1), nullptr);
  EXPECT_EQ(liveBitmaps(), 0);
  // The level stayed at -1 (magnified): a full-resolution render brings the
  // centre back to (50, 50) at level 0.
  ASSERT_TRUE(host.t->renderFullResolution(host.o));
  EXPECT_EQ(script().stageLevels.back(), 0);
}

TEST_F(OblsObject, RegionBelowOnePixelAnswersNullWithoutReopening) {
  Host host;
  ASSERT_TRUE(host.open(image()));
  EXPECT_EQ(host.render(50, 50, 1, 8, -1), nullptr) << "trunc(1 / 2) is no width";
  EXPECT_EQ(liveBitmaps(), 0);
  // No reopen took place: a region without pixels is an ordinary null answer, unlike a render that
  // fails in the decoder.
  EXPECT_EQ(script().kv2Built, 1);
  // The scene keeps its size at full resolution: still no bitmap, which the
  // full-resolution render reports as any bitmap it cannot make.
  const size_t boxes = standin::winman::messageBoxes().size();
  EXPECT_EQ(host.t->renderFullResolution(host.o), 0);
  ASSERT_EQ(standin::winman::messageBoxes().size(), boxes + 1);
  EXPECT_EQ(standin::winman::messageBoxes().back().text, "GetLastError");
  EXPECT_EQ(script().renders, 0);
  EXPECT_EQ(script().kv2Built, 1);
  // 2 / 2 leaves a width of one pixel, the smallest that renders, and shows that the object is
  // still usable.
  EXPECT_NE(host.render(50, 50, 2, 8, -1), nullptr);
}

TEST_F(OblsObject, BitmapFailureAnswersNullOrFalseWithOneMessageBox) {
  Host host;
  ASSERT_TRUE(host.open(image()));
  standin::gdi::failNextCreate();
  EXPECT_EQ(host.render(50, 50, 16, 16, 0), nullptr);
  EXPECT_EQ(liveBitmaps(), 0);
  // Taken after the first failure, so that the count below covers the full-resolution render
  // alone.
  const size_t boxes = standin::winman::messageBoxes().size();
  // Armed again because it makes a single creation fail; for the same reason the last render needs
  // no reset.
  standin::gdi::failNextCreate();
  EXPECT_EQ(host.t->renderFullResolution(host.o), 0);
  const auto& recorded = standin::winman::messageBoxes();
  ASSERT_EQ(recorded.size(), boxes + 1);
  EXPECT_EQ(recorded.back().text, "GetLastError");
  EXPECT_EQ(recorded.back().caption, "GetLastError");
  // The bitmap is created before the decoder starts, so its failure costs no decoding and no
  // reopen.
  EXPECT_EQ(script().renders, 0) << "nothing was rendered";
  EXPECT_NE(host.render(50, 50, 16, 16, 0), nullptr) << "the object still works";
}

TEST_F(OblsObject, FailedRenderReopensTheFile) {
  Host host;
  const std::string path = image();
  ASSERT_TRUE(host.open(path));
  EXPECT_EQ(script().kv2Built, 1);
  // One render fails after its bitmap was made. The object then builds a new reader from the path
  // it kept, but still answers null; the caller has to ask again.
  script().failRenders = 1;
  EXPECT_EQ(host.render(50, 50, 16, 16, 0), nullptr);
  EXPECT_EQ(script().kv2Built, 2) << "opened again from the stored path";
  EXPECT_EQ(host.t->isOpen(host.o), 1);
  EXPECT_EQ(liveBitmaps(), 1) << "the failed render's bitmap stays until the next render";
  EXPECT_NE(host.render(50, 50, 16, 16, 0), nullptr);
  EXPECT_EQ(liveBitmaps(), 1);

  // When the reopen fails too, the object is empty.
  script().failRenders = 1;
  // With the file gone the stored path leads nowhere, so the recovery itself fails.
  std::filesystem::remove(path);
  EXPECT_EQ(host.t->renderFullResolution(host.o), 0);
  EXPECT_EQ(host.t->isOpen(host.o), 0);
  EXPECT_EQ(script().readersAlive, 0);
}

TEST_F(OblsObject, DestroyingOneObjectLeavesTheOtherAbleToRender) {
  // Held by pointer so that it can be destroyed while the second object lives. Whatever the two
  // share must survive the end of the first.
  auto first = std::make_unique<Host>();
  Host second;
  ASSERT_TRUE(first->open(image("a.img")));
  ASSERT_TRUE(second.open(image("b.img")));
  first.reset();
  EXPECT_NE(second.render(50, 50, 16, 16, 0), nullptr);
}

}  // namespace
