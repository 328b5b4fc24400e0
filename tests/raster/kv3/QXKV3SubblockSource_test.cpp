// The subblock layer end to end over writer-made files: record headers, the
// walk of both storage orders in both layouts, the index under every memory
// model, and the block source's answers for every id.
#include "raster/kv3/QXKV3SubblockSource.h"

#include "raster/framework/base/QXUtilException.h"
#include "raster/kv3/QXKV3Container.h"
#include "raster/kv3/QXKV3ImageInfo.h"
#include "raster/kv3/QXKV3ObjectTypes.h"
#include "raster/kv3/QXKV3SubblockIndex.h"
#include "raster/kv3/QXKV3SubblockOrder.h"
#include "raster/kv3/QXKV3SubblockReader.h"
#include "tests/support/kv3/KV3Writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using kv3test::Bytes;

namespace {

// Sets QX_KV3_MEMORY_MODEL (or unsets it) for the scope.
class ModelVariable {
 public:
  // A null value unsets the variable, which is not the same input as an empty string. It has to be
  // in place before the image is opened.
  explicit ModelVariable(const char* value) {
    if (value) setenv("QX_KV3_MEMORY_MODEL", value, 1);
    else unsetenv("QX_KV3_MEMORY_MODEL");
  }
  // Runs on an early return from a failed ASSERT as well, so later tests find the variable unset.
  // An earlier value is not restored.
  ~ModelVariable() { unsetenv("QX_KV3_MEMORY_MODEL"); }
};

TEST(QXKV3SubblockHeader, LongAndShortForms) {
  struct Case {
    Bytes bytes;
    bool longForm;
    int32_t status;
    bool present;
    uint64_t value;
    uint32_t size;
  };
  // Bit 0x80 of the first byte is present, 0x40 flag B and 0x20 "more follows", with five value
  // bits below. 0xA3 0x05 gives 3 + (5 << 5) = 163. The long form adds seven bits a byte up to 5 +
  // 7 * 7 = 54 bits; the short form stops at four bytes, the last with all eight bits, which makes
  // 5 + 7 + 7 + 8 = 27.
  const Case cases[] = {
      {{0xA3, 0x05}, true, 0, true, 163, 2},
      {{0x85}, true, 0, true, 5, 1},
      {{0x05}, true, 0, false, 5, 1},
      {{0xC0}, true, 0, true, 0, 1},  // flag B on a subblock is allowed
      {{0x00}, true, 2001, false, 0, 1},
      {{0x41}, true, 2001, false, 1, 1},
      {{0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true, 0, false, (1ull << 54) - 1, 8},
      {{0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, 2010, false, 0, 0},
      {{0x3F, 0xFF}, true, 2001, false, 0, 0},  // continues past the bytes there are
      {{0x3F, 0xFF, 0xFF, 0xFF}, false, 0, false, (1ull << 27) - 1, 4},
      {{0xBF, 0xFF, 0xFF, 0x80, 0x99}, false, 0, true, 0x1Full | (0x7Full << 5) | (0x7Full << 12) | (0x80ull << 19), 4},
      {{0xA3, 0x05}, false, 0, true, 163, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    QXKV3SubblockHeader h;
    EXPECT_EQ(QXKV3SubblockHeader::parse(c.bytes.data(), c.bytes.size(), c.longForm, &h), c.status);
    // After a refusal the outputs carry no meaning here, so they are not compared.
    if (c.status) continue;
    EXPECT_EQ(h.present, c.present);
    EXPECT_EQ(h.value, c.value);
    EXPECT_EQ(h.size, c.size);
  }
  // The writer's headers read back.
  for (bool longForm : {false, true})
    for (uint64_t v : {1ull, 31ull, 32ull, 4095ull, 4096ull, (1ull << 27) - 1})
      for (bool present : {false, true}) {
        // The values sit on the borders of the byte groups: 31 is the last to fit one byte, 4095
        // the last to fit two, and 2^27 - 1 is the largest the short form holds.
        const Bytes b = kv3test::subblockHeader(present, v, longForm);
        QXKV3SubblockHeader h;
        ASSERT_EQ(QXKV3SubblockHeader::parse(b.data(), b.size(), longForm, &h), 0);
        EXPECT_EQ(h.value, v);
        EXPECT_EQ(h.present, present);
        EXPECT_EQ(h.size, b.size());
      }
}

TEST(QXKV3MemoryModel, EnvironmentTable) {
  // Names match by their beginning: "partially" and "fullest" count, while "partia" is too short.
  // Matching is exact in case and leading spaces, and what does not match gives 4, the same as an
  // unset variable.
  const std::pair<const char*, int32_t> cases[] = {
      {nullptr, 4},    {"partial", 3}, {"partially", 3}, {"full", 2}, {"fullest", 2}, {"old", 1},
      {"older", 1},    {"partia", 4},  {"default", 4},   {"", 4},     {"FULL", 4},    {" full", 4}};
  for (auto [value, model] : cases) {
    ModelVariable v(value);
    EXPECT_EQ(readKV3MemoryModel(), model) << (value ? value : "(unset)");
  }
}

// A small multi-band, multi-part image: the grid has subbands of several
// sizes (and an empty one), and every third id is absent.
kv3test::ImageInfo smallImage() {
  kv3test::ImageInfo i;
  i.width = 37;
  // With one row the halves that hold vertical detail get 0 rows, since the low half keeps the odd
  // one. The walk has to step over those subbands.
  i.height = 1;
  i.levels = 2;
  i.bands = 2;
  i.parts = 3;
  i.blockSize = 4;
  i.colorCode = 5;
  return i;
}

// The other basic grid: 24 x 20 with blocks of 8 and one level. Tests below rely on its width of
// 24, its two bands and its two parts.
kv3test::ImageInfo squareImage() {
  kv3test::ImageInfo i;
  i.width = 24;
  i.height = 20;
  i.levels = 1;
  i.bands = 2;
  i.parts = 2;
  i.blockSize = 8;
  i.colorCode = 5;
  return i;
}

// Picks a repeatable mix of absent, empty, resized and unchanged subblocks; the same seed gives
// the same mix. The map's order is the key's order, and the writer works from what is in it.
std::map<kv3test::SubblockKey, kv3test::Subblock> someSubblocks(const kv3test::Grid& grid, uint32_t seed) {
  auto all = kv3test::everySubblock(grid, 3);
  std::map<kv3test::SubblockKey, kv3test::Subblock> out;
  uint32_t n = seed;
  for (auto& [key, sb] : all) {
    // A linear congruential step; the unsigned arithmetic wraps at 2^32 by definition. The choice
    // below uses bits from 16 upwards because the low bits of such a generator repeat after short
    // periods.
    n = n * 1103515245u + 12345u;
    // Of the six remainders 0 and 1 drop the subblock, 2 empties it, 3 changes its length and 4
    // and 5 keep it, so about a third of the ids are absent.
    const uint32_t r = (n >> 16) % 6;
    if (r < 2) continue;  // absent
    if (r == 2) sb.data.clear();  // present without data
    // The length becomes 5 to 44 bytes. Bytes already there are kept up to that length, and new
    // ones take the low byte of n.
    if (r == 3) sb.data.resize(5 + (n >> 24) % 40, static_cast<uint8_t>(n));
    out[key] = sb;
  }
  return out;
}

// Each member is built on the ones above it, so the order of declaration matters: they are
// destroyed from the bottom up, the source first and the stream last.
struct Opened {
  std::unique_ptr<kv2test::TestStream> stream;
  std::unique_ptr<QXKV3Container> container;
  std::unique_ptr<QXKV3SingleImageInfo> info;
  std::unique_ptr<QXKV3SubblockSource> source;
  int32_t status = 0;
};

// Opens layer by layer and stops at the first status that is not 0. The members after that point
// stay null, so callers check status before they touch info or source.
std::unique_ptr<Opened> openImage(const Bytes& file, uint32_t imageId = 1) {
  auto o = std::make_unique<Opened>();
  o->stream = kv3test::openedStream(file);
  o->container = std::make_unique<QXKV3Container>(o->stream.get(), true);
  if ((o->status = o->container->open())) return o;
  o->info = std::make_unique<QXKV3SingleImageInfo>(*o->container, imageId);
  if ((o->status = o->info->open())) return o;
  o->source = std::make_unique<QXKV3SubblockSource>(*o->info, 0);
  o->status = o->source->open();
  return o;
}

// Every id of the grid, in an order unlike storage order (positions
// backwards), answered by the block source exactly as written.
void expectEveryId(QXKV3BlockSource& source, const kv3test::Grid& grid,
                   const std::map<kv3test::SubblockKey, kv3test::Subblock>& written, bool hasValue16) {
  for (uint32_t s = 0; s < grid.subbandCount(); ++s) {
    auto [across, down] = grid.blocks(s);
    // Runs backwards without going below zero: the test comes before the decrement, and a subband
    // with no blocks is skipped at once.
    for (uint64_t p = across * down; p-- > 0;)
      for (uint16_t b = 0; b < grid.bands; ++b)
        for (uint8_t part = 0; part < grid.parts; ++part) {
          // The two id types order their fields differently: this one is position, band, subband,
          // part, while the writer's key is subband, position, band, part.
          const QXKV3SubblockId id{static_cast<uint32_t>(p), b, static_cast<uint8_t>(s), part};
          auto it = written.find({static_cast<uint8_t>(s), static_cast<uint32_t>(p), b, part});
          // Starts as the wrong answer, so a call that returns 0 without setting it fails the next
          // check.
          bool found = !(it != written.end());
          ASSERT_EQ(source.exists(id, found), 0);
          ASSERT_EQ(found, it != written.end()) << s << " " << p << " " << b << " " << int(part);
          QXKV3SubblockSlot slot;
          // The slot starts with stale flags, to show that read() sets them afresh. The ownership
          // flag is left out because the slot holds no buffer of its own yet.
          slot.flags = 0xFF & ~QXKV3SubblockSlot::kOwnsData;
          ASSERT_EQ(source.read(id, slot), 0);
          if (it == written.end()) {
            // An absent subblock is an ordinary answer: status 0 with no flags set. A present one
            // without data is different, as it counts as loaded with length 0.
            EXPECT_EQ(slot.flags, 0);
            continue;
          }
          EXPECT_TRUE(slot.loaded());
          EXPECT_EQ(slot.hasValue16(), hasValue16);
          ASSERT_EQ(slot.length, it->second.data.size());
          // An empty subblock may have a null pointer, which memcmp must not be given even for a
          // length of 0.
          EXPECT_EQ(slot.length == 0 || std::memcmp(slot.data, it->second.data.data(), slot.length) == 0, true);
          if (hasValue16) {
            EXPECT_EQ(slot.value16, it->second.value16);
          }
          slot.clear();
        }
  }
}

// Width 4 is a case of its own because shifting a 32-bit value by 32 is undefined. Width 0 gives
// 0, width 1 gives 0xFF and width 2 gives 0xFFFF.
uint32_t extraMask(uint8_t width) { return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

TEST(QXKV3SubblockSource, EveryLayoutOrderFlagWordAndSkipStyleUnderEveryModel) {
  const char* models[] = {"old", "full", "partial", nullptr, "garbage"};
  const kv3test::SkipStyle skips[] = {kv3test::SkipStyle::kMerged, kv3test::SkipStyle::kCutPerBand,
                                      kv3test::SkipStyle::kPerSubblock};
  struct Fields {
    bool value16;
    uint8_t extra;
  };
  // The optional fields alone and together, so that the reader has to step over them in each
  // combination that changes where the data starts.
  const Fields fields[] = {{false, 0}, {true, 0}, {true, 1}, {false, 2}, {true, 4}};
  uint32_t seed = 1;
  for (const kv3test::ImageInfo& base : {smallImage(), squareImage()})
    for (uint8_t layout : {0, 2})
      for (uint8_t tag2 : {0, 1})
        for (uint8_t order : {5, 2})
          for (const Fields& f : fields)
            for (kv3test::SkipStyle skip : skips) {
              kv3test::SingleImage image;
              image.info = base;
              image.layout.layout = layout;
              image.layout.tag2 = tag2;
              image.layout.order = order;
              image.layout.hasValue16 = f.value16;
              image.layout.extraWidth = f.extra;
              image.layout.skip = skip;
              // Puts seven bytes between the data and the table in layout 2, so the table must be
              // found by its recorded place. A gap of 0 is covered by the refusal test.
              image.layout.gapBeforeTable = layout == 2 ? 7 : 0;
              image.info.flags = f.value16 || f.extra ? kv3test::flagsFor(image.layout) : 0;
              const kv3test::Grid grid = kv3test::gridOf(image.info);
              // A new seed for each file, so the pattern of absent and empty subblocks differs
              // between combinations.
              image.subblocks = someSubblocks(grid, seed++);
              // A field of f.extra bytes can hold just the low bits, so the values are cut to that
              // width before writing; with width 0 they become 0.
              for (auto& [key, sb] : image.subblocks) sb.extra &= extraMask(f.extra);
              const Bytes file = kv3test::writeSingleImage(image);
              for (const char* model : models) {
                SCOPED_TRACE(testing::Message() << "layout " << int(layout) << " tag2 " << int(tag2) << " order "
                                                << int(order) << " value16 " << f.value16 << " extra "
                                                << int(f.extra) << " skip " << int(skip) << " model "
                                                << (model ? model : "(unset)") << " width " << base.width);
                ModelVariable v(model);
                // Model "full" prints a report on opening; the output is caught here to keep it
                // out of the test log.
                testing::internal::CaptureStdout();
                auto o = openImage(file);
                testing::internal::GetCapturedStdout();
                ASSERT_EQ(o->status, 0);
                // Only "old" gives model 1. The others end at 2, "partial" among them, because
                // orders 5 and 2 can be enumerated; the unset and unknown names go through the
                // estimate, which picks 2 for data this small.
                EXPECT_EQ(o->source->model(), std::string(model ? model : "") == "old" ? 1 : 2);
                std::unique_ptr<QXKV3BlockSource> blocks;
                ASSERT_EQ(o->source->createBlockSource(blocks), 0);
                expectEveryId(*blocks, grid, image.subblocks, f.value16);
                // A failed ASSERT inside expectEveryId leaves only that function, so the loops
                // have to be stopped here.
                if (testing::Test::HasFatalFailure()) return;
              }
            }
}

// PARTIAL is chosen only for an order without enumeration here; built over
// these files directly, it answers what FULL answers.
TEST(QXKV3SubblockSource, PartialIndexAnswersAsFullDoes) {
  for (uint8_t layout : {0, 2}) {
    kv3test::SingleImage image;
    image.info = squareImage();
    // Larger than the basic grid, so that an index with gaps between its entries has positions to
    // scan across.
    image.info.width = 200;
    image.info.height = 90;
    image.layout.layout = layout;
    image.layout.tag2 = 1;
    const kv3test::Grid grid = kv3test::gridOf(image.info);
    image.subblocks = someSubblocks(grid, 77);
    const Bytes file = kv3test::writeSingleImage(image);
    auto o = openImage(file);
    ASSERT_EQ(o->status, 0);
    const QXKV3Geometry& g = *o->source->geometry();
    // Both indexes are created directly with a model, past the choice that open() makes, and
    // filled from the same file by one reader.
    QXKV3SubblockIndex partial(g), full(g);
    ASSERT_EQ(partial.create(kKV3MemoryPartial), 0);
    ASSERT_EQ(full.create(kKV3MemoryFull), 0);
    QXKV3SubblockReader reader(g, *o->source->subblockData(), o->stream.get(), true, false, 0);
    ASSERT_EQ(reader.buildIndex(partial), 0);
    ASSERT_EQ(reader.buildIndex(full), 0);
    // The partial index must hold less than an eighth of the full one's entries; otherwise the
    // equal answers below would come from equal contents.
    EXPECT_LT(partial.entryCount() * 8, full.entryCount());
    for (uint32_t s = 0; s < g.subbandCount(); ++s)
      for (uint32_t p = 0; p < g.subband(s).blocks(); ++p) {
        bool fa = false, pa = false;
        QXKV3IndexHit fh, ph;
        ASSERT_EQ(full.findPosition(static_cast<uint8_t>(s), p, reader, &fa, &fh), 0);
        ASSERT_EQ(partial.findPosition(static_cast<uint8_t>(s), p, reader, &pa, &ph), 0);
        // Both must agree on absence too. A partial index has to scan forward from an earlier
        // entry to tell that a position has no record.
        ASSERT_EQ(fa, pa) << s << " " << p;
        if (!fa) continue;
        EXPECT_EQ(fh.id, ph.id);
        EXPECT_EQ(fh.dataOffset, ph.dataOffset);
        EXPECT_EQ(fh.headerOffset, ph.headerOffset);
      }
    // And a block source over it answers every id.
    std::unique_ptr<QXStream> own(o->stream->duplicate());
    // The duplicate is a stream of its own and has to be opened before it is moved into the block
    // source; after the move the local pointer is empty.
    ASSERT_EQ(own->open(), 0);
    QXKV3SubblockBlockSource blocks(g, partial, *o->source->subblockData(), std::move(own));
    expectEveryId(blocks, grid, image.subblocks, false);
  }
}

TEST(QXKV3SubblockSource, LookupFindsTheFirstRecordOfAPositionAndScansToLaterParts) {
  kv3test::SingleImage image;
  image.info = squareImage();
  const kv3test::Grid grid = kv3test::gridOf(image.info);
  image.subblocks = kv3test::everySubblock(grid, 2);
  // The writer's key runs subband, position, band, part. With this one gone, the first record of
  // the position is a later id than the one asked for at the end of the test.
  image.subblocks.erase({0, 0, 0, 0});  // position 0 of subband 0 starts at part 1
  kv3test::SubblockData where;
  // Besides the file the writer returns where it put each record, which gives the offsets below a
  // source apart from the reader.
  const Bytes file = kv3test::writeSingleImage(image, &where);
  auto o = openImage(file);
  ASSERT_EQ(o->status, 0);
  QXKV3SubblockIndex& index = *o->source->index();
  QXKV3SubblockReader reader(*o->source->geometry(), *o->source->subblockData(), o->stream.get(), true, false, 0);
  bool found = false;
  QXKV3IndexHit hit;
  // Part 1 of band 1 of position 2: the index holds part 0 of band 0.
  ASSERT_EQ(index.lookup(QXKV3SubblockId{2, 1, 4, 1}, reader, &found, &hit), 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(hit.id, (QXKV3SubblockId{2, 0, 4, 0}));
  QXKV3SubblockId at;
  uint64_t data = 0, header = 0;
  // Walks the records from the hit onwards until it meets the wanted id, and returns the offsets
  // of that record and not those of the hit.
  ASSERT_EQ(reader.seekToId(hit.id, hit.headerOffset, hit.dataOffset, 2, QXKV3SubblockId{2, 1, 4, 1}, &found, &at,
                            &data, &header),
            0);
  ASSERT_TRUE(found);
  EXPECT_EQ(at, (QXKV3SubblockId{2, 1, 4, 1}));
  EXPECT_EQ(header, where.places.at({4, 2, 1, 1}).headerOffset);
  EXPECT_EQ(data, where.places.at({4, 2, 1, 1}).dataOffset);
  // Part 0 of band 0 of position 0 is not stored: the entry holds a later id.
  ASSERT_EQ(index.lookup(QXKV3SubblockId{0, 0, 0, 0}, reader, &found, &hit), 0);
  // Part 1 of this position is stored, but records are scanned forwards, so an id before the first
  // stored one can be ruled out at once.
  EXPECT_FALSE(found);
}

TEST(QXKV3SubblockSource, RecordsThatDoNotAccountForEverySubblockFailTheIndex) {
  struct Case {
    const char* name;
    uint32_t gridWidth;  // of the records written, against the image's 24
    uint64_t extraSkip;  // a skip run written after the records
    int32_t status;
  };
  const Case cases[] = {
      {"a missing subblock", 16, 0, 2001},
      {"a run past the last id", 24, 1, 2001},
      {"as written", 24, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv3test::ImageInfo info = squareImage();
    info.flags = 2;
    kv3test::Grid grid = kv3test::gridOf(info);
    // The records follow a grid of this width while the image info goes on saying 24. With 16 the
    // walk runs out of records before it has met the image's last subblock.
    grid.width = c.gridWidth;
    auto subblocks = kv3test::everySubblock(grid, 1);
    kv3test::SubblockData data = kv3test::subblockData(1, grid, subblocks);
    if (c.extraSkip) {
      // Append a skip record inside the payload and patch the length.
      const Bytes skip = kv3test::subblockHeader(false, c.extraSkip, false);
      data.record.insert(data.record.end(), skip.begin(), skip.end());
      // The length field counts what comes after the first 10 bytes: 2 bytes of head and the 8
      // bytes of the field itself.
      const uint64_t length = data.record.size() - 10;
      // Written with the highest byte first, from offset 2: i = 0 stores bits 56 to 63 and i = 7
      // the lowest eight.
      for (int i = 0; i < 8; ++i) data.record[2 + i] = static_cast<uint8_t>(length >> (56 - 8 * i));
    }
    // Put together by hand, since the image info and the subblock record have to come from
    // different grids.
    Bytes file = kv3test::signature();
    kv3test::append(file, kv3test::record(kv3test::Key{1, 1, 0, 1}, kv3test::imageInfoPayload(info)));
    kv3test::append(file, data.record);
    auto o = openImage(file);
    EXPECT_EQ(o->status, c.status);
  }
}

TEST(QXKV3SubblockSource, FullReportsItsIndexOnlyWhenNamed) {
  kv3test::SingleImage image;
  image.info.width = 8000;
  image.info.height = 8;
  image.info.blockSize = 8;
  image.info.levels = 0;
  image.subblocks = kv3test::everySubblock(kv3test::gridOf(image.info), 1);
  // 8000 / 8 = 1000 blocks in one row, and with no levels, one band and one part that is the
  // total. The numbers in the expected report depend on it.
  ASSERT_EQ(image.subblocks.size(), 1000u);
  const Bytes file = kv3test::writeSingleImage(image);
  for (const char* model : {static_cast<const char*>("full"), static_cast<const char*>(nullptr), static_cast<const char*>("old")}) {
    ModelVariable v(model);
    testing::internal::CaptureStdout();
    auto o = openImage(file);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->source->index()->entryCount(), 1000u);
    if (model && std::string(model) == "full") {
      // 1000 entries of 24 bytes are 24000 bytes, which comes out as 0 in whole megabytes.
      EXPECT_EQ(out,
                "sizeof(KV3VSP)=24\nalloc mem usage: 0 MB\ntable mem usage: 0 MB\n"
                "VSP count:       1000 (needs 0 MB)\nsbTot=1000, sbUsed=1000\n");
    } else {
      // The index is the same size here, yet an unset variable and "old" print nothing.
      EXPECT_EQ(out, "");
    }
  }
}

TEST(QXKV3SubblockSource, AutoEstimateChoosesPartialOnlyForLargeDataAndThenFull) {
  kv3test::SingleImage image;
  image.info = squareImage();
  image.layout.dataLength = 400ull << 20;
  image.layout.layout = 2;
  image.layout.tag2 = 1;
  image.subblocks = kv3test::everySubblock(kv3test::gridOf(image.info), 1);
  auto o = openImage(kv3test::writeSingleImage(image));
  ASSERT_EQ(o->status, 0);
  // PARTIAL by size, but order 5 makes it FULL.
  EXPECT_EQ(o->source->model(), kKV3MemoryFull);
  // A bare record description that is not tied to a file, so the choice can be tested with order
  // 1, which open() itself refuses.
  QXKV3SubblockDataObject data(QXKV3ObjectKey(4, 1, 0, 1, 0, 1));
  data.orderCode = 1;
  data.layoutCode = 2;
  data.dataLength = 400ull << 20;
  EXPECT_EQ(chooseMemoryModel(*o->source->geometry(), data), kKV3MemoryPartial);
  data.dataLength = 1000;
  EXPECT_EQ(chooseMemoryModel(*o->source->geometry(), data), kKV3MemoryFull);
  // The largest length there is: a product in the estimate that wrapped round could look small and
  // choose FULL.
  data.dataLength = ~0ull;
  EXPECT_EQ(chooseMemoryModel(*o->source->geometry(), data), kKV3MemoryPartial);
}

TEST(QXKV3SubblockSource, OpenRefusesWhatTheReaderCannotWalk) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one
    // changes a single property of an otherwise valid image.
    void (*change)(kv3test::SingleImage&);
    int32_t status;
  };
  const Case cases[] = {
      {"no subblock data", [](kv3test::SingleImage& i) { i.withSubblocks = false; }, 2010},
      {"order 1 has no enumeration", [](kv3test::SingleImage& i) { i.layout.order = 1; }, 2009},
      {"order 3", [](kv3test::SingleImage& i) { i.layout.order = 3; }, 2009},
      {"layout 1", [](kv3test::SingleImage& i) { i.layout.layout = 1; }, 2014},
      {"layout 2, the table right after the data",
       [](kv3test::SingleImage& i) {
         i.layout.layout = 2;
         i.layout.gapBeforeTable = 0;
       },
       0},
      {"tag byte 2", [](kv3test::SingleImage& i) { i.layout.tag2 = 2; }, 2006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv3test::SingleImage image;
    image.info = squareImage();
    // The order, layout and tag defaults of SingleImage stand until the case changes them, so the
    // status can be traced to that change.
    image.subblocks = kv3test::everySubblock(kv3test::gridOf(image.info), 1);
    c.change(image);
    if (image.layout.tag2 == 2) {
      // The writer knows tag bytes 0 and 1 only: patch the record.
      image.layout.tag2 = 1;
      Bytes file = kv3test::writeSingleImage(image);
      kv3test::SubblockData where;
      // Written a second time to learn the bytes of the subblock record. It is the last record, so
      // its start is the file's size less its own.
      kv3test::writeSingleImage(image, &where);
      const size_t at = file.size() - where.record.size();
      // Guards the offset below: it holds only while this flag in the record's first byte says
      // that the owner's tags are present.
      ASSERT_EQ(file[at] & 0x40, 0x40);  // the owner's tags follow: patch tag 2
      // flags, widths, id1 (1 byte), owner (4), tag1, tag2
      file[at + 2 + 1 + 4 + 1] = 2;
      auto o = openImage(file);
      EXPECT_EQ(o->status, c.status);
      continue;
    }
    auto o = openImage(kv3test::writeSingleImage(image));
    EXPECT_EQ(o->status, c.status);
  }
}

}  // namespace
