// Tiny files whose headers claim huge images, made with our own writer: a
// 700-odd byte RGB file and a 7 x 5 grey one, both claiming 2^30 columns.
// Every render of them ends in a bitmap or a clean refusal, and a render's
// working memory stays within the render stage's budget whatever the
// scene's shape; so it does for files of many small blocks, whose band
// blocks and code-block states would otherwise weigh tens to thousands of
// times the file. Heap use is what operator new hands out in this program
// (the replacements below count it), so nothing here depends on the system's
// memory or on time.
#include "raster/colour/QXPixelConverters.h"
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2File.h"
#include "raster/kv2/QXKV2ImageReader.h"
#include "raster/kv2/QXKV2RenderStage.h"
#include "tests/raster/framework/PlugInHost.h"
#include "tests/raster/framework/TempFolder.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/support/kv2/KV2Encoder.h"
#include "tests/support/kv2/KV2Render.h"
#include "tests/support/kv2/KV2TestStream.h"

#include "gdi_standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Bytes handed out by operator new and not yet returned, and the most there
// were since the last reset.
std::atomic<int64_t> g_inUse{0};
std::atomic<int64_t> g_peak{0};

// Each block carries its size in front of it.
constexpr size_t kHeader = 16;

}  // namespace

void* operator new(size_t n) {
  void* block = std::malloc(n + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<size_t*>(block) = n;
  const int64_t now = g_inUse.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void operator delete(void* p) noexcept {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  g_inUse.fetch_sub(static_cast<int64_t>(*static_cast<size_t*>(block)));
  std::free(block);
}

// Every other plain form goes through the two above (the aligned forms keep
// the library's own, in pairs).
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void* operator new[](size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

// Heap bytes in use at its start, and the most in use above that since.
struct HeapWatch {
  int64_t base = g_inUse.load();
  HeapWatch() { g_peak.store(base); }
  int64_t peak() const { return g_peak.load() - base; }
};

// What a render of these small files holds besides its budget: the
// decoder's block set in use and its slots for kept ones, the reads, the
// converter.
constexpr int64_t kFixedBytes = int64_t{64} << 10;
// And of a file larger than the decoder's read-ahead, that read-ahead.
constexpr int64_t kReadAheadBytes = int64_t{64} << 10;

constexpr uint32_t kClaimedWidth = uint32_t{1} << 30;

// The image our writer makes of the small source, with the header's width
// claiming 2^30 columns: the blocks stay where the source put them, and
// everything beyond them is coefficient 0.
std::vector<uint8_t> claimingWidth(const kv2test::SourceImage& source, uint32_t levels) {
  kv2test::EncodeOptions options;
  options.levels = levels;
  kv2test::EncodedImage encoded = kv2test::encodeImage(source, options);
  encoded.desc.width = kClaimedWidth;
  return kv2test::writeKV2(encoded.desc);
}

struct ClaimFile {
  const char* what;
  std::vector<uint8_t> bytes;
  uint32_t height;
};

std::vector<ClaimFile> claimFiles() {
  std::vector<ClaimFile> files;
  files.push_back({"RGB", claimingWidth(kv2test::patternImage(12, 2, 3, 7), 1), 2});
  files.push_back({"grey", claimingWidth(kv2test::patternImage(7, 5, 1, 8), 1), 5});
  return files;
}

class HugeClaims : public ::testing::Test {
 protected:
  void SetUp() override { registerPixelConverters(this); }
  void TearDown() override {
    standin::gdi::limitSectionBytes(0);
    releasePixelConverters(this);
  }
};

// Renders the scene at the level with the budget; peak is the most heap the
// render used beyond the scene's own bytes.
std::vector<uint8_t> renderWithin(const std::vector<uint8_t>& file, const QXRect& scene, int32_t level,
                                  uint64_t budget, int64_t* peak, int32_t stripRows = 128) {
  // A stream without a log of its reads, which would count as heap.
  kv2test::TestStream stream(std::make_shared<const std::vector<uint8_t>>(file), nullptr);
  stream.open();
  QXKV2ImageReader reader(&stream, nullptr, 0);
  QXKV2RenderStage stage(reader);
  stage.setWorkingBudget(budget);
  kv2test::RenderTarget target;
  target.colorSpace = reader.colorSpace() == kQXColorGray ? kQXColorGray : kQXColorRGB;
  target.stripRows = stripRows;
  const HeapWatch watch;
  std::vector<uint8_t> out = kv2test::renderScene(stage, scene, level, target);
  if (peak) *peak = watch.peak() - static_cast<int64_t>(out.size());
  return out;
}

TEST_F(HugeClaims, TheFilesAreTinyAndClaimTwoToTheThirtyColumns) {
  for (const ClaimFile& f : claimFiles()) {
    EXPECT_LT(f.bytes.size(), 1000u) << f.what;
    kv2test::TestStream stream(f.bytes);
    stream.open();
    QXKV2ImageReader reader(&stream, nullptr, 0);
    EXPECT_EQ(reader.width(), static_cast<int32_t>(kClaimedWidth)) << f.what;
    EXPECT_EQ(reader.height(), static_cast<int32_t>(f.height)) << f.what;
  }
}

// The host asks for the whole extent at level -1 (a 2^29 column scene): a
// system that cannot give it that bitmap gets a null one, at once, and the
// object goes on rendering what fits.
TEST_F(HugeClaims, WholeWidthThroughThePlugInEndsInABitmapOrACleanRefusal) {
  testfiles::TempFolder folder;
  standin::gdi::limitSectionBytes(int64_t{64} << 20);
  for (const ClaimFile& f : claimFiles()) {
    SCOPED_TRACE(f.what);
    const std::string path = folder.file(std::string(f.what) + ".kv2");
    kv2test::saveFile(path, f.bytes);
    plugintest::Host host;
    ASSERT_TRUE(host.open(path));
    const HeapWatch watch;
    EXPECT_EQ(host.render(kClaimedWidth / 2, static_cast<int32_t>(f.height / 2), kClaimedWidth,
                          static_cast<int32_t>(f.height), -1),
              nullptr);
    EXPECT_EQ(standin::gdi::liveBitmaps(), 0);
    EXPECT_TRUE(host.t->isOpen(host.o));
    // The first 2^20 columns at the same level: a 2^19 column bitmap.
    HBITMAP bitmap = host.render(1 << 19, static_cast<int32_t>(f.height / 2), 1 << 20,
                                 static_cast<int32_t>(f.height), -1);
    ASSERT_NE(bitmap, nullptr);
    const standin::gdi::BitmapView v = plugintest::view(bitmap);
    EXPECT_EQ(v.width, 1 << 19);
    EXPECT_EQ(v.height, f.height / 2);
    EXPECT_LE(watch.peak(), static_cast<int64_t>(QXKV2RenderStage::kWorkingBudget) + kFixedBytes);
  }
}

// Strips far too wide for the budget are decoded in pieces: the heap stays
// within it, and far from the blocks every pixel has the value of an image
// without any.
TEST_F(HugeClaims, WideScenesStayWithinTheWorkingBudget) {
  const std::vector<uint8_t> blank = kv2test::writeKV2(kv2test::makeImage(64, 64, 1, 1));
  const std::vector<uint8_t> blankPixel = renderWithin(blank, QXRect{0, 0, 0, 0}, 0, QXKV2RenderStage::kWorkingBudget,
                                                       nullptr);
  constexpr uint64_t kBudget = uint64_t{8} << 20;
  constexpr int32_t kColumns = 1 << 21;
  for (const ClaimFile& f : claimFiles()) {
    SCOPED_TRACE(f.what);
    const int32_t rows = static_cast<int32_t>((f.height + 1) / 2);
    int64_t peak = 0;
    const std::vector<uint8_t> out = renderWithin(f.bytes, QXRect{0, 0, kColumns - 1, rows - 1}, 1, kBudget, &peak);
    EXPECT_LE(peak, static_cast<int64_t>(kBudget) + kFixedBytes);
    const size_t pixelBytes = out.size() / (static_cast<size_t>(kColumns) * static_cast<size_t>(rows));
    ASSERT_EQ(pixelBytes, f.height == 5 ? 1u : 3u);
    // A blank image's pixel is grey for every band.
    for (size_t i = static_cast<size_t>(kColumns / 2) * pixelBytes; i < out.size(); i += 4099)
      ASSERT_EQ(out[i], blankPixel[0]) << i;
  }
}

// What the stage counts on for a width x height piece of the file at the level.
uint64_t workingBytesOf(const std::vector<uint8_t>& file, int32_t level, int64_t width, int64_t height) {
  kv2test::TestStream stream(file);
  stream.open();
  QXKV2ImageReader reader(&stream, nullptr, 0);
  QXKV2RenderStage stage(reader);
  stage.setLevel(level);
  return stage.workingBytes(width, height);
}

// Pieces give the pixels whole strips give, at every level and strip
// height, within the budget (this file's band blocks weigh more than the
// small budgets); a budget that not even one pixel fits is refused with 8035.
TEST_F(HugeClaims, PiecesGiveThePixelsOfWholeStrips) {
  for (uint32_t bands : {1u, 3u}) {
    kv2test::EncodeOptions options;
    options.levels = 3;
    options.tiles = kv2test::tiling(24, 16, 8, 8);
    const std::vector<uint8_t> file = kv2test::encodeKV2(kv2test::patternImage(150, 90, bands, 3), options);
    for (int32_t level : {-1, 0, 3}) {
      const int32_t w = level < 0 ? 300 : ((150 - 1) >> level) + 1, h = level < 0 ? 180 : ((90 - 1) >> level) + 1;
      // Past the image's edges too, where the buffer's fill goes.
      const QXRect scene{-3, -2, w + 4, h + 1};
      for (int32_t rows : {16, 128}) {
        SCOPED_TRACE(testing::Message() << bands << " bands, level " << level << ", " << rows << " rows");
        const std::vector<uint8_t> whole =
            renderWithin(file, scene, level, QXKV2RenderStage::kWorkingBudget, nullptr, rows);
        const uint64_t strip = workingBytesOf(file, level, w, std::min(rows, h));
        // Halves of the columns, then of the rows too.
        for (uint64_t budget : {strip - 1, strip / 6}) {
          std::vector<uint8_t> out;
          int64_t peak = 0;
          const int32_t code = kv2test::codeOf([&] { out = renderWithin(file, scene, level, budget, &peak, rows); });
          if (workingBytesOf(file, level, 1, 1) > budget) {
            EXPECT_EQ(code, QXError::kKV2WorkingBudget) << budget;
            continue;
          }
          EXPECT_EQ(out, whole) << budget;
          // The band blocks are let go and read again as the pieces need them.
          EXPECT_LE(peak, static_cast<int64_t>(budget) + kReadAheadBytes + kFixedBytes) << budget;
        }
      }
    }
    // A budget that a piece of one pixel just fits: the pieces shrink to it.
    const QXRect small{0, 0, 9, 5};
    EXPECT_EQ(renderWithin(file, small, 0, workingBytesOf(file, 0, 1, 1), nullptr),
              renderWithin(file, small, 0, QXKV2RenderStage::kWorkingBudget, nullptr));
  }
}

// What the stage counts on for a piece grows with its sides, in 64 bits,
// and bounds what the trees of a whole strip take.
TEST_F(HugeClaims, WorkingBytesFollowThePieceAndBoundTheHeap) {
  for (const ClaimFile& f : claimFiles()) {
    SCOPED_TRACE(f.what);
    kv2test::TestStream stream(f.bytes);
    stream.open();
    QXKV2ImageReader reader(&stream, nullptr, 0);
    QXKV2RenderStage stage(reader);
    stage.setLevel(-1);
    EXPECT_LT(stage.workingBytes(64, 1), stage.workingBytes(128, 1));
    EXPECT_LT(stage.workingBytes(64, 1), stage.workingBytes(64, 2));
    // A whole strip at level -1: 2^31 columns, beyond the budget by far.
    EXPECT_GT(stage.workingBytes(int64_t{1} << 31, 128), QXKV2RenderStage::kWorkingBudget);
    EXPECT_EQ(stage.workingBytes(INT64_MAX, INT64_MAX), stage.workingBytes(int64_t{1} << 31, int64_t{1} << 31));
    // Whole strips of 2^16 columns, within the default budget: the heap the
    // render takes stays below what the stage counted on.
    const int32_t rows = static_cast<int32_t>(f.height);
    stage.setLevel(0);
    const uint64_t counted = stage.workingBytes(1 << 16, rows);
    ASSERT_LT(counted, QXKV2RenderStage::kWorkingBudget);
    int64_t peak = 0;
    renderWithin(f.bytes, QXRect{0, 0, (1 << 16) - 1, rows - 1}, 0, QXKV2RenderStage::kWorkingBudget, &peak);
    EXPECT_LE(peak, static_cast<int64_t>(counted) + kFixedBytes);
  }
}

// ---- Files of many small blocks --------------------------------------------

// A side x side grey image of one level-0 subband cut into 1 x 1 blocks, each
// with its own band block of one 1 x 1 code-block: a render of the whole
// image reads every one of side^2 band blocks.
std::vector<uint8_t> tinyBlocksFile(uint32_t side) {
  const kv2test::TestImage image = kv2test::makeTestImage(side, side, 0, 1, kv2test::tiling(1, 1, 1, 1), 5);
  return kv2test::writeKV2(image.desc);
}

void put32At(std::vector<uint8_t>& b, uint64_t at, uint64_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// n block records of one (2n - 1) x rows grey subband, record k covering
// columns k .. k + n - 1 with n code-blocks of 1 x rows, all in about 20 n
// bytes more than two band blocks: records 1 .. n - 1 name one band block,
// whose offset table names the code-blocks of record 0's (the same table
// codes both), so each record's last code-block runs to the next record's
// band block. Every record decodes to its own band block of n offsets, and
// in strips of fewer rows leaves n states of code-blocks to go on with.
std::vector<uint8_t> sharedBandBlockFile(uint32_t n, uint32_t rows) {
  kv2test::ImageDesc desc = kv2test::makeImage(2 * n - 1, rows, 0, 1);
  std::mt19937 rng(11);
  const std::vector<int32_t> indices = kv2test::randomIndices(rng, size_t{n} * rows);
  for (uint32_t k = 0; k < n; ++k) {
    kv2test::BlockDesc block;
    block.x0 = k;
    block.x1 = k + n - 1;
    block.y1 = rows - 1;
    kv2test::BandBlockDesc band;
    band.codeBlockWidth = 1;
    band.codeBlockHeight = rows;
    band.present = k < 2;
    if (band.present) band.indices = indices;
    block.bands.push_back(std::move(band));
    desc.subbands[0].blocks.push_back(std::move(block));
  }
  kv2test::Layout layout;
  std::vector<uint8_t> bytes = kv2test::writeKV2(desc, &layout);
  const kv2test::SubbandLayout& s = layout.subbands[0];
  const uint64_t shared = s.blocks[1].bands[0].offset;
  for (uint32_t k = 2; k < n; ++k) put32At(bytes, s.blocks[k].recordOffset, shared);
  uint32_t symbols = 0;
  for (int i = 0; i < 16; ++i) symbols += bytes[shared + 2 + i];
  const uint64_t table = shared + QXKV2File::kBandBlockFixedSize + symbols;
  for (uint32_t j = 0; j < n; ++j) put32At(bytes, table + 4ull * j, s.blocks[0].bands[0].codeBlockOffsets[j]);
  return bytes;
}

// Files of many small band blocks, each read once by a render of the whole
// image in strips of 16 rows, and one of many code-blocks that run across
// strips of one row: the band blocks a render keeps and the states it hands
// on take what its trees leave of the budget; band blocks let go are read
// again and code-blocks without a state decoded again when needed, pixel
// for pixel.
TEST_F(HugeClaims, ManySmallBlocksAndCodeBlocksStayWithinTheBudget) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    QXRect scene;
    int32_t stripRows;
  };
  const Case cases[] = {
      {"48 x 48 blocks of 1 x 1", tinyBlocksFile(48), QXRect{0, 0, 47, 47}, 16},
      {"1024 records of one band block", sharedBandBlockFile(1024, 1), QXRect{0, 0, 2046, 0}, 16},
      {"512 records of one band block of 1 x 2 code-blocks", sharedBandBlockFile(512, 2), QXRect{0, 0, 1022, 1}, 1},
  };
  constexpr uint64_t kBudget = uint64_t{1} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Within the default budget every band block and state is kept: many
    // times the file's size and the small budget.
    int64_t kept = 0;
    const std::vector<uint8_t> whole =
        renderWithin(c.bytes, c.scene, 0, QXKV2RenderStage::kWorkingBudget, &kept, c.stripRows);
    EXPECT_GT(kept, static_cast<int64_t>(20 * c.bytes.size()));
    EXPECT_GT(kept, static_cast<int64_t>(4 * kBudget));
    int64_t peak = 0;
    EXPECT_EQ(renderWithin(c.bytes, c.scene, 0, kBudget, &peak, c.stripRows), whole);
    EXPECT_LE(peak, static_cast<int64_t>(kBudget) + kReadAheadBytes + kFixedBytes);
  }
}

}  // namespace
