// Corrupt KV2 files: every truncation of a small writer-made file, every
// 32-bit field overwritten with absurd values, random byte damage. Opening
// and decoding them must end in a result or a QXUtilException, never a crash
// (the sanitizers watch), never a hang, and never an allocation beyond a
// small multiple of the file's size.
#include "raster/framework/base/QXUtilException.h"
#include "raster/kv2/QXKV2EntropyDecoder.h"
#include "raster/kv2/QXKV2HuffmanTable.h"
#include "raster/kv2/QXKV2IndexedDecoder.h"
#include "raster/kv2/QXKV2MetadataReader.h"
#include "raster/kv2/QXKV2PlainDecoder.h"
#include "tests/raster/kv2/KV2TestImages.h"
#include "tests/raster/AllocationCounter.h"
#include "tests/support/kv2/KV2TestStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

namespace {

using kv2test::TestStream;

// Opens the file with every decoder variant, walks every block of every
// subband and decodes every code-block; answers the codes it ended with.
std::set<int32_t> exercise(const std::vector<uint8_t>& bytes) {
  std::set<int32_t> codes;
  for (int variant = 0; variant < 4; ++variant) {
    try {
      QXStreamHandle handle(new TestStream(bytes));
      const bool cache = variant & 2;
      std::unique_ptr<QXKV2Decoder> d;
      if (variant & 1)
        d = std::make_unique<QXKV2IndexedDecoder>(handle, nullptr, true, false, cache);
      else
        d = std::make_unique<QXKV2PlainDecoder>(handle, nullptr, true, false, cache);
      d->beginAccess();
      for (uint32_t s = 0; s < d->subbandCount(); ++s) {
        auto it = d->createBlockIterator(s, 0, 0, INT32_MAX, INT32_MAX);
        while (QXKV2BlockSet* set = it->next()) {
          for (uint32_t b = 0; b < set->bandCount(); ++b) {
            QXKV2BandBlock& band = set->band(b);
            if (band.isAbsent()) continue;
            try {
              QXKV2HuffmanTable table(band.counts(), band.symbols(), band.symbolCount());
              for (uint32_t j = 0; j < band.codeBlockCount(); ++j) {
                const int64_t cx0 = set->x0() + int64_t{j % band.codeBlockColumns()} * band.codeBlockWidth();
                const int64_t cy0 = set->y0() + int64_t{j / band.codeBlockColumns()} * band.codeBlockHeight();
                const int64_t cx1 = std::min<int64_t>(cx0 + band.codeBlockWidth() - 1, set->x1());
                const int64_t cy1 = std::min<int64_t>(cy0 + band.codeBlockHeight() - 1, set->y1());
                const auto data = band.codeBlockData(j);
                // Only the code-block's first row: a damaged size may be huge.
                const int64_t width = cx1 - cx0 + 1;
                if (width > (1 << 16)) continue;
                std::vector<int32_t> out(static_cast<size_t>(width), 0);
                decodeKV2CodeBlock(table, data, out.data(), static_cast<int32_t>(cx0), static_cast<int32_t>(cy0),
                                   static_cast<int32_t>(cx1), static_cast<int32_t>(cy1), static_cast<int32_t>(cx0),
                                   static_cast<int32_t>(cy0), static_cast<int32_t>(cx1), static_cast<int32_t>(cy0),
                                   nullptr);
              }
            } catch (const QXUtilException& e) {
              codes.insert(e.code());
            }
          }
        }
      }
      d->endAccess();
    } catch (const QXUtilException& e) {
      codes.insert(e.code());
    }
  }
  // The metadata reader over the same bytes.
  TestStream stream(bytes);
  stream.open();
  QXKV2MetadataReader metadata(&stream);
  return codes;
}

std::vector<uint8_t> smallFile() {
  const kv2test::TileOptions tiles = kv2test::tiling(5, 4, 3, 2);
  kv2test::TestImage image = kv2test::makeTestImage(12, 9, 1, 2, tiles, 21);
  image.desc.withMetadata = true;
  image.desc.metadata.push_back({"IMAGE::COLOR_SCHEME", 3, {1}, {3}, {}});
  image.desc.metadata.push_back({"IMAGE::NAME", 5, {1}, {}, {"corrupt"}});
  return kv2test::writeKV2(image.desc);
}

const std::set<int32_t> kDecoderCodes = {
    QXError::kNullHandle,       QXError::kNegativeSize,         QXError::kKV2Version,      QXError::kKV2Magic,
    QXError::kKV2Read,          QXError::kKV2Close,             QXError::kKV2Marker,       QXError::kKV2CodeBlockMarker,
    QXError::kKV2InvalidCode,   QXError::kKV2Header,            QXError::kKV2HuffmanTable, QXError::kKV2SymbolsExhausted,
    QXError::kKV2BlockGeometry, QXError::kKV2FileBounds};

// Runs the file and fails the test for a code that is not the decoder's, or
// when the run held more than a small multiple of the file's size at once.
void check(const std::vector<uint8_t>& bytes, const char* what, size_t at) {
  const int64_t before = allocationcount::startPeak();
  const std::set<int32_t> codes = exercise(bytes);
  const int64_t used = allocationcount::peak() - before;
  EXPECT_LE(used, static_cast<int64_t>(16 * bytes.size() + (64 << 10))) << what << " at " << at;
  for (int32_t c : codes) EXPECT_TRUE(kDecoderCodes.count(c)) << what << " at " << at << ": code " << c;
}

TEST(KV2CorruptFiles, IntactFileDecodesWithoutError) {
  EXPECT_TRUE(exercise(smallFile()).empty());
}

TEST(KV2CorruptFiles, EveryTruncation) {
  const std::vector<uint8_t> good = smallFile();
  for (size_t n = 0; n < good.size(); ++n) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    check(cut, "truncated", n);
  }
}

TEST(KV2CorruptFiles, EveryFieldOverwrittenWithAbsurdValues) {
  const std::vector<uint8_t> good = smallFile();
  const uint32_t values[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x00010000u};
  for (size_t at = 0; at + 4 <= good.size(); ++at) {
    for (uint32_t v : values) {
      std::vector<uint8_t> bytes = good;
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
      check(bytes, "field", at);
    }
  }
}

TEST(KV2CorruptFiles, RandomByteDamage) {
  const std::vector<uint8_t> good = smallFile();
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<uint8_t> bytes = good;
    const int flips = 1 + trial % 4;
    for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    check(bytes, "random damage", static_cast<size_t>(trial));
  }
}

}  // namespace
