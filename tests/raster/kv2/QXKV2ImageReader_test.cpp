/*
 * Builds small KV2 images in memory and checks what the image reader makes of them: header values,
 * colour space, georeference, dither and the kind of decoder behind it. Each test writes the
 * bytes, opens a stream on them just past the first five and has a reader built from that stream
 * with a mode. The checks run during construction, so a refusal comes out of the constructor as an
 * exception, which codeOf turns into its error code. The stream stays with the test and is
 * declared ahead of the reader, so it outlives it.
 */
#include "raster/kv2/QXKV2ImageReader.h"

#include "raster/framework/readers/QXDecoderReaders.h"
#include "raster/framework/readers/QXRenderStage.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2IndexedDecoder.h"
#include "raster/kv2/QXKV2PlainDecoder.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using kv2test::MetadataEntry;
using kv2test::TestStream;

using kv2test::codeOf;

std::vector<uint8_t> file(uint32_t bands, std::vector<MetadataEntry> metadata = {}, bool withMetadata = true) {
  kv2test::TestImage image = kv2test::makeTestImage(21, 10, 2, bands, {});
  image.desc.version = {0, 3, 9};
  image.desc.withMetadata = withMetadata;
  image.desc.metadata = std::move(metadata);
  return kv2test::writeKV2(image.desc);
}

// The stream positioned after the five header bytes, open, as the dispatch
// hands it over.
std::unique_ptr<TestStream> dispatchedStream(const std::vector<uint8_t>& bytes) {
  auto stream = std::make_unique<TestStream>(bytes);
  stream->open();
  stream->seek(5, QXStream::kFromStart);
  return stream;
}

TEST(KV2ImageReader, AnswersTheHeaderAndTheFixedFlags) {
  auto stream = dispatchedStream(file(1, {}, false));
  QXKV2ImageReader reader(stream.get(), nullptr, 0);
  EXPECT_EQ(reader.width(), 21);
  EXPECT_EQ(reader.height(), 10);
  EXPECT_EQ(reader.numBands(), 1);
  EXPECT_EQ(reader.numLevels(), 2);
  // The 0xEE filling shows which bytes getVersion writes: the first three change and the fourth
  // has to keep its filling.
  uint8_t version[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  reader.getVersion(version);
  EXPECT_EQ(version[0], 0);
  EXPECT_EQ(version[1], 3);
  EXPECT_EQ(version[2], 9);
  EXPECT_EQ(version[3], 0xEE);
  EXPECT_FALSE(reader.isKV3());
  EXPECT_FALSE(reader.formatFlag());
  EXPECT_EQ(reader.blockSize(), 0);
  EXPECT_TRUE(reader.hasKV2Data());
  EXPECT_FALSE(reader.reserved5());
  ASSERT_NE(reader.decoder(), nullptr);
  // No metadata: empty database, grey from the band count.
  EXPECT_FALSE(reader.metadata()->has("IMAGE::COLOR_SCHEME"));
  EXPECT_EQ(reader.colorSpace(), 3);
  // The caller owns the stage. It is declared after the reader, so it is destroyed first.
  std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
  EXPECT_NE(stage, nullptr);
}

TEST(KV2ImageReader, ModeChoosesTheDecoder) {
  struct Case {
    int32_t mode;
    bool plain, keepOpen, cache;
  };
  // Odd modes keep the stream open, 2 and 3 alone take the plain decoder, and 6 and 7 alone set
  // the cache flag. Mode 7, for example, is an indexed decoder with both flags, while 3 is a plain
  // one without the cache.
  const Case cases[] = {{0, false, false, false}, {1, false, true, false}, {2, true, false, false},
                        {3, true, true, false},   {4, false, false, false}, {5, false, true, false},
                        {6, false, false, true},  {7, false, true, true}};
  const std::vector<uint8_t> bytes = file(3);
  for (const Case& c : cases) {
    auto stream = dispatchedStream(bytes);
    QXKV2ImageReader reader(stream.get(), nullptr, c.mode);
    QXKV2Decoder* d = reader.decoder();
    EXPECT_EQ(dynamic_cast<QXKV2PlainDecoder*>(d) != nullptr, c.plain) << c.mode;
    EXPECT_EQ(dynamic_cast<QXKV2IndexedDecoder*>(d) != nullptr, !c.plain) << c.mode;
    EXPECT_EQ(d->keepOpen(), c.keepOpen) << c.mode;
    EXPECT_EQ(d->cacheFlag(), c.cache) << c.mode;
    // The given stream served the metadata and is closed; the decoder reads a
    // duplicate of its own.
    EXPECT_FALSE(stream->isOpen()) << c.mode;
  }
  // The values just outside 0 to 7 on either side are refused, not masked into the range.
  for (int32_t mode : {8, -1}) {
    auto stream = dispatchedStream(bytes);
    EXPECT_EQ(codeOf([&] { QXKV2ImageReader r(stream.get(), nullptr, mode); }), QXError::kReaderMode) << mode;
  }
}

TEST(KV2ImageReader, MetadataFillsTheReader) {
  const std::vector<MetadataEntry> metadata = {
      {"IMAGE::COLOR_SCHEME", 3, {1}, {0}, {}},
      {"IMAGE::XY_ORIGIN", 7, {2}, {500.0, 250.0}, {}},
      {"IMAGE::X_RESOLUTION", 7, {1}, {2.5}, {}},
      {"IMAGE::Y_RESOLUTION", 7, {1}, {-2.5}, {}},
      {"IMAGE::NO_DITHER", 1, {1}, {1}, {}},
  };
  auto stream = dispatchedStream(file(3, metadata));
  QXKV2ImageReader reader(stream.get(), nullptr, 2);
  EXPECT_EQ(reader.colorSpace(), 0);
  EXPECT_TRUE(reader.isGeoreferenced());
  double v = 0;
  EXPECT_TRUE(reader.xOrigin(&v));
  EXPECT_EQ(v, 500.0);
  EXPECT_TRUE(reader.yResolution(&v));
  EXPECT_EQ(v, -2.5);
  // The entry has the reverse sense: 1 turns dithering off, and both the reader and the decoder it
  // built have to show it.
  EXPECT_FALSE(reader.dither());
  EXPECT_FALSE(reader.decoder()->ditherFlag());

  auto plain = dispatchedStream(file(3));
  QXKV2ImageReader dithered(plain.get(), nullptr, 2);
  EXPECT_TRUE(dithered.decoder()->ditherFlag());
}

TEST(KV2ImageReader, RefusesBandCountsTheColourSpaceCannotHold) {
  struct Case {
    const char* what;
    uint32_t bands;
    std::vector<MetadataEntry> metadata;
    int32_t code;
  };
  // Code 0 is what codeOf gives when nothing is thrown, so the CMYK case is the one that has to be
  // accepted. Two bands fail without any declared scheme, since the band count alone yields no
  // colour space for them.
  const Case cases[] = {
      {"one band declared RGB", 1, {{"IMAGE::COLOR_SCHEME", 3, {1}, {0}, {}}}, QXError::kReaderUnsupported},
      {"three bands declared grey", 3, {{"IMAGE::COLOR_SCHEME", 3, {1}, {3}, {}}}, QXError::kReaderUnsupported},
      {"two bands without a scheme", 2, {}, QXError::kReaderUnsupported},
      {"four bands CMYK", 4, {{"IMAGE::COLOR_SCHEME", 3, {1}, {2}, {}}}, 0},
  };
  for (const Case& c : cases) {
    auto stream = dispatchedStream(file(c.bands, c.metadata));
    EXPECT_EQ(codeOf([&] { QXKV2ImageReader r(stream.get(), nullptr, 0); }), c.code) << c.what;
  }
}

TEST(KV2ImageReader, DecoderFailuresPass) {
  std::vector<uint8_t> bytes = file(1);
  // Byte 4 lies before the position the stream is handed over at, so this refusal also shows that
  // the header is read again from its start.
  bytes[4] = 2;
  auto stream = dispatchedStream(bytes);
  EXPECT_EQ(codeOf([&] { QXKV2ImageReader r(stream.get(), nullptr, 0); }), QXError::kKV2Version);
}

TEST(KV2ImageReader, TheDispatchBuildsIt) {
  auto stream = dispatchedStream(file(1));
  std::unique_ptr<QXImageReader> reader(createKV2ImageReader(stream.get(), nullptr, 3));
  ASSERT_NE(dynamic_cast<QXKV2ImageReader*>(reader.get()), nullptr);
  EXPECT_EQ(reader->width(), 21);
}

}  // namespace
