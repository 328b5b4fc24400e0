// The KV3 render stage over the reader's chain: windows of any height take
// every row once, column pieces and memory models give the same bytes,
// progress, interrupts and the refusals.
#include "raster/kv3/QXKV3RenderStage.h"

#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/framework/readers/QXDelegateHolder.h"
#include "raster/kv3/QXKV3StripStage.h"
#include "raster/kv3/QXKV3SubblockDecodeManager.h"
#include "tests/raster/kv3/KV3Decode.h"
#include "raster/framework/pixels/QXPixelProps.h"
#include "raster/framework/scene/QXSceneBuffer.h"
#include "tests/support/kv2/KV2Render.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Three-band images are coded with transform code 10 and other band counts with code 1. The
// defaults are 2 levels and blocks of 16; a test that counts blocks passes its own levels, so that
// the count follows from the size alone.
kv3test::EncodedKV3 encoded(uint32_t w, uint32_t h, uint16_t bands, uint32_t levels = 2, uint16_t block = 16) {
  kv3test::EncodeOptions o;
  o.levels = levels;
  o.blockSize = block;
  o.transformCode = bands == 3 ? 10 : 1;
  return kv3test::encodeKV3(kv3test::smoothImage(w, h, bands, 0, 255, 9), o);
}

// Builds a new render stage for each call, so a budget set here does not carry over to the next
// render of the same reader. rows is the height of the windows the scene is cut into, and the
// result holds the bytes of the whole scene whatever that height is.
std::vector<uint8_t> render(QXKV3ImageReader& reader, const QXRect& scene, int32_t level, int32_t rows = 128,
                            uint64_t budget = QXKV3RenderStage::kWorkingBudget) {
  std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
  // A reader without a render stage returns null; throwing turns that into a failure that code()
  // can report as a number.
  if (!stage) throw QXUtilException(13023);
  static_cast<QXKV3RenderStage&>(*stage).setWorkingBudget(budget);
  kv2test::RenderTarget target;
  // Grey is colour space 3 here, as in the windowed helper below; other band counts use 0.
  target.colorSpace = reader.numBands() == 1 ? 3 : 0;
  target.stripRows = rows;
  // Each fill byte is 7, so a pixel outside the image reads 7 in whichever band it is looked at.
  static const uint8_t kFill[3] = {7, 7, 7};
  target.fill = kFill;
  return kv2test::renderScene(*stage, scene, level, target);
}

class QXKV3RenderStageTest : public ::testing::Test {
 protected:
  // The fixture's own address stands for the registration, so TearDown has to hand back the same
  // pointer. The tests render between the two calls.
  void SetUp() override { registerPixelConverters(this); }
  void TearDown() override { releasePixelConverters(this); }
};

// Narrows each sample modulo 256, so it suits expected values of 0 to 255 only; a 256 would turn
// into 0 and could hide a difference.
std::vector<uint8_t> asBytes(const std::vector<int32_t>& v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// Returns 0 when nothing is thrown, so a refusal that does not happen shows up as 0 against the
// expected code. Exceptions of other types pass through and fail the test.
int32_t code(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const QXUtilException& e) {
    return e.code();
  }
  return 0;
}

TEST_F(QXKV3RenderStageTest, EveryWindowHeightGivesTheSameBytes) {
  const kv3test::EncodedKV3 e = encoded(45, 150, 3);
  kv3decode::Opened o = kv3decode::open(e.file);
  // Corners are inclusive: 39 columns by 138 rows, starting off the block grid on both axes.
  const QXRect scene{2, 3, 40, 140};
  const std::vector<uint8_t> want = asBytes(kv3decode::expectedScene(e, 0, scene));
  // Windows of 10 rows cut across the 16-row strips, so a strip's remaining rows must go to the
  // next window. 128 leaves a second window of 10 rows, 138 is the exact scene height, and 0 goes
  // through the same path as a special height.
  for (int32_t rows : {1, 10, 16, 128, 138, 0}) {
    EXPECT_EQ(render(*o.reader, scene, 0, rows), want) << rows << " rows";
  }
}

TEST_F(QXKV3RenderStageTest, ColumnPiecesGiveTheSameBytes) {
  const kv3test::EncodedKV3 e = encoded(70, 40, 1, 3, 8);
  kv3decode::Opened o = kv3decode::open(e.file);
  for (int32_t level : {0, 1, -1}) {
    QXRect scene;
    ASSERT_EQ(o.stage().mapToLevel(QXRect{0, 0, 69, 39}, level, &scene), 0);
    // The rendering with the default budget is the reference for the narrow one. At level 0 it is
    // itself compared with the writer's image further down, so the two cannot agree on wrong bytes
    // there.
    const std::vector<uint8_t> whole = render(*o.reader, scene, level, 24);
    // A budget that holds a few columns only.
    const uint64_t budget = 20000;
    auto& strips = static_cast<QXKV3StripStage&>(o.stage());
    // Makes sure the budget really is too small for the scene's width; otherwise both renders
    // could run in one piece and the comparison would show nothing.
    ASSERT_LT(strips.widestScene(level, budget), scene.width());
    // The stage is made here and not through render(), because it has to outlive the rendering for
    // lastPieces() to be asked.
    std::unique_ptr<QXRenderStage> stage(o.reader->createRenderStage());
    auto& kv3 = static_cast<QXKV3RenderStage&>(*stage);
    kv3.setWorkingBudget(budget);
    kv2test::RenderTarget target;
    target.stripRows = 24;
    EXPECT_EQ(kv2test::renderScene(*stage, scene, level, target), whole) << "level " << level;
    // Equal bytes alone do not show that the scene was split, so the number of pieces is checked
    // as well.
    EXPECT_GT(kv3.lastPieces(), 1) << "level " << level;
    if (level == 0) {
      EXPECT_EQ(whole, asBytes(kv3decode::expectedScene(e, 0, scene)));
    }
  }
}

TEST_F(QXKV3RenderStageTest, CodeBlocksLargerThanTheImageNeedNoColumnPieces) {
  // Every subband is one block of its own size: what a block holds is
  // bounded by the image, not by the nominal block size.
  kv3test::EncodeOptions o;
  o.levels = 2;
  // The nominal block is far larger than the 60 x 34 image. A working-size estimate based on 8192
  // x 8192 samples would split the scene although the real blocks are tiny.
  o.blockSize = 8192;
  const kv3test::EncodedKV3 e = kv3test::encodeKV3(kv3test::smoothImage(60, 34, 1, 0, 255, 3), o);
  kv3decode::Opened r = kv3decode::open(e.file);
  std::unique_ptr<QXRenderStage> stage(r.reader->createRenderStage());
  const QXRect scene{0, 0, 59, 33};
  EXPECT_EQ(kv2test::renderScene(*stage, scene, 0), asBytes(kv3decode::expectedScene(e, 0, scene)));
  // The bytes would be right with several pieces too; the count is what shows that the default
  // budget was enough for one.
  EXPECT_EQ(static_cast<QXKV3RenderStage&>(*stage).lastPieces(), 1);
}

TEST_F(QXKV3RenderStageTest, OutsideTheImageIsLeftToTheFill) {
  const kv3test::EncodedKV3 e = encoded(20, 12, 1);
  kv3decode::Opened o = kv3decode::open(e.file);
  // Wholly outside: nothing decoded, every byte the fill.
  const std::vector<uint8_t> outside = render(*o.reader, QXRect{30, 30, 39, 34}, 0);
  // 10 columns by 5 rows with one byte per pixel make 50 bytes.
  EXPECT_EQ(outside, std::vector<uint8_t>(50, 7));
  // The image is 20 x 12, so columns 15 to 19 and rows 10 and 11 of this scene lie inside it: 10
  // pixels from the image and 40 from the fill.
  const std::vector<uint8_t> edge = render(*o.reader, QXRect{15, 10, 24, 14}, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x + 15 < 20 && y + 10 < 12;
      EXPECT_EQ(edge[y * 10 + x], inside ? e.at(0, 0).at(x + 15, y + 10) : 7) << x << "," << y;
    }
}

TEST_F(QXKV3RenderStageTest, TheMemoryModelChangesNothing) {
  const kv3test::EncodedKV3 e = encoded(37, 29, 3);
  const QXRect scene{0, 0, 36, 28};
  const std::vector<uint8_t> want = asBytes(kv3decode::expectedScene(e, 0, scene));
  // An unknown name such as "sideways" has to behave like an unset variable. The cast gives the
  // null the same type as the strings, without which the list has no single element type.
  for (const char* model : {"old", "full", "partial", "sideways", static_cast<const char*>(nullptr)}) {
    if (model) {
      setenv("QX_KV3_MEMORY_MODEL", model, 1);
    } else {
      unsetenv("QX_KV3_MEMORY_MODEL");
    }
    // Opened after the variable is set and anew for each model, so that no index from the previous
    // round is reused.
    kv3decode::Opened o = kv3decode::open(e.file);
    EXPECT_EQ(render(*o.reader, scene, 0), want) << (model ? model : "unset");
  }
  // The environment belongs to the whole process, and a value left behind would reach the tests
  // that run later.
  unsetenv("QX_KV3_MEMORY_MODEL");
}

// Keeps the fractions in the order they arrive, so a test can compare the whole sequence and not
// just the last value.
struct Recorder : QXProgressDelegate {
  std::vector<float> seen;
  int32_t progress(float f) override {
    seen.push_back(f);
    return 0;
  }
};

// The flag can be switched between renders of one reader, which lets a single test go from a full
// render to an interrupted one and back.
struct Interrupter : QXInterruptDelegate {
  bool on = false;
  int32_t check() override { return on ? 1 : 0; }
};

TEST_F(QXKV3RenderStageTest, ProgressRunsToOneAndAnInterruptGives13017) {
  const kv3test::EncodedKV3 e = encoded(30, 40, 1);
  QXDelegateHolder holder;
  Recorder progress;
  Interrupter interrupt;
  holder.setProgressDelegate(&progress);
  holder.setInterruptDelegate(&interrupt);
  auto stream = kv3test::openedStream(e.file);
  // Built by hand because the delegates have to go in through the holder. It is declared last and
  // so destroyed first, while the stream, the holder and the delegates it points to still exist.
  QXKV3ImageReader reader(stream.get(), &holder, false, 0);
  // A region of the upper half: the last strip ends at 21 of 40 rows.
  ASSERT_EQ(render(reader, QXRect{0, 0, 29, 20}, 0), asBytes(kv3decode::expectedScene(e, 0, QXRect{0, 0, 29, 20})));
  // The divisor is the image's 40 rows and not the scene's 21: 0 at the start, 16/40 after the
  // first strip, 21/40 after the remaining 5 rows, then a closing 1 although the lower rows were
  // not asked for.
  EXPECT_EQ(progress.seen, (std::vector<float>{0.0f, 16.0f / 40, 21.0f / 40, 1.0f}));
  interrupt.on = true;
  const QXKV3SubblockDecodeManager& manager = *static_cast<QXKV3StripStage*>(reader.lastStage())->decodeManager();
  // The counter runs on across reads, so the test takes a difference. The first render has already
  // added to it.
  const uint64_t before = manager.blocksDecoded();
  EXPECT_EQ(code([&] { render(reader, QXRect{0, 0, 29, 39}, 0); }), 13017);
  // Asked after every code-block: the first one ends the decode.
  EXPECT_EQ(manager.blocksDecoded() - before, 1u);
  interrupt.on = false;
  // The same reader has to give the full image after an interrupted render: nothing half decoded
  // may be taken for finished.
  EXPECT_EQ(render(reader, QXRect{0, 0, 29, 39}, 0), asBytes(kv3decode::expectedScene(e, 0, QXRect{0, 0, 29, 39})));
}

TEST_F(QXKV3RenderStageTest, RefusalsAndTheirCodes) {
  const auto image = kv3test::smoothImage(16, 16, 1, 0, 255);
  kv3test::EncodeOptions o;
  o.levels = 1;
  o.blockSize = 8;
  {
    kv3test::EncodeOptions kind = o;
    kind.codingKind = 1;
    // Opening happens outside code(), so the file must open without an exception; the refusal
    // belongs to the render.
    kv3decode::Opened r = kv3decode::open(kv3test::encodeKV3(image, kind).file);
    EXPECT_EQ(code([&] { render(*r.reader, QXRect{0, 0, 15, 15}, 0); }), 13018);
  }
  {
    kv3test::EncodeOptions option = o;
    option.codingParameter = 1;
    kv3decode::Opened r = kv3decode::open(kv3test::encodeKV3(image, option).file);
    EXPECT_EQ(code([&] { render(*r.reader, QXRect{0, 0, 15, 15}, 0); }), 13018);
  }
  {
    kv3test::EncodeOptions layout = o;
    layout.regionMode = 2;
    kv3decode::Opened r = kv3decode::open(kv3test::encodeKV3(image, layout).file);
    // The two region modes are refused with different codes: mode 2 gives 13013, mode 1 gives
    // 13018 like the coding options above.
    EXPECT_EQ(code([&] { render(*r.reader, QXRect{0, 0, 15, 15}, 0); }), 13013);
    layout.regionMode = 1;
    kv3decode::Opened r1 = kv3decode::open(kv3test::encodeKV3(image, layout).file);
    EXPECT_EQ(code([&] { render(*r1.reader, QXRect{0, 0, 15, 15}, 0); }), 13018);
  }
  {
    // Colour code 5 has no bands to render: no render stage.
    kv3test::EncodeOptions none = o;
    none.colorCode = 5;
    kv3decode::Opened r = kv3decode::open(kv3test::encodeKV3(image, none).file);
    EXPECT_EQ(r.reader->createRenderStage(), nullptr);
  }
  kv3decode::Opened r = kv3decode::open(kv3test::encodeKV3(image, o).file);
  // Beyond the coarsest level, and a magnification past the coordinate range.
  EXPECT_EQ(code([&] { render(*r.reader, QXRect{0, 0, 3, 3}, 2); }), 13012);
  QXRect out;
  // At -27 the exclusive end 16 << 27 is 2^31, one past what int32_t holds. At -26 it is 2^30 and
  // fits. mapToLevel reports this as a status, where the render throws.
  EXPECT_EQ(r.stage().mapToLevel(QXRect{0, 0, 15, 15}, -27, &out), 2009);
  ASSERT_EQ(r.stage().mapToLevel(QXRect{0, 0, 15, 15}, -26, &out), 0);
  EXPECT_EQ(out, (QXRect{0, 0, (16 << 26) - 1, (16 << 26) - 1}));
  // One pixel far out in a deep magnification still renders.
  const std::vector<uint8_t> far = render(*r.reader, QXRect{out.x1, out.y1, out.x1, out.y1}, -26);
  EXPECT_EQ(far, std::vector<uint8_t>{static_cast<uint8_t>(image[0].at(15, 15))});
  // The coarsest level of a small image is one pixel: it renders.
  const kv3test::EncodedKV3 tiny = encoded(2, 2, 1, 1, 4);
  kv3decode::Opened t = kv3decode::open(tiny.file);
  EXPECT_EQ(render(*t.reader, QXRect{0, 0, 0, 0}, 1), asBytes(kv3decode::expectedScene(tiny, 1, QXRect{0, 0, 0, 0})));
}

TEST_F(QXKV3RenderStageTest, PackingClampsToTheRecordAndTheSampleType) {
  // An 8-bit record whose maximum is 1000: samples stop at 255, never wrap.
  std::vector<kv3test::Plane> image = kv3test::smoothImage(16, 8, 1, 0, 255);
  // 900 is within the record's maximum of 1000, so the clamp to the record lets it through and the
  // clamp to the 8-bit type has to stop it. A wrap would give 900 - 768 = 132.
  for (uint32_t x = 0; x < 16; ++x) image[0].at(x, 3) = 900;
  kv3test::EncodeOptions o;
  o.levels = 1;
  o.blockSize = 8;
  o.maxValue = 1000;
  kv3decode::Opened r = kv3decode::open(kv3test::encodeKV3(image, o).file);
  const kv3decode::Read got = kv3decode::readScene(r.stage(), QXRect{0, 0, 15, 7}, 0);
  ASSERT_EQ(got.status, 0);
  // One band in row order, so row 3 starts at sample 48.
  for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(got.samples[3 * 16 + x], 255);
  EXPECT_EQ(got.samples[0], image[0].at(0, 0));
}

// An 8-bit grey buffer over the whole of a 16 x 8 scene, rendered at level
// 0 after the buffer's source window and level were set as given.
struct WindowedRender {
  // Starts as 0xEE, so that a byte left unwritten stands out from the expected 0, 127 and 255.
  std::vector<uint8_t> bytes;
  float window = 0, level = 0;  // the buffer's after the render
};

// Drives the stage by hand in the order a caller has to keep: scene, window and level go into the
// buffer before reset(), and the stage gets its level and scene before beginRender(). FLT_MAX as
// the window stands for "not set".
WindowedRender renderWithSourceWindow(QXKV3ImageReader& reader, float window, float level) {
  std::unique_ptr<QXRenderStage> stage(reader.createRenderStage());
  QXPixelProps props(0, 3, 0);
  props.setBitsPerSample(8);
  WindowedRender r;
  r.bytes.assign(16 * 8, 0xEE);
  QXSceneBuffer buffer(props, r.bytes.data());
  buffer.setScene(QXScene(0, 0, 15, 7, 0));
  buffer.setSourceWindow(window);
  buffer.setSourceLevel(level);
  buffer.reset();
  stage->setLevel(0);
  stage->setScene(QXScene(0, 0, 15, 7, 0));
  stage->beginRender();
  stage->render(buffer);
  stage->endRender();
  buffer.endStrip();
  // Read back after the render, because the stage stores the window it chose in the buffer.
  r.window = buffer.sourceWindow();
  r.level = buffer.sourceLevel();
  return r;
}

TEST_F(QXKV3RenderStageTest, TheSourceWindowComesFromTheRecordUnlessTheBufferHasOne) {
  // A 12-bit image: row 0 at the minimum, row 1 at the maximum.
  std::vector<kv3test::Plane> image = kv3test::smoothImage(16, 8, 1, 0, 4095);
  for (uint32_t x = 0; x < 16; ++x) {
    image[0].at(x, 0) = 0;
    image[0].at(x, 1) = 4095;
  }
  kv3test::EncodeOptions o;
  o.levels = 1;
  o.blockSize = 8;
  o.sampleBits = 16;
  o.maxValue = 4095;
  kv3decode::Opened r = kv3decode::open(kv3test::encodeKV3(image, o).file);
  // Unset: the record's range fills the 8-bit range.
  const WindowedRender own = renderWithSourceWindow(*r.reader, FLT_MAX, 0.0f);
  // The range 0 to 4095 holds 4096 values centred on 2047.5, so the window spans -0.5 to 4095.5.
  // Sample 0 then lands at 0 and sample 4095 at 255.
  EXPECT_EQ(own.window, 4096.0f);
  EXPECT_EQ(own.level, 2047.5f);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(own.bytes[x], 0) << x;
    EXPECT_EQ(own.bytes[16 + x], 255) << x;
  }
  // Set: kept, so the maximum lands half way.
  const WindowedRender kept = renderWithSourceWindow(*r.reader, 8192.0f, 4095.5f);
  EXPECT_EQ(kept.window, 8192.0f);
  EXPECT_EQ(kept.level, 4095.5f);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(kept.bytes[x], 0) << x;
    EXPECT_NEAR(kept.bytes[16 + x], 127, 1) << x;
  }
}

TEST_F(QXKV3RenderStageTest, ACroppedFileRendersTheCropOfTheImage) {
  const auto image = kv3test::smoothImage(53, 41, 3, 0, 255, 6);
  kv3test::EncodeOptions o;
  o.levels = 2;
  o.blockSize = 8;
  o.transformCode = 10;
  // Coded before the crop is set: the uncropped file supplies the expected samples for the cropped
  // one.
  const kv3test::EncodedKV3 full = kv3test::encodeKV3(image, o);
  o.crop = kv3test::Crop{5, 7, 44, 33, 0};
  const kv3test::EncodedKV3 cropped = kv3test::encodeKV3(image, o);
  kv3decode::Opened r = kv3decode::open(cropped.file);
  // The crop's corners are inclusive: 44 - 5 + 1 = 40 columns and 33 - 7 + 1 = 27 rows.
  EXPECT_EQ(r.reader->width(), 40);
  EXPECT_EQ(r.reader->height(), 27);
  for (int32_t level : {0, 1, 2}) {
    QXRect whole;
    ASSERT_EQ(r.stage().mapToLevel(QXRect{0, 0, 39, 26}, level, &whole), 0);
    const kv3decode::Read got = kv3decode::readScene(r.stage(), whole, level);
    ASSERT_EQ(got.status, 0);
    // The crop's first corner carried to the level.
    EXPECT_EQ(got.samples, kv3decode::expectedScene(full, static_cast<uint32_t>(level), whole, 5 >> level, 7 >> level))
        << "level " << level;
  }
}

TEST_F(QXKV3RenderStageTest, EachCodeBlockRowIsDecodedOncePerRegion) {
  // With no levels there is a single subband, so blocks of 16 can be counted straight from the
  // pixel coordinates.
  const kv3test::EncodedKV3 e = encoded(64, 64, 1, 0, 16);
  kv3decode::Opened o = kv3decode::open(e.file);
  auto& strips = static_cast<QXKV3StripStage&>(o.stage());
  const uint64_t before = strips.decodeManager()->blocksDecoded();
  // Rows 3 to 40 of columns 5 to 20: block rows 0 to 2 of block columns 0
  // and 1, read in strips of 16 rows.
  ASSERT_EQ(kv3decode::readScene(o.stage(), QXRect{5, 3, 20, 40}, 0).status, 0);
  // Three block rows times two block columns. The strips cover rows 3 to 18, 19 to 34 and 35 to 40
  // and touch 2, 2 and 1 block rows; decoding again for each strip would give 10.
  EXPECT_EQ(strips.decodeManager()->blocksDecoded() - before, 6u);
}

}  // namespace
