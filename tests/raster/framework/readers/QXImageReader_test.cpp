/*
 * Checks how a reader turns metadata records into image properties: georeferencing, pixel type,
 * colour space, dynamic range, no-data samples, input LUT and dithering. Each test builds a stub
 * reader, writes records into the holder that the stub owns, and then runs the base class's
 * parsing, which reaches those records through the metadata() override. Records must therefore be
 * written before the parsing call. Results are read back through the reader's getters, and
 * refusals are compared by error code.
 */
#include "raster/framework/readers/QXImageReader.h"

#include "raster/framework/metadata/QXMetadata.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/framework/base/QXUtilException.h"
#include "tests/raster/framework/QXTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A reader over metadata the test writes.
class MetadataReader : public QXImageReader {
 public:
  // The base gets a null pointer because the overrides below supply the size, band count and
  // metadata.
  explicit MetadataReader(int32_t bands = 3) : QXImageReader(nullptr), bands_(bands) {}
  // Adds a record of rows x dim1 values (shape from the dimensions).
  template <typename T>
  void tag(const std::string& name, std::vector<std::vector<T>> rows) {
    // The first row sets the column count, so rows must not be empty and no later row may be
    // shorter than the first.
    const int32_t dim1 = static_cast<int32_t>(rows[0].size());
    const int32_t dim2 = static_cast<int32_t>(rows.size());
    // The shape is 1 for a single value, 2 for one row of several values and 3 for anything with
    // more rows. The origin {{10, 20}} has dim1 2 and dim2 1, so shape 2; the LUT of 4 rows by 3
    // has shape 3.
    const int32_t shape = dim1 == 1 && dim2 == 1 ? 1 : dim2 == 1 ? 2 : 3;
    QXMetadataRecord record(name, shape, dim1, dim2);
    for (int32_t r = 0; r < dim2; ++r)
      for (int32_t c = 0; c < dim1; ++c) record.setValue(r, c, QXMetadataValue(rows[r][c]));
    holder_.database().add(record);
  }
  template <typename T>
  void tag(const std::string& name, T value) {
    // Wraps the value as a 1 x 1 table, so it is stored with shape 1.
    tag<T>(name, std::vector<std::vector<T>>{{value}});
  }

  int32_t width() override { return 50; }
  // The default y origin comes from this height: 40 - 1 = 39.
  int32_t height() override { return 40; }
  int32_t numBands() override { return bands_; }
  int32_t numLevels() override { return 2; }
  void getVersion(uint8_t*) override {}
  QXMetadataHolder* metadata() override { return &holder_; }
  QXRenderStage* createRenderStage() override { return nullptr; }
  bool isKV3() override { return false; }
  bool formatFlag() override { return false; }
  int32_t blockSize() override { return 0; }
  bool hasKV2Data() override { return true; }

  // Exposes the inherited sample buffer, so a test can tell "nothing stored" from stored zeros,
  // which noDataPixel() would not show.
  const std::vector<uint8_t>& noData() const { return noDataSamples_; }

 private:
  int32_t bands_;
  QXMetadataHolder holder_;
};

// Runs the parsing and gives its error code; the case table below uses 0 for metadata that is
// accepted.
int32_t initCode(MetadataReader& reader) {
  return codeOf([&] { reader.initFromMetadata(); });
}

TEST(ImageReader, NoTagsGiveTheDefaults) {
  MetadataReader reader;
  reader.initFromMetadata();
  // Starts at a value no default has, so the 39 below proves that the getter writes its default
  // even while it returns false.
  double v = -1;
  EXPECT_FALSE(reader.isGeoreferenced());
  EXPECT_FALSE(reader.yOrigin(&v));
  EXPECT_EQ(v, 39.0) << "height - 1";
  reader.xResolution(&v);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(reader.pixelProps().dataType(), 0);
  EXPECT_EQ(reader.colorSpace(), 0);
  EXPECT_TRUE(reader.dither());
  double a = 0, b = 0;
  EXPECT_FALSE(reader.getWindowLevel(&a, &b));
  EXPECT_FALSE(reader.getDynamicRange(&a, &b));
  QXPixelValue pixel = reader.noDataPixel();
  // Stops the test here on null, since the loop below dereferences the samples.
  ASSERT_NE(pixel.samples(), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pixel.samples()[i], 0);
}

TEST(ImageReader, GeoreferencingNeedsOriginAndBothResolutions) {
  // Y_RESOLUTION is left out, which drops the whole group: the rotation tags are present, yet
  // xRotation still gives 0 and not 0.5.
  MetadataReader partial;
  partial.tag("IMAGE::XY_ORIGIN", std::vector<std::vector<double>>{{10.0, 20.0}});
  partial.tag("IMAGE::X_RESOLUTION", 2.0);
  partial.tag("IMAGE::X_ROTATION", 0.5);
  partial.tag("IMAGE::Y_ROTATION", 0.5);
  partial.initFromMetadata();
  EXPECT_FALSE(partial.isGeoreferenced());
  double v = 0;
  partial.xRotation(&v);
  EXPECT_EQ(v, 0.0);

  MetadataReader full;
  full.tag("IMAGE::XY_ORIGIN", std::vector<std::vector<double>>{{10.0, 20.0}});
  full.tag("IMAGE::X_RESOLUTION", 2.0);
  // The tags from here on mix uint16, float and int32 to show that numeric types are widened to
  // double. The values are exact in each type, so exact comparison holds.
  full.tag("IMAGE::Y_RESOLUTION", uint16_t{3});
  full.tag("IMAGE::X_ROTATION", 0.5f);
  full.tag("IMAGE::Y_ROTATION", int32_t{-1});
  full.initFromMetadata();
  double g[6];
  EXPECT_TRUE(full.xResolution(&g[0]));
  full.yResolution(&g[1]);
  full.xOrigin(&g[2]);
  full.yOrigin(&g[3]);
  full.xRotation(&g[4]);
  full.yRotation(&g[5]);
  const double expected[6] = {2.0, 3.0, 10.0, 20.0, 0.5, -1.0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g[i], expected[i]) << i;

  MetadataReader oneCoordinate;
  // A single number makes a shape 1 record with no second coordinate, so georeferencing fails
  // although both resolutions are there.
  oneCoordinate.tag("IMAGE::XY_ORIGIN", 10.0);
  oneCoordinate.tag("IMAGE::X_RESOLUTION", 2.0);
  oneCoordinate.tag("IMAGE::Y_RESOLUTION", 2.0);
  oneCoordinate.initFromMetadata();
  EXPECT_FALSE(oneCoordinate.isGeoreferenced()) << "an origin needs both coordinates";
}

TEST(ImageReader, DataTypeColourSchemeAndTheirRefusals) {
  // Without a colour scheme tag the band count picks the space: 1 gives 3, 3 gives 0 and 4 gives
  // 2, while 2 bands are refused. The data type tag is mapped, not copied: 0 gives 0, 2 gives 1
  // and 1 gives 10.
  struct {
    const char* what;
    int32_t bands;
    int64_t dataType;      // -1: no tag
    int64_t colorScheme;   // -1: no tag
    int32_t code;
    int32_t expectedType;
    int32_t expectedSpace;
  } const cases[] = {
      {"grey", 1, -1, -1, 0, 0, 3},
      {"rgb", 3, 0, -1, 0, 0, 0},
      {"cmyk", 4, 2, -1, 0, 1, 2},
      {"float", 3, 1, -1, 0, 10, 0},
      {"scheme wins", 3, -1, 10, 0, 0, 10},
      {"two bands", 2, -1, -1, 13022, 0, 0},
      {"data type 3", 3, 3, -1, 13022, 0, 0},
  };
  for (const auto& c : cases) {
    MetadataReader reader(c.bands);
    // The test for -1 comes before the cast, which would otherwise write 4294967295 as a real tag.
    // The tag must be of an unsigned type, as the double at the end of this test is refused.
    if (c.dataType >= 0) reader.tag("IMAGE::DATA_TYPE", static_cast<uint32_t>(c.dataType));
    if (c.colorScheme >= 0) reader.tag("IMAGE::COLOR_SCHEME", static_cast<uint32_t>(c.colorScheme));
    EXPECT_EQ(initCode(reader), c.code) << c.what;
    // A refused case has no properties to compare; its last two table fields are only fillers.
    if (c.code != 0) continue;
    EXPECT_EQ(reader.pixelProps().dataType(), c.expectedType) << c.what;
    EXPECT_EQ(reader.colorSpace(), c.expectedSpace) << c.what;
  }
  MetadataReader text;
  text.tag("IMAGE::DATA_TYPE", -1.0);
  EXPECT_EQ(initCode(text), 5004) << "a double is no unsigned value";
}

TEST(ImageReader, WindowAndLevelGiveTheRangeAndTheBits) {
  // The bits are the power of two that spans the window: 4096 is 2 to the 12th, so 12 bits, and a
  // window of 1 needs 0.
  struct {
    double window;
    int32_t bits;
  } const cases[] = {{256, 8}, {4096, 12}, {2, 1}, {1, 0}};
  for (const auto& c : cases) {
    MetadataReader reader;
    reader.tag("IMAGE::DYNAMIC_RANGE_WINDOW", c.window);
    reader.tag("IMAGE::DYNAMIC_RANGE_LEVEL", 127.5);
    reader.initFromMetadata();
    EXPECT_EQ(reader.pixelProps().bitsPerSample(), c.bits) << c.window;
  }
  MetadataReader reader;
  reader.tag("IMAGE::DYNAMIC_RANGE_WINDOW", 256.0);
  reader.tag("IMAGE::DYNAMIC_RANGE_LEVEL", 127.5);
  reader.tag("IMAGE::BITS_PER_SAMPLE", uint8_t{10});
  reader.initFromMetadata();
  EXPECT_EQ(reader.pixelProps().bitsPerSample(), 10) << "the tag wins over the window";
  double min = 0, max = 0, window = 0, level = 0;
  EXPECT_TRUE(reader.getDynamicRange(&min, &max));
  // The range is inclusive, so a window of 256 around 127.5 runs from 0 to 255. The way back adds
  // the one again: 255 - 0 + 1 = 256, with the level at the midpoint.
  EXPECT_EQ(min, 0.0);
  EXPECT_EQ(max, 255.0);
  windowLevelFromRange(0.0, 255.0, &window, &level);
  EXPECT_EQ(window, 256.0);
  EXPECT_EQ(level, 127.5);
  // The no-data pixel carries the reader's window and level as floats; both numbers are exact in a
  // float.
  const QXPixelValue pixel = reader.noDataPixel();
  EXPECT_EQ(pixel.window(), 256.0f);
  EXPECT_EQ(pixel.level(), 127.5f);
}

TEST(ImageReader, NoDataSamples) {
  MetadataReader withDefault;
  withDefault.tag("IMAGE::DEFAULT_DATA_VALUE", std::vector<std::vector<uint8_t>>{{1, 2, 3}});
  withDefault.initFromMetadata();
  EXPECT_EQ(withDefault.noData(), (std::vector<uint8_t>{1, 2, 3}));
  const QXPixelValue pixel = withDefault.noDataPixel();
  EXPECT_EQ(pixel.samples()[2], 3);

  MetadataReader tooFew;
  // Two values cannot fill three bands. The record is ignored without an error, and nothing is
  // stored, not even the two values given.
  tooFew.tag("IMAGE::DEFAULT_DATA_VALUE", std::vector<std::vector<uint8_t>>{{1, 2}});
  tooFew.initFromMetadata();
  EXPECT_TRUE(tooFew.noData().empty());

  MetadataReader noDataTag;
  noDataTag.tag("IMAGE::NO_DATA_VALUE", std::vector<std::vector<uint8_t>>{{7, 8, 9}});
  noDataTag.initFromMetadata();
  EXPECT_EQ(noDataTag.noData(), (std::vector<uint8_t>{7, 8, 9}));

  MetadataReader wide;
  // Data type 2 gives pixel type 1, as in the table of the data type test, so the no-data tag
  // below is passed over without an error.
  wide.tag("IMAGE::DATA_TYPE", uint32_t{2});
  wide.tag("IMAGE::NO_DATA_VALUE", std::vector<std::vector<uint16_t>>{{7, 8, 9}});
  wide.initFromMetadata();
  EXPECT_TRUE(wide.noData().empty()) << "the no-data tag serves 8-bit images only";
}

TEST(ImageReader, InputLutIsStoredBandAfterBand) {
  MetadataReader reader(1);
  // 3 values per entry, 4 entries; flat value i + j * 4 is entry i, band j.
  reader.tag("IMAGE::INPUT_LUT",
             std::vector<std::vector<uint8_t>>{{0, 1, 2}, {3, 10, 11}, {12, 13, 20}, {21, 22, 23}});
  reader.initFromMetadata();
  const QXColorMap& map = reader.colorMap();
  // The count must hold before the loop reads entries by index.
  ASSERT_EQ(map.entryCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const uint8_t* entry = nullptr;
    map.entryU8(i, &entry);
    // Entry 2, band 1 is flat value 2 + 1 * 4 = 6, which is 12, or 2 + 10 * 1. Reading the table
    // entry by entry would give 12 for band 0 of entry 2 instead of 2.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(entry[j], i + 10 * j) << i << " " << j;
  }
}

TEST(ImageReader, NoDitherTagTurnsDitheringOff) {
  MetadataReader reader;
  reader.tag("IMAGE::NO_DITHER", uint8_t{1});
  // Called directly, without initFromMetadata(), so this step alone must clear the flag.
  reader.readNoDither();
  EXPECT_FALSE(reader.dither());
}

}  // namespace
