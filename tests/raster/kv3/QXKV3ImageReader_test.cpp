// The KV3 image reader over writer-made files: through the plug-in object
// and directly, its size, levels, georeferencing, metadata and no-data
// samples, and the files it refuses.
#include "raster/kv3/QXKV3ImageReader.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/metadata/QXMetadata.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/pixels/QXPixelValue.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "tests/raster/framework/PlugInHost.h"
#include "tests/raster/framework/TempFolder.h"
#include "tests/support/kv3/KV3Writer.h"

#include <gtest/gtest.h>

#include <memory>

#include <cstring>
#include <string>

using kv3test::Bytes;

namespace {

// A three-band image that opens as it stands and that the tests below adapt. The subblocks are
// computed here from the info, so a test that later changes the bands or anything else the grid
// depends on has to compute them again.
kv3test::SingleImage rgbImage() {
  kv3test::SingleImage image;
  image.info.width = 300;
  image.info.height = 200;
  image.info.levels = 3;
  image.info.bands = 3;
  image.info.blockSize = 64;
  image.info.colorCode = 10;
  image.info.sampleBits = 16;
  image.info.maxValue = 4095;
  image.subblocks = kv3test::everySubblock(kv3test::gridOf(image.info), 2);
  return image;
}

// Places the 300 x 200 image of rgbImage with its upper left corner at (1000, 2000). The far
// corner uses absolute resolutions, so a sign appears only in the last two values: geo(0.5, -0.25)
// ends at (1150, 1950) and still stores -0.25.
kv3test::GeoRecord geo(double xRes, double yRes) {
  kv3test::GeoRecord g;
  g.flags = 1;
  g.transform = {1000.0, 2000.0, 1000.0 + 300 * std::abs(xRes), 2000.0 - 200 * std::abs(yRes), xRes, yRes};
  return g;
}

// Built from iterators, so zero bytes in the file are kept and do not end the string.
std::string bytesOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(QXKV3ImageReader, OpensThroughThePlugInObject) {
  kv3test::SingleImage image = rgbImage();
  image.geo = geo(0.5, -0.25);
  // Declared before the host, and so destroyed after it: the folder outlives the object that has
  // its file open.
  testfiles::TempFolder folder;
  const std::string path = folder.write("image.kv3", bytesOf(kv3test::writeSingleImage(image)));
  plugintest::Host host;
  ASSERT_TRUE(host.open(path));
  EXPECT_EQ(host.t->width(host.o), 300);
  EXPECT_EQ(host.t->height(host.o), 200);
  EXPECT_EQ(host.t->numLevels(host.o), 3);
  EXPECT_EQ(host.t->isGeoreferenced(host.o), 1);
  // One variable serves all four getters. The expected values all differ, so a getter that wrote
  // nothing would leave the previous value and fail.
  double v = 0;
  host.t->getXResolution(host.o, &v);
  EXPECT_EQ(v, 0.5);
  host.t->getYResolution(host.o, &v);
  EXPECT_EQ(v, 0.25);  // stored positive
  host.t->getXOrigin(host.o, &v);
  EXPECT_EQ(v, 1000.0);
  host.t->getYOrigin(host.o, &v);
  EXPECT_EQ(v, 2000.0);
}

// The reader holds a plain pointer to the stream. Members are destroyed in reverse order, so the
// stream must stay declared first to outlive the reader.
struct Reader {
  std::unique_ptr<kv2test::TestStream> stream;
  std::unique_ptr<QXKV3ImageReader> reader;
};

Reader readerOf(const Bytes& file) {
  Reader r;
  r.stream = kv3test::openedStream(file);
  r.reader = std::make_unique<QXKV3ImageReader>(r.stream.get(), nullptr, false, 3);
  // Moving the struct leaves the stream object where it is on the heap, so the reader's pointer
  // stays valid.
  return r;
}

// Opens the file and drops the reader at once. The result is the code of the exception thrown
// while opening, or 0 when the file opens; an exception of another type is not caught here and
// fails the test.
int32_t refusal(const Bytes& file) {
  try {
    readerOf(file);
  } catch (const QXUtilException& e) {
    return e.code();
  }
  return 0;
}

TEST(QXKV3ImageReader, AnswersTheImageRecordsProperties) {
  kv3test::SingleImage image = rgbImage();
  image.metadata = std::vector<kv2test::MetadataEntry>{{"IMAGE::SENSOR", 5, {1, 1}, {}, {"band camera"}},
                                                       {"IMAGE::GAIN", 3, {1, 1}, {7}, {}}};
  // Both resolutions are negative here, yet the reader is expected to answer 2.0 and 3.0, their
  // magnitudes.
  kv3test::GeoRecord g = geo(-2.0, -3.0);
  // geo sets flag 1 alone; the 8 is added along with the no-data pixel.
  g.flags = 1 | 8;
  g.noData = kv3test::PixelValue{7, {0x1234, 0x0FFF, 0x0001}, std::nullopt};
  image.geo = g;
  Reader r = readerOf(kv3test::writeSingleImage(image));
  QXKV3ImageReader& reader = *r.reader;
  EXPECT_EQ(reader.width(), 300);
  EXPECT_EQ(reader.numBands(), 3);
  EXPECT_EQ(reader.pixelProps().colorSpace(), kQXColorRGB);
  EXPECT_EQ(reader.pixelProps().dataType(), kQXDataUInt16);
  EXPECT_TRUE(reader.isKV3());
  EXPECT_EQ(reader.blockSize(), 64);
  EXPECT_FALSE(reader.hasKV2Data());
  // The caller owns the stage that createRenderStage returns.
  std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
  EXPECT_NE(stage, nullptr);
  stage.reset();
  uint8_t version[4] = {9, 9, 9, 9};
  reader.getVersion(version);
  EXPECT_EQ(version[0], 3);
  EXPECT_EQ(version[2], 26);
  // Still the 9 put there before the call.
  EXPECT_EQ(version[3], 9);
  double window = 0, level = 0;
  ASSERT_TRUE(reader.getWindowLevel(&window, &level));
  // The window counts both ends of the range 0 to 4095, hence 4096; the level is its midpoint,
  // 4095 / 2.
  EXPECT_EQ(window, 4096.0);
  EXPECT_EQ(level, 2047.5);
  double x = 0;
  EXPECT_TRUE(reader.xResolution(&x));
  EXPECT_EQ(x, 2.0);
  EXPECT_TRUE(reader.yResolution(&x));
  EXPECT_EQ(x, 3.0);
  // Metadata tags from the blob.
  ASSERT_NE(reader.metadata(), nullptr);
  EXPECT_TRUE(reader.metadata()->has("IMAGE::SENSOR"));
  EXPECT_TRUE(reader.metadata()->has("IMAGE::GAIN"));
  EXPECT_FALSE(reader.metadata()->has("IMAGE::NONE"));
  // The 16-bit no-data pixel, one sample per band.
  QXPixelValue pixel = reader.noDataPixel();
  ASSERT_NE(pixel.samples(), nullptr);
  uint16_t samples[3];
  std::memcpy(samples, pixel.samples(), sizeof samples);
  // 0x1234 would read as 0x3412 in the wrong byte order. It is also above the image's maximum of
  // 4095 (0x0FFF), so the value comes back without being clamped.
  EXPECT_EQ(samples[0], 0x1234);
  EXPECT_EQ(samples[1], 0x0FFF);
  EXPECT_EQ(samples[2], 0x0001);
}

TEST(QXKV3ImageReader, MissingMetadataAndGeoreferencingLeaveDefaults) {
  Reader r = readerOf(kv3test::writeSingleImage(rgbImage()));
  // Without a metadata blob there is still a metadata object, with an empty database, so callers
  // need no null check here.
  EXPECT_TRUE(r.reader->metadata()->database().records().empty());
  EXPECT_FALSE(r.reader->isGeoreferenced());
  double x = 0;
  r.reader->xResolution(&x);
  // x starts at 0, so the default of 1.0 is really written by the call.
  EXPECT_EQ(x, 1.0);
}

TEST(QXKV3ImageReader, CropRectangleGivesTheSize) {
  kv3test::SingleImage image = rgbImage();
  image.info.flags |= 0x8000;
  // Inclusive edges: 109 - 10 + 1 = 100 columns and 199 - 20 + 1 = 180 rows. The subblocks
  // computed in rgbImage still cover the whole image, and the level count does not change.
  image.info.crop = kv3test::Crop{10, 20, 109, 199, 0};
  Reader r = readerOf(kv3test::writeSingleImage(image));
  EXPECT_EQ(r.reader->width(), 100);
  EXPECT_EQ(r.reader->height(), 180);
  EXPECT_EQ(r.reader->numLevels(), 3);
}

TEST(QXKV3ImageReader, GreyFifteenBitImageIsSixteenBitUnsigned) {
  kv3test::SingleImage image = rgbImage();
  image.info.bands = 1;
  image.info.colorCode = 1;
  image.info.sampleBits = 15;
  // One band needs fewer subblocks than the three rgbImage was built with.
  image.subblocks = kv3test::everySubblock(kv3test::gridOf(image.info), 1);
  Reader r = readerOf(kv3test::writeSingleImage(image));
  EXPECT_EQ(r.reader->pixelProps().dataType(), kQXDataUInt16);
  EXPECT_EQ(r.reader->numBands(), 1);
}

TEST(QXKV3ImageReader, RefusedFiles) {
  struct Case {
    const char* name;
    Bytes file;
    int32_t code;
  };
  // Applies one change to a good image and then computes the subblocks again, so that they match
  // the changed info and the change itself decides the result.
  auto with = [](void (*change)(kv3test::SingleImage&)) {
    kv3test::SingleImage image = rgbImage();
    change(image);
    image.subblocks = kv3test::everySubblock(kv3test::gridOf(image.info), 1);
    return kv3test::writeSingleImage(image);
  };
  Bytes noEndTag = kv3test::signature();
  {
    kv3test::SingleImage image = rgbImage();
    // rgbImage has no metadata of its own, so this blob is the only one in the file and cannot be
    // refused as a duplicate.
    Bytes block = kv2test::metadataBlock({{"IMAGE::GAIN", 3, {1, 1}, {7}, {}}});
    block.resize(block.size() - 6);  // "IMAGE::EOM" cut short
    Bytes file = kv3test::writeSingleImage(image);
    kv3test::append(file, kv3test::record(kv3test::Key{2, 1, 0, 0}, kv3test::blobPayload(block)));
    noEndTag = file;
  }
  Bytes twoMetadata = kv3test::writeSingleImage(rgbImage());
  for (int i = 0; i < 2; ++i)
    kv3test::append(twoMetadata, kv3test::record(kv3test::Key{2, 1, 0, 0}, kv3test::metadataBlobPayload({})));
  // A second image record with the same info, under another key, turns the file into a mosaic.
  Bytes twoImages = kv3test::writeSingleImage(rgbImage());
  kv3test::append(twoImages, kv3test::record(kv3test::Key{1, 2, 0, 2}, kv3test::imageInfoPayload(rgbImage().info)));
  Bytes badGeo = kv3test::writeSingleImage(rgbImage());
  kv3test::append(badGeo, kv3test::record(kv3test::Key{2, 3, 0, 1}, kv3test::blobPayload({0x10})));
  // Code 0 means the file opens. Several causes share a code: 13009 covers both metadata cases,
  // and 13013 both a file with no image and an image with no subblocks. The band count is held
  // against the colour code only for codes the reader knows to need it, so RGB with two bands is
  // refused while codes 5 and 2 open. 0xFFFFFF00 is -256 as a signed 32-bit number.
  const Case cases[] = {
      {"signature only: no image", kv3test::signature(), 13013},
      {"version 3, 0, 0, 0", kv3test::signature({3, 0, 0, 0}), 13011},
      {"metadata without its end tag", noEndTag, 13009},
      {"two metadata blobs", twoMetadata, 13009},
      {"two images without georeferencing: a mosaic that cannot be placed", twoImages, 13018},
      {"georeferencing flags 0x10", badGeo, 13010},
      {"RGB with two bands", with([](kv3test::SingleImage& i) { i.info.bands = 2; }), 13022},
      {"colour code 5 opens with any bands", with([](kv3test::SingleImage& i) { i.info.colorCode = 5; i.info.bands = 2; }), 0},
      {"an unknown colour code opens", with([](kv3test::SingleImage& i) { i.info.colorCode = 2; i.info.bands = 7; }), 0},
      {"15 bits with a negative minimum",
       with([](kv3test::SingleImage& i) { i.info.sampleBits = 15; i.info.minValue = 0xFFFFFF00u; }), 13022},
      {"a crop byte", with([](kv3test::SingleImage& i) { i.info.flags |= 0x8000; i.info.crop = kv3test::Crop{0, 0, 9, 9, 1}; }), 13018},
      {"no subblock data", with([](kv3test::SingleImage& i) { i.withSubblocks = false; }), 13013},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.file), c.code) << c.name;
}

}  // namespace
