/*
 * Renders small images, encoded in memory, through the KV2 stage and compares the buffers with the
 * source samples, with the expected colour planes, or with another render of the same scene. Each
 * test encodes an image, opens it with a reader, builds a stage on that reader and calls
 * renderScene with a scene, a level and a target buffer. The reader has to outlive the stage, and
 * the pixel converters have to be registered around each test, which the fixture does. Besides
 * pixels, the tests pin progress values, interruption, strip properties and the error codes that
 * damaged input may end in.
 */
#include "raster/kv2/QXKV2RenderStage.h"

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/readers/QXDelegateHolder.h"
#include "raster/framework/readers/QXImageReader.h"
#include "raster/framework/metadata/QXMetadata.h"
#include "raster/framework/scene/QXSceneBuffer.h"
#include "raster/framework/io/QXStreamHandle.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv2/KV2TestStream.h"

#include "tests/raster/kv2/KV2TestDelegates.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace {

// A writer-made file opened by the KV2 reader over an in-memory stream.
class TestReader : public QXKV2ImageReader {
 public:
  // Delegates so that the stream exists before the base class is built: bases are initialised
  // ahead of members, so stream_ alone would come too late.
  explicit TestReader(const std::vector<uint8_t>& bytes, QXDelegateHolder* holder = nullptr)
      : TestReader(std::make_unique<kv2test::TestStream>(bytes), holder) {}

 private:
  // The parameter owns the stream while the base constructor runs, so a file refused there still
  // has its stream freed. Only afterwards does the member take it over.
  TestReader(std::unique_ptr<kv2test::TestStream> stream, QXDelegateHolder* holder)
      : QXKV2ImageReader(opened(stream.get()), holder, 0), stream_(std::move(stream)) {}
  // Static, as it runs before the base or any member has been constructed. It opens the stream
  // first because the base constructor may already read from it.
  static QXStream* opened(kv2test::TestStream* s) {
    s->open();
    return s;
  }
  std::unique_ptr<kv2test::TestStream> stream_;
};

class RenderStage : public ::testing::Test {
 protected:
  void SetUp() override { registerPixelConverters(this); }
  void TearDown() override { releasePixelConverters(this); }
};

using kv2test::floatAt;
using kv2test::renderScene;
using Target = kv2test::RenderTarget;

// Size of a side of v pixels at a level, halving with rounding up or doubling. 53 at level 2 is
// (52 >> 2) + 1 = 14, the same as 53 to 27 to 14; at level -2 it is 53 << 2 = 212.
int32_t sizeAt(int32_t v, int32_t level) { return level <= 0 ? v << -level : ((v - 1) >> level) + 1; }

// A block of 24 x 16 holds 3 x 2 code-blocks of 8 x 8. Step and dither keep the encoder's
// defaults, and the tests that compare pixels exactly depend on those being fine enough.
kv2test::EncodeOptions smallBlocks(uint32_t levels) {
  kv2test::EncodeOptions o;
  o.levels = levels;
  o.tiles.blockWidth = 24;
  o.tiles.blockHeight = 16;
  o.tiles.codeBlockWidth = 8;
  o.tiles.codeBlockHeight = 8;
  return o;
}

TEST_F(RenderStage, GreyImageComesBackPixelForPixelAtTheFinestStep) {
  const kv2test::SourceImage image = kv2test::patternImage(70, 45, 1, 2);
  TestReader reader(kv2test::encodeKV2(image, smallBlocks(3)));
  QXKV2RenderStage stage(reader);
  EXPECT_TRUE(stage.supportsLevel());
  EXPECT_TRUE(stage.supportsMagnification());
  const std::vector<uint8_t> out = renderScene(stage, QXRect{0, 0, 69, 44}, 0);
  // Compares whole vectors, so a wrong buffer size fails as well as a wrong pixel.
  EXPECT_EQ(out, image.samples);
}

TEST_F(RenderStage, SubRectanglesAndStripHeightsGiveTheSamePixels) {
  const kv2test::SourceImage image = kv2test::patternImage(53, 41, 1, 6);
  TestReader reader(kv2test::encodeKV2(image, smallBlocks(3)));
  QXKV2RenderStage stage(reader);
  for (int32_t level = -2; level <= 3; ++level) {
    const int32_t w = sizeAt(53, level), h = sizeAt(41, level);
    // Float samples are compared exactly, so a small difference cannot vanish in rounding to 8
    // bits. With 128 rows per strip the reference is one strip at most levels, but at level -2 its
    // 164 rows make two.
    Target f{kQXColorGray, kQXDataFloat32, 128, nullptr};
    const std::vector<uint8_t> full = renderScene(stage, QXRect{0, 0, w - 1, h - 1}, level, f);
    auto at = [&](const std::vector<uint8_t>& m, int32_t stride, int32_t x, int32_t y) {
      return floatAt(m, static_cast<size_t>(y) * stride + x);
    };
    for (int32_t rows : {1, 3, 16, 0}) {
      f.stripRows = rows;
      EXPECT_EQ(renderScene(stage, QXRect{0, 0, w - 1, h - 1}, level, f), full) << "level " << level << " rows " << rows;
    }
    // Single pixels in the four corners, an inner part, and one touching the right edge. They stay
    // within the image even at level 3, where it is only 7 x 6: the last one becomes 2, 3 to 6, 5.
    const QXRect parts[] = {{0, 0, 0, 0},         {w - 1, h - 1, w - 1, h - 1}, {w - 1, 0, w - 1, 0},
                            {0, h - 1, 0, h - 1}, {2, 3, w / 2, h - 2},         {w / 3, h / 2, w - 1, h / 2 + 2}};
    for (const QXRect& r : parts)
      for (int32_t rows : {2, 128}) {
        f.stripRows = rows;
        const std::vector<uint8_t> part = renderScene(stage, r, level, f);
        // The part's buffer is only as wide as the part, so its rows have another stride than the
        // full render's.
        const int32_t pw = r.x1 - r.x0 + 1;
        for (int32_t y = r.y0; y <= r.y1; ++y)
          for (int32_t x = r.x0; x <= r.x1; ++x)
            ASSERT_EQ(at(part, pw, x - r.x0, y - r.y0), at(full, w, x, y))
                << "level " << level << " rows " << rows << " at " << x << "," << y;
      }
  }
}

TEST_F(RenderStage, ConstantImageIsConstantAtEveryLevel) {
  for (uint32_t bands : {1u, 3u}) {
    TestReader reader(kv2test::encodeKV2(kv2test::constantImage(33, 27, bands, 90), smallBlocks(3)));
    QXKV2RenderStage stage(reader);
    // Colour is read in YIQ, where equal red, green and blue leave only the first band: 90 there
    // and 0 in the other two.
    const int32_t space = bands == 1 ? kQXColorGray : kQXColorYIQ;
    for (int32_t level = -3; level <= 3; ++level) {
      const int32_t w = sizeAt(33, level), h = sizeAt(27, level);
      const std::vector<uint8_t> out = renderScene(stage, QXRect{0, 0, w - 1, h - 1}, level, Target{space, kQXDataFloat32});
      for (size_t i = 0; i < out.size(); i += 4) {
        const float v = floatAt(out, i / 4);
        // Samples are interleaved by band and four bytes long, so the sample index modulo the band
        // count gives the band.
        const size_t band = (i / 4) % bands;
        ASSERT_NEAR(v, band == 0 ? 90.0f : 0.0f, 0.3f) << "level " << level << " sample " << i / 4;
      }
    }
  }
}

TEST_F(RenderStage, OutsideTheImageTheBufferKeepsItsFill) {
  const kv2test::SourceImage image = kv2test::patternImage(40, 30, 1, 9);
  TestReader reader(kv2test::encodeKV2(image, smallBlocks(2)));
  QXKV2RenderStage stage(reader);
  const uint8_t fill = 7;
  // The target takes a pointer to the fill, so the variable has to live through the renders.
  Target t{kQXColorGray, kQXDataUInt8, 8, &fill};
  // Entirely outside: nothing but the fill.
  for (const QXRect& r : {QXRect{50, 0, 59, 9}, QXRect{-20, -20, -1, -1}, QXRect{0, 30, 39, 40}}) {
    const std::vector<uint8_t> out = renderScene(stage, r, 0, t);
    for (uint8_t v : out) ASSERT_EQ(v, fill);
  }
  // Partly outside: the inside part at its offset.
  const QXRect r{-5, -3, 44, 19};
  const std::vector<uint8_t> out = renderScene(stage, r, 0, t);
  for (int32_t y = r.y0; y <= r.y1; ++y)
    for (int32_t x = r.x0; x <= r.x1; ++x) {
      // The scene runs from -5 to 44, which makes 50 columns; image pixel 0, 0 lands in row 3,
      // column 5 of the buffer.
      const uint8_t v = out[static_cast<size_t>(y - r.y0) * 50 + (x - r.x0)];
      const bool inside = x >= 0 && x < 40 && y >= 0 && y < 30;
      ASSERT_EQ(v, inside ? image.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0) : fill) << x << "," << y;
    }
}


TEST_F(RenderStage, ProgressReportsEachStripsShares) {
  kv2test::ProgressRecorder progress;
  QXDelegateHolder holder(&progress, nullptr);
  TestReader reader(kv2test::encodeKV2(kv2test::patternImage(20, 40, 1), smallBlocks(2)), &holder);
  QXKV2RenderStage stage(reader);
  // Ten rows per strip split the 40 rows into the four strips expected below.
  renderScene(stage, QXRect{0, 0, 19, 39}, 0, Target{kQXColorGray, kQXDataUInt8, 10, nullptr});
  // The reader's holder replaced the stage's own.
  EXPECT_EQ(stage.delegateHolder(), &holder);
  // Four strips of a quarter: base, base (strip start), base + 0.4 share,
  // base + 0.7 share each; then 1 at the end.
  std::vector<float> expected;
  for (int i = 0; i < 4; ++i) {
    // Strip 1, for instance, starts at 0.25 and reports 0.25, 0.25, 0.35 and 0.425. With the final
    // 1 that makes 17 values.
    const float base = 0.25f * i;
    expected.insert(expected.end(), {base, base, base + 0.4f * 0.25f, base + 0.7f * 0.25f});
  }
  expected.push_back(1.0f);
  // Asserted, not just expected, as the loop below indexes both lists by the same count.
  ASSERT_EQ(progress.seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(progress.seen[i], expected[i], 1e-6f) << i;
}


TEST_F(RenderStage, InterruptEndsTheRenderWith8040AndTheStageRendersAgain) {
  kv2test::StopAfter stop(20);
  QXDelegateHolder holder(nullptr, &stop);
  const kv2test::SourceImage image = kv2test::patternImage(40, 40, 1, 3);
  TestReader reader(kv2test::encodeKV2(image, smallBlocks(2)), &holder);
  QXKV2RenderStage stage(reader);
  try {
    renderScene(stage, QXRect{0, 0, 39, 39}, 0);
    // Reached only if the render returned normally; FAIL then leaves the test, so the second
    // render is not tried.
    FAIL() << "not interrupted";
  } catch (const QXUtilException& e) {
    EXPECT_EQ(e.code(), QXError::kKV2Interrupted);
  }
  // The holder is shared with the reader, so clearing its delegate is enough to let the same stage
  // run on. The exact comparison shows that the aborted render left nothing behind that changes
  // the next one.
  holder.setInterruptDelegate(nullptr);
  EXPECT_EQ(renderScene(stage, QXRect{0, 0, 39, 39}, 0), image.samples);
}

TEST_F(RenderStage, StripsAreInTheDecoderColourSpace) {
  struct Case {
    uint32_t bands;
    int32_t stripSpace;
  };
  for (const Case& c : {Case{1, kQXColorGray}, Case{3, kQXColorYIQ}, Case{4, kQXColorYIQK}}) {
    TestReader reader(kv2test::encodeKV2(kv2test::constantImage(8, 8, c.bands, 50), smallBlocks(1)));
    QXKV2RenderStage stage(reader);
    EXPECT_EQ(stage.stripProps().colorSpace(), c.stripSpace);
    EXPECT_EQ(stage.stripProps().bandCount(), static_cast<int32_t>(c.bands));
    EXPECT_EQ(stage.stripProps().dataType(), kQXDataFloat32);
    // This is the depth of the samples, not their storage: the strips hold 32-bit floats.
    EXPECT_EQ(stage.stripProps().bitsPerSample(), 8);
  }
}

TEST_F(RenderStage, ColourImagesDecodeToTheirDecoderSpacePlanes) {
  for (uint32_t bands : {3u, 4u}) {
    const kv2test::SourceImage image = kv2test::patternImage(30, 22, bands, 5);
    TestReader reader(kv2test::encodeKV2(image, smallBlocks(2)));
    QXKV2RenderStage stage(reader);
    // The target uses the strips' own colour space, so the planes are seen before any conversion
    // to RGB or CMYK.
    const int32_t space = bands == 3 ? kQXColorYIQ : kQXColorYIQK;
    const std::vector<uint8_t> out = renderScene(stage, QXRect{0, 0, 29, 21}, 0, Target{space, kQXDataFloat32});
    const std::vector<kv2test::Plane> planes = kv2test::decoderSpacePlanes(image);
    for (int32_t y = 0; y < 22; ++y)
      for (int32_t x = 0; x < 30; ++x)
        for (uint32_t b = 0; b < bands; ++b) {
          const float v = floatAt(out, (static_cast<size_t>(y) * 30 + x) * bands + b);
          // The float buffer keeps what lies in [0, 256]: negative chroma is
          // held at 0.
          ASSERT_NEAR(v, std::clamp(planes[b].at(x, y), 0.0f, 256.0f), 0.15f) << x << "," << y << " band " << b;
        }
  }
}

TEST_F(RenderStage, BitsPerSampleComeFromTheMetadata) {
  struct Case {
    std::optional<double> bits;
    int32_t expected;  // 0: refused at open with 13022
  };
  // An absent entry, 0 and 1 fall back to 8; 2, 12 and 31 are taken as they are; 32 and 40 are
  // refused.
  const Case cases[] = {{std::nullopt, 8}, {1, 8}, {0, 8}, {2, 2}, {12, 12}, {31, 31}, {32, 0}, {40, 0}};
  for (const Case& c : cases) {
    kv2test::EncodeOptions options = smallBlocks(1);
    if (c.bits) options.metadata.push_back(kv2test::MetadataEntry{"IMAGE::BITS_PER_SAMPLE", 2, {1}, {*c.bits}, {}});
    const std::vector<uint8_t> bytes = kv2test::encodeKV2(kv2test::constantImage(8, 8, 1, 50), options);
    if (c.expected == 0) {
      // The refusal comes from the reader's constructor, so no stage is needed to provoke it.
      EXPECT_EQ(kv2test::codeOf([&] { TestReader reader(bytes); }), QXError::kReaderUnsupported) << *c.bits;
      continue;
    }
    TestReader reader(bytes);
    QXKV2RenderStage stage(reader);
    EXPECT_EQ(stage.stripProps().bitsPerSample(), c.expected) << (c.bits ? *c.bits : -1);
  }
}

TEST_F(RenderStage, RgbImageComesBackPixelForPixelInABlueGreenRedBuffer) {
  const kv2test::SourceImage image = kv2test::patternImage(61, 35, 3, 12);
  TestReader reader(kv2test::encodeKV2(image, smallBlocks(3)));
  QXKV2RenderStage stage(reader);
  const int32_t bgr[3] = {2, 1, 0};
  // Nine rows per strip cut the 35 rows into strips of 9, 9, 9 and 8, so the last one is short.
  Target t{kQXColorRGB, kQXDataUInt8, 9, nullptr, bgr};
  std::vector<uint8_t> out;
  ASSERT_EQ(kv2test::codeOf([&] { out = renderScene(stage, QXRect{0, 0, 60, 34}, 0, t); }), 0);
  // With the map 2, 1, 0, red (band 0) is found at byte 2 of each pixel and blue at byte 0.
  for (uint32_t y = 0; y < 35; ++y)
    for (uint32_t x = 0; x < 61; ++x)
      for (uint32_t b = 0; b < 3; ++b)
        ASSERT_EQ(out[(static_cast<size_t>(y) * 61 + x) * 3 + (2 - b)], image.at(x, y, b)) << x << "," << y;
}

// Every byte of a small file damaged in turn, and every truncation: opening
// and rendering at three levels either gives the scene's bytes or ends in
// one of the codes a damaged file can cause (the sanitizers watch for
// anything worse). The intact file renders at every level.
TEST_F(RenderStage, DamagedFilesRenderOrFailCleanly) {
  // The sides do not divide evenly: 7 is 3 + 3 + 1 and 5 is 4 + 1, so blocks also hold cut-off
  // code-blocks.
  kv2test::EncodeOptions options = smallBlocks(2);
  options.tiles.blockWidth = 7;
  options.tiles.blockHeight = 5;
  options.tiles.codeBlockWidth = 3;
  options.tiles.codeBlockHeight = 4;
  const std::vector<uint8_t> intact = kv2test::encodeKV2(kv2test::patternImage(20, 14, 1, 4), options);
  std::map<int32_t, int> seen;
  // Opens and renders the three levels; answers how many gave their scene.
  auto run = [&seen](const std::vector<uint8_t>& bytes) {
    int rendered = 0;
    // The outer call catches a refusal on opening or on making the stage. The inner one catches
    // each level by itself, so a failure at one level does not keep the others from being tried.
    const int32_t code = kv2test::codeOf([&] {
      TestReader reader(bytes);
      QXKV2RenderStage stage(reader);
      for (int32_t level : {-1, 0, 1}) {
        const int32_t w = sizeAt(20, level), h = sizeAt(14, level);
        const int32_t failed = kv2test::codeOf([&] {
          const std::vector<uint8_t> out = renderScene(stage, QXRect{0, 0, w - 1, h - 1}, level);
          if (out.size() == static_cast<size_t>(w) * static_cast<size_t>(h)) ++rendered;
        });
        if (failed != 0) ++seen[failed];
      }
    });
    if (code != 0) ++seen[code];
    return rendered;
  };
  // Without this check the loop below could pass on a file that was refused from the start.
  ASSERT_EQ(run(intact), 3);
  ASSERT_TRUE(seen.empty());
  // Four runs per byte: three damaged copies and the file cut off just before that byte, which for
  // the first byte is an empty file. The number of scenes rendered is ignored, since some damage
  // still decodes.
  for (size_t at = 0; at < intact.size(); ++at) {
    // Inverts the whole byte, then only its highest bit, then only its lowest.
    for (uint8_t flip : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
      std::vector<uint8_t> damaged = intact;
      damaged[at] ^= flip;
      run(damaged);
    }
    run(std::vector<uint8_t>(intact.begin(), intact.begin() + static_cast<ptrdiff_t>(at)));
  }
  // What a damaged header, table, block record or code-block is refused
  // with; an internal code (a tree or a plane that does not fit) would mean
  // a check missing further up.
  const std::set<int32_t> known = {
      QXError::kNegativeSize,   QXError::kKV2Version,        QXError::kKV2Magic,         QXError::kKV2Read,
      QXError::kKV2Marker,      QXError::kKV2CodeBlockMarker, QXError::kKV2InvalidCode,   QXError::kKV2Header,
      QXError::kKV2HuffmanTable, QXError::kKV2SymbolsExhausted, QXError::kKV2BlockGeometry, QXError::kKV2FileBounds};
  for (const auto& [code, count] : seen) EXPECT_TRUE(known.count(code)) << "code " << code << ", " << count << " times";
}

}  // namespace
